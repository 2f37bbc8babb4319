// What the launcher shows on the desktop, over one connection to the session
// bus that lives as long as the run: notifications, and where Plasma's job
// view answers, the selection as one job there. Without a session bus or a
// notification server every call does nothing, and the files still convert.
//
// Every notification and the job name the desktop entry "zel", so that each
// desktop heads them with zel's name and icon. The progress takes the form
// that the server can show whole, chosen by the name it gives:
//   Plasma's job view  the job, with its own bar, amounts and Stop button;
//   GNOME Shell        one notification left in place while the work goes
//                      on, since it shows the buttons of a banner only once
//                      the banner expands, which a replaced one never does;
//   xfce4-notifyd      the sentence and a Cancel, replaced in place, but no
//                      bar: beside a bar it draws neither;
//   any other          the sentence, the bar and a Cancel, replaced in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace zel::desktop {

// How far a long selection has come.
struct Progress {
  std::string body;  // the sentence that the notification shows, with the percent
  std::string name;  // the file in hand, quoted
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

  // One failure's report, a notification of its own, under zel's name,
  // which the report's own "zel: " then does not repeat.
  void Failure(const std::string& report);
  // The selection's progress: one notification, replaced in place, with a
  // Cancel button where the server offers actions; or Plasma's job.
  void Show(const Progress& progress);
  // Replaces the progress with what was done, which leaves nothing in the
  // server's history, but a cancel, which stays there. Plasma's job ends at
  // the amounts `reached`, as stopped by the user where `cancelled`, and a
  // notification says what was done.
  void Done(const std::string& body, bool cancelled, const Progress& reached);
  // Takes the progress away, Plasma's job at the amounts `reached`: the
  // failures' own notifications speak instead.
  void Close(const Progress& reached);

 private:
  bool Connect();
  GVariant* Call(const char* name, const char* path, const char* interface, const char* method,
                 GVariant* parameters, const char* reply);
  std::uint32_t Notify(std::uint32_t replaces, const char* icon, const std::string& body,
                       bool cancel, std::initializer_list<std::pair<const char*, GVariant*>> hints);
  void AskServer();
  bool StartJob();
  void UpdateJob(const Progress& progress);
  void EndJob(std::uint32_t code, const std::string& text, const Progress& reached);
  static void Signal(GDBusConnection*, const char*, const char*, const char*, const char* member,
                     GVariant* parameters, void* self);

  std::function<void()> cancel_;
  GDBusConnection* bus_ = nullptr;
  bool tried_ = false;     // to connect, once
  bool askedJob_ = false;  // for Plasma's job view, once
  bool actions_ = false;
  enum class Form { Bar, Standing, Words } form_ = Form::Bar;
  bool dismissed_ = false;  // the user closed the progress
  std::uint32_t notification_ = 0;
  std::string job_;  // the job's object path, where Plasma shows one
  unsigned subscription_ = 0, jobSubscription_ = 0;
};

// TEXT with &, < and > as entities: a notification server reads the body as
// markup, and no name may turn into markup or a link.
std::string Escaped(const std::string& text);

}  // namespace zel::desktop
