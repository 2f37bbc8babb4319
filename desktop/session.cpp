#include "session.hpp"

#include <gio/gio.h>
#include <libintl.h>

#include <algorithm>
#include <climits>
#include <string_view>

#include "platform.hpp"
#include "report.hpp"

namespace zel::desktop {
namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kJobViews = "org.kde.JobViewServer";
constexpr const char* kJob = "org.kde.JobViewV3";
// A notification server may be started by the bus for the first call, which
// takes a moment; a server that hangs must not hold up the files for long.
constexpr int kTimeoutMs = 5000;
// Plasma's capability that gives the job a Cancel button.
constexpr int kKillable = 1;
// Plasma's error code for a job the user stopped, which it shows as such.
constexpr std::uint32_t kKilled = 1;
// The desktop entry that heads the job and every notification with zel's
// name and icon; installed with the menu entries, and shown in no menu.
constexpr const char* kDesktopEntry = "zel";
// What the servers that need a form of their own call themselves.
constexpr std::string_view kGnomeShell = "gnome-shell";
constexpr std::string_view kXfce = "Xfce Notify Daemon";

using HintList = std::initializer_list<std::pair<const char*, GVariant*>>;

GVariant* Hints(HintList hints, bool named = false) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [key, value] : hints) g_variant_builder_add(&builder, "{sv}", key, value);
  if (named)
    g_variant_builder_add(&builder, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
  return g_variant_builder_end(&builder);
}

// As the launcher's own counted messages (xgettext --keyword=Counted:1,2).
Path Counted(const char* one, const char* many, std::uint64_t n,
             std::initializer_list<Path> values) {
  const auto counted = static_cast<unsigned long>(std::min<std::uint64_t>(n, ULONG_MAX));
  if (auto text = Filled(dngettext("zel", one, many, counted), values)) return *text;
  const char* english = n == 1 ? one : many;
  return Filled(english, values).value_or(english);
}

// The work, without how far it has come: the job's title, which Plasma
// follows with its own bar and percent, and the words of a notification that
// is not replaced as the work goes on.
std::string Work(const Progress& progress) {
  // TRANSLATORS: the title of a long conversion in KDE's list of jobs, and
  // on GNOME the notification of it, which is not updated as it goes on, so
  // says nothing of how far it has come. %s: how many files were chosen, in
  // digits, which the plural follows.
  return Paragraph(Counted("Inverting bits of %s file", "Inverting bits of %s files",
                           progress.files, {std::to_string(progress.files)}));
}

// The report without its "zel: ", which the notification's header already
// says; right to left, its mark kept in front. A report that does not start
// so is shown whole.
std::string WithoutProgramName(const std::string& report) {
  constexpr std::string_view kMark = "\xE2\x80\x8F", kName = "zel: ";
  const std::size_t at = report.starts_with(kMark) ? kMark.size() : 0;
  if (report.compare(at, kName.size(), kName) != 0 || report.size() == at + kName.size())
    return report;
  return report.substr(0, at) + report.substr(at + kName.size());
}

}  // namespace

std::string Escaped(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '&')
      escaped += "&amp;";
    else if (c == '<')
      escaped += "&lt;";
    else if (c == '>')
      escaped += "&gt;";
    else
      escaped += c;
  }
  return escaped;
}

