// Calls what GLib added after 2.56: built with zel_glib, it must not compile
// quietly, or the launcher could call it and fail to start on RHEL 8.
#include <gio/gio.h>

int main() {
  gchar* path = g_canonicalize_filename("a/../b", "/");
  g_free(path);
  return 0;
}
