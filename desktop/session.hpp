// What the launcher shows on the desktop, over one connection to the session
// bus that lives as long as the run: notifications, and where Plasma's job
// view answers, the selection as one job there. Without a session bus or a
// notification server every call does nothing, and the files still convert.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace zel::desktop {

// How far a long selection has come.
struct Progress {
  std::string body;  // the sentence that the notification, or the job, shows
  unsigned percent;
  std::uint64_t bytesDone, bytes;
  std::uint64_t filesDone, files;
};

class Session {
 public:
  // `cancel` is called when the user asks to stop, from Cancel on the
  // notification or from Plasma's job.
  explicit Session(std::function<void()> cancel);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One failure's report, a notification of its own.
  void Failure(const std::string& report);
  // The selection's progress: one notification, replaced in place, with a
  // Cancel button where the server offers actions; or Plasma's job.
  void Show(const Progress& progress);
  // Replaces the progress with what was done, which leaves nothing in the
  // server's history; Plasma's job ends, as stopped by the user where
  // `cancelled`.
  void Done(const std::string& body, bool cancelled);
  // Takes the progress away: the failures' own notifications speak instead.
  void Close();

 private:
  bool Connect();
  GVariant* Call(const char* name, const char* path, const char* interface, const char* method,
                 GVariant* parameters, const char* reply);
  std::uint32_t Notify(std::uint32_t replaces, const char* icon, const std::string& body,
                       bool cancel, GVariant* hints);
  bool StartJob();
  static void Signal(GDBusConnection*, const char*, const char*, const char*, const char* member,
                     GVariant* parameters, void* self);

  std::function<void()> cancel_;
  GDBusConnection* bus_ = nullptr;
  bool tried_ = false;     // to connect, once
  bool askedJob_ = false;  // for Plasma's job view, once
  bool actions_ = false;
  bool dismissed_ = false;  // the user closed the progress
  std::uint32_t notification_ = 0;
  std::string job_;  // the job's object path, where Plasma shows one
  unsigned subscription_ = 0, jobSubscription_ = 0;
};

// TEXT with &, < and > as entities: a notification server reads the body as
// markup, and no name may turn into markup or a link.
std::string Escaped(const std::string& text);

}  // namespace zel::desktop