Session::Session(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

Session::~Session() {
  if (!bus_) return;
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  if (jobSubscription_) g_dbus_connection_signal_unsubscribe(bus_, jobSubscription_);
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

// The connection is made only when something is to be shown, so that a
// selection done quickly and well costs nothing on the bus.
bool Session::Connect() {
  if (tried_) return bus_ != nullptr;
  tried_ = true;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) return false;
  // The server tells an action, and the closing of a notification, to the
  // connection that posted it: this one.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, nullptr, kNotifications, nullptr, kNotificationsPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &Session::Signal, this, nullptr);
  return true;
}

GVariant* Session::Call(const char* name, const char* path, const char* interface,
                        const char* method, GVariant* parameters, const char* reply) {
  // Plasma's job view is asked only where it already runs: never started
  // for the asking on another desktop.
  const auto flags = name == kJobViews ? G_DBUS_CALL_FLAGS_NO_AUTO_START : G_DBUS_CALL_FLAGS_NONE;
  return g_dbus_connection_call_sync(bus_, name, path, interface, method, parameters,
                                     reply ? G_VARIANT_TYPE(reply) : nullptr, flags, kTimeoutMs,
                                     nullptr, nullptr);
}

std::uint32_t Session::Notify(std::uint32_t replaces, const char* icon, const std::string& body,
                              bool cancel, HintList hints) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (cancel && actions_) {
    g_variant_builder_add(&actions, "s", "cancel");
    // TRANSLATORS: the button on the notification of a long conversion
    // that stops it. One word if it can be.
    g_variant_builder_add(&actions, "s", Translated(ZEL_TEXT("Cancel")).c_str());
  }
  GVariant* reply = Call(kNotifications, kNotificationsPath, kNotifications, "Notify",
                         g_variant_new("(susssas@a{sv}i)", "zel", replaces, icon, "zel",
                                       Escaped(body).c_str(), &actions, Hints(hints, true), -1),
                         "(u)");
  std::uint32_t id = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
  }
  return id;
}

void Session::Failure(const std::string& report) {
  if (!Connect()) return;
  Notify(0, "dialog-error", WithoutProgramName(report), false,
         {{"urgency", g_variant_new_byte(1)}});
}

bool Session::StartJob() {
  GVariant* reply = Call(kJobViews, "/JobViewServer", "org.kde.JobViewServerV2", "requestView",
                         g_variant_new("(si@a{sv})", kDesktopEntry, kKillable, Hints({})), "(o)");
  if (!reply) return false;
  const char* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  job_ = path;
  g_variant_unref(reply);
  jobSubscription_ = g_dbus_connection_signal_subscribe(
      bus_, nullptr, kJob, "cancelRequested", job_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &Session::Signal, this, nullptr);
  return true;
}

// Whether the server can show a Cancel, and the form it shows whole.
void Session::AskServer() {
  if (GVariant* reply = Call(kNotifications, kNotificationsPath, kNotifications, "GetCapabilities",
                             nullptr, "(as)")) {
    GVariantIter* capabilities = nullptr;
    const char* capability = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    while (g_variant_iter_next(capabilities, "&s", &capability))
      actions_ = actions_ || g_str_equal(capability, "actions");
    g_variant_iter_free(capabilities);
    g_variant_unref(reply);
  }
  if (GVariant* reply = Call(kNotifications, kNotificationsPath, kNotifications,
                             "GetServerInformation", nullptr, "(ssss)")) {
    const char* name = nullptr;
    g_variant_get(reply, "(&s&s&s&s)", &name, nullptr, nullptr, nullptr);
    if (name == kGnomeShell) form_ = Form::Standing;
    if (name == kXfce) form_ = Form::Words;
    g_variant_unref(reply);
  }
}

// The job's amounts, and while the work goes on its title and the file in
// hand, where Plasma shows a job's first description.
void Session::UpdateJob(const Progress& progress) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const auto add = [&hints](const char* key, GVariant* value) {
    g_variant_builder_add(&hints, "{sv}", key, value);
  };
  if (!progress.name.empty()) {
    add("title", g_variant_new_string(Work(progress).c_str()));
    // TRANSLATORS: in KDE's list of jobs, before the name of the file that
    // a long conversion is inverting the bits of: one word if it can be.
    add("descriptionLabel1", g_variant_new_string(Translated(ZEL_TEXT("File")).c_str()));
    add("descriptionValue1", g_variant_new_string(progress.name.c_str()));
  }
  add("percent", g_variant_new_uint32(progress.percent));
  add("processedAmount.bytes", g_variant_new_uint64(progress.bytesDone));
  add("totalAmount.bytes", g_variant_new_uint64(progress.bytes));
  add("processedAmount.files", g_variant_new_uint64(progress.filesDone));
  add("totalAmount.files", g_variant_new_uint64(progress.files));
  if (GVariant* reply =
          Call(kJobViews, job_.c_str(), kJob, "update", g_variant_new("(a{sv})", &hints), nullptr))
    g_variant_unref(reply);
}

