// Built as the desktop launcher is, with zel_glib, and run where the build's
// programs start: every part of GLib and GIO the launcher stands on works
// for the build's target. A selection's URI is decoded, the session bus
// answers a call, and a child's exit status, signal and standard error come
// back through a pipe. Run on a session bus of its own (dbus-run-session).
#include <gio/gio.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

int failures = 0;

void Expect(bool holds, const char* what, const GError* error = nullptr) {
  if (!holds) {
    std::fprintf(stderr, "glib_probe: %s%s%s\n", what, error ? ": " : "",
                 error ? error->message : "");
    ++failures;
  }
}

void DecodesUris() {
  struct Case {
    const char* uri;
    const char* path;  // nullptr: refused
  };
  const Case cases[] = {
      {"file:///tmp/caf%C3%A9%20menu.txt", "/tmp/caf\xC3\xA9 menu.txt"},
      {"file:///tmp/a%00b", nullptr},   // a NUL inside a name
      {"trash:///notes.txt", nullptr},  // no local file
  };
  for (const Case& c : cases) {
    GError* error = nullptr;
    gchar* path = g_filename_from_uri(c.uri, nullptr, &error);
    if (c.path) {
      Expect(path && std::strcmp(path, c.path) == 0, c.uri, error);
    } else {
      Expect(!path && error, c.uri);
    }
    g_free(path);
    g_clear_error(&error);
  }
}

void CallsTheSessionBus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  Expect(bus, "no session bus", error);
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  // A string out and a boolean back: the byte order of both ways.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  Expect(owned, "the bus does not know the probe's own name", error);
  g_clear_error(&error);
  g_object_unref(bus);
}

void RunsChildren() {
  struct Case {
    const char* script;
    int status;  // -1: ended by SIGTERM
    const char* said;
  };
  const Case cases[] = {
      {"echo 'zel: cannot open' >&2; exit 3", 3, "zel: cannot open\n"},
      {"exit 0", 0, ""},
      {"kill -TERM $$", -1, ""},
  };
  for (const Case& c : cases) {
    GError* error = nullptr;
    GSubprocess* child = g_subprocess_new(G_SUBPROCESS_FLAGS_STDERR_PIPE, &error, "/bin/sh", "-c",
                                          c.script, nullptr);
    Expect(child, c.script, error);
    if (!child) {
      g_clear_error(&error);
      continue;
    }
    gchar* said = nullptr;
    Expect(g_subprocess_communicate_utf8(child, nullptr, nullptr, nullptr, &said, &error), c.script,
           error);
    if (c.status >= 0) {
      Expect(g_subprocess_get_if_exited(child) && g_subprocess_get_exit_status(child) == c.status,
             c.script);
    } else {
      Expect(g_subprocess_get_if_signaled(child) && g_subprocess_get_term_sig(child) == SIGTERM,
             c.script);
    }
    Expect(said && std::strcmp(said, c.said) == 0, c.script);
    g_free(said);
    g_clear_error(&error);
    g_object_unref(child);
  }
}

}  // namespace

int main() {
  DecodesUris();
  CallsTheSessionBus();
  RunsChildren();
  std::printf("glib_probe: GLib %u.%u.%u, %d failures\n", glib_major_version, glib_minor_version,
              glib_micro_version, failures);
  return failures == 0 ? 0 : 1;
}