// Plasma keeps a job as its last update showed it: the amounts reached come
// first, then the end.
void Session::EndJob(std::uint32_t code, const std::string& text, const Progress& reached) {
  UpdateJob(reached);
  if (GVariant* reply = Call(kJobViews, job_.c_str(), kJob, "terminate",
                             g_variant_new("(us@a{sv})", code, text.c_str(), Hints({})), nullptr))
    g_variant_unref(reply);
  job_.clear();
}

void Session::Show(const Progress& progress) {
  if (dismissed_ || !Connect()) return;
  if (!askedJob_) {
    askedJob_ = true;
    if (!StartJob()) AskServer();
  }
  if (!job_.empty()) return UpdateJob(progress);
  switch (form_) {
    case Form::Standing:
      if (notification_ == 0)
        notification_ = Notify(0, "zel", Work(progress), true,
                               {{"category", g_variant_new_string("transfer")}});
      break;
    case Form::Words:
      notification_ = Notify(notification_, "zel", progress.body, true,
                             {{"category", g_variant_new_string("transfer")}});
      break;
    case Form::Bar:
      notification_ =
          Notify(notification_, "zel", progress.body, true,
                 {{"value", g_variant_new_int32(static_cast<std::int32_t>(progress.percent))},
                  {"category", g_variant_new_string("transfer")}});
      break;
  }
}

void Session::Done(const std::string& body, bool cancelled, const Progress& reached) {
  if (!job_.empty()) {
    EndJob(cancelled ? kKilled : 0u, cancelled ? body : "", reached);
    // Plasma shows a stopped job no more, nor the text of its end: the
    // cancel is a notification that its history keeps.
    if (cancelled)
      Notify(0, "zel", body, false, {});
    else
      Notify(0, "zel", body, false,
             {{"transient", g_variant_new_boolean(true)},
              {"category", g_variant_new_string("transfer.complete")}});
    return;
  }
  if (!Connect()) return;
  notification_ = Notify(notification_, "zel", body, false,
                         {{"transient", g_variant_new_boolean(true)},
                          {"category", g_variant_new_string("transfer.complete")}});
}

void Session::Close(const Progress& reached) {
  if (!job_.empty()) EndJob(0, "", reached);
  if (notification_ == 0) return;
  if (GVariant* reply = Call(kNotifications, kNotificationsPath, kNotifications,
                             "CloseNotification", g_variant_new("(u)", notification_), nullptr))
    g_variant_unref(reply);
  notification_ = 0;
}

void Session::Signal(GDBusConnection*, const char*, const char* path, const char* interface,
                     const char* member, GVariant* parameters, void* data) {
  auto& self = *static_cast<Session*>(data);
  if (g_str_equal(interface, kNotifications) && self.notification_ != 0) {
    std::uint32_t id = 0;
    if (g_str_equal(member, "ActionInvoked") &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      const char* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      if (id == self.notification_ && g_str_equal(action, "cancel")) self.cancel_();
    } else if (g_str_equal(member, "NotificationClosed") &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      g_variant_get(parameters, "(uu)", &id, nullptr);
      // Closed by the user, or expired: no further progress brings it back.
      if (id == self.notification_) {
        self.notification_ = 0;
        self.dismissed_ = true;
      }
    }
  } else if (g_str_equal(interface, kJob) && g_str_equal(member, "cancelRequested") &&
             self.job_ == path) {
    self.cancel_();
  }
}

}  // namespace zel::desktop
