// zel-desktop [--uris | --uri-words | --lossy-paths] -- FILE...: runs zel for
// a file manager, once for each file, so that one failure stops nothing else.
// There a failure's report would go to a standard error that nobody sees, so
// each of the first three also appears as a desktop notification, and one
// last notification counts the rest: a thousand files that fail at once make
// four notifications, not a flood that takes minutes. A selection done within
// two seconds shows nothing else; a longer one shows its progress, as one
// notification or as Plasma's job, which says when the copies are ready and
// can be cancelled. The exit status is that of the last run that failed, or 0.
// The forms of FILE are selection.hpp's; the rules of the run, which the
// Windows program shares, are desktop-rules/selection_run.hpp's.
//
// One main loop owns the run: zel's end comes as SIGCHLD, the progress from
// a timer, a Cancel from the bus. Nothing is written to disk.
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <langinfo.h>
#include <libintl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "report.hpp"
#include "selection.hpp"
#include "selection_run.hpp"
#include "session.hpp"

extern char** environ;

namespace zel {

constexpr const char* kDomain = "zel";

Path Translated(const char* english) { return dgettext(kDomain, english); }

Path rules::Counted(const char* one, const char* many, std::uint64_t n,
                    std::initializer_list<Path> values) {
  // gettext counts in unsigned long, 32 bits on 32-bit systems.
  const auto counted = static_cast<unsigned long>(std::min<std::uint64_t>(n, ULONG_MAX));
  if (auto text = Filled(dngettext(kDomain, one, many, counted), values)) return *text;
  const char* english = n == 1 ? one : many;
  return Filled(english, values).value_or(english);
}

namespace desktop {
namespace {

// The quiet time is checked this often.
constexpr unsigned kTickMs = 1000;

std::string Number(std::uint64_t n) { return std::to_string(n); }

std::vector<std::string> Texts(const std::vector<Entry>& entries) {
  std::vector<std::string> texts;
  for (const Entry& entry : entries) texts.push_back(entry.text);
  return texts;
}

// The run's display: the session's notifications, or Plasma's job.
class SessionDisplay final : public rules::Display {
 public:
  explicit SessionDisplay(Session& session) : session_(session) {}
  void Failure(const Path& report) override { session_.Failure(report); }
  void Show(const rules::Progress& p) override { session_.Show(Amounts(p)); }
  void Done(const Path& body, bool cancelled, const rules::Progress& reached) override {
    session_.Done(body, cancelled, Amounts(reached));
  }
  void Close(const rules::Progress& reached) override { session_.Close(Amounts(reached)); }
  void Summary(const Path&, const std::vector<Path>&) override {}  // not on Linux

 private:
  static Progress Amounts(const rules::Progress& p) {
    return {p.body, p.name, p.percent, p.bytesDone, p.bytes, p.filesDone, p.files};
  }

  Session& session_;
};

class MonotonicClock final : public rules::Clock {
 public:
  std::uint64_t NowMs() const override {
    return static_cast<std::uint64_t>(g_get_monotonic_time() / 1000);
  }
};

// The user's language, from zel's catalogs beside the program: English
// where the locale's characters are not UTF-8, so that every report stays
// valid UTF-8, as a notification must be.
void UseTheUsersLanguage(const std::string& folder) {
  if (!std::setlocale(LC_ALL, "") || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_ALL, "C");
    return;
  }
  bindtextdomain(kDomain, (folder + "../../share/locale").c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
}

// The folder of this program, where zel and its catalogs are found relative
// to it. Without /proc (a bare chroot), the name it was started by, which
// every menu entry gives in full.
std::string ProgramFolder(const char* started) {
  char program[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  std::string folder = length > 0 ? std::string(program, static_cast<std::size_t>(length))
                                  : std::string(started ? started : "");
  const std::size_t slash = folder.find_last_of('/');
  return slash == std::string::npos ? "./" : folder.erase(slash + 1);
}

// The read position of the descriptor by which process `pid` has `file`
// open, from /proc; `fd` caches the descriptor between calls. Empty while it
// has none open.
std::optional<std::uint64_t> ReadPosition(pid_t pid, const struct stat& file, int& fd) {
  const std::string proc = "/proc/" + std::to_string(pid);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (fd >= 0) {
      struct stat open;
      if (::stat((proc + "/fd/" + std::to_string(fd)).c_str(), &open) == 0 &&
          open.st_dev == file.st_dev && open.st_ino == file.st_ino) {
        std::ifstream info(proc + "/fdinfo/" + std::to_string(fd));
        std::string key;
        std::uint64_t value = 0;
        while (info >> key >> value)
          if (key == "pos:") return value;
      }
    }
    fd = -1;
    GDir* folder = g_dir_open((proc + "/fd").c_str(), 0, nullptr);
    if (!folder) return std::nullopt;
    while (const char* name = g_dir_read_name(folder)) {
      struct stat open;
      if (::stat((proc + "/fd/" + name).c_str(), &open) == 0 && open.st_dev == file.st_dev &&
          open.st_ino == file.st_ino) {
        fd = std::atoi(name);
        break;
      }
    }
    g_dir_close(folder);
    if (fd < 0) return std::nullopt;
  }
  return std::nullopt;
}

// What the child needs between the clone and the exec.
struct Exec {
  char* const* argv;
  int report;            // becomes the child's standard error
  const sigset_t* mask;  // the child's signal mask
  int error = 0;         // where the child could not exec, why
};

int ExecChild(void* data) {
  auto& exec = *static_cast<Exec*>(data);
  if (::dup2(exec.report, STDERR_FILENO) >= 0 &&
      ::sigprocmask(SIG_SETMASK, exec.mask, nullptr) == 0)
    ::execve(exec.argv[0], exec.argv, environ);
  exec.error = errno;
  _exit(127);
}

// Starts ARGV with its standard error on REPORT and the signal mask MASK, as
// a shell starts a command: the child shares the launcher's memory, and
// holds the launcher still, until it execs, on a stack of its own.
// posix_spawn does the same, but first resets every signal's disposition in
// the child, in case one of the parent's handlers would run there: 120
// system calls for each file, most of what the launcher cost beyond a shell
// loop of zel. The launcher catches no signal (its progress test holds it to
// that), so there is nothing to reset: the C library's handlers for its own
// threads act only on a signal that the process sent itself, which the
// child never does. Gives the child's process id, or -1 with errno set.
pid_t Spawn(char* const* argv, int report, const sigset_t& mask) {
  // One child at a time, and the launcher waits while it uses the stack.
  alignas(16) static char stack[64 * 1024];
  Exec exec{argv, report, &mask};
  const pid_t child =
      ::clone(&ExecChild, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &exec);
  if (child < 0 || exec.error == 0) return child;
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  errno = exec.error;
  return -1;
}

// Calls CALLBACK whenever FD can be read. The source may recurse, though no
// callback here runs the loop: GLib then leaves the descriptor in its poll
// while the callback runs, where it would take it out and put it back, each
// time with a wake-up of the loop.
unsigned Watch(int fd, GUnixFDSourceFunc callback, void* data) {
  GSource* source = g_unix_fd_source_new(fd, G_IO_IN);
  g_source_set_can_recurse(source, true);
  // As g_unix_fd_add does: the source calls it with its own arguments.
  g_source_set_callback(
      source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(callback)), data, nullptr);
  const unsigned id = g_source_attach(source, nullptr);
  g_source_unref(source);
  return id;
}

class Launcher {
 public:
  Launcher(std::string zel, std::vector<Entry> entries)
      : zel_(std::move(zel)),
        entries_(std::move(entries)),
        session_([this] { Cancel(); }),
        display_(session_),
        run_(Texts(entries_), rules::Failures::EachOfTheFirstThree, display_, clock_,
             [this](std::size_t i) { return SizeOf(entries_[i]); }) {}

  int Run() {
    // zel's end comes as SIGCHLD, read from a descriptor in the loop; it is
    // blocked here, before GLib starts a thread that could take it. Every zel
    // writes its report into one pipe, read as it comes and once more at its
    // end. The loop watches the same two descriptors for the whole
    // selection, and wakes once for each file, when zel has ended.
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    int report[2];
    unsigned reports = 0, ends = 0;
    loop_ = g_main_loop_new(nullptr, false);
    const unsigned timer = g_timeout_add(kTickMs, &Launcher::Tick, this);
    // A parent that ignores SIGCHLD passes that on, and the kernel would then
    // send none and reap each zel unasked.
    struct sigaction told = {};
    told.sa_handler = SIG_DFL;
    // Where the process has no descriptor left for them, no zel starts, and
    // each file is reported as zel's failure to start.
    if (::sigaction(SIGCHLD, &told, nullptr) == 0 &&
        ::sigprocmask(SIG_BLOCK, &child, &mask_) == 0 &&
        (ended_ = ::signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK)) >= 0 &&
        ::pipe2(report, O_CLOEXEC) == 0) {
      reportFd_ = report[0];
      reportTo_ = report[1];
      // Only the launcher's end reads without waiting: zel's end waits for
      // room, as a standard error does.
      ::fcntl(reportFd_, F_SETFL, O_NONBLOCK);
      reports = Watch(reportFd_, &Launcher::Reported, this);
      ends = Watch(ended_, &Launcher::ChildEnded, this);
    }
    Next();
    if (running_) g_main_loop_run(loop_);
    g_source_remove(timer);
    if (reports) g_source_remove(reports);
    if (ends) g_source_remove(ends);
    const int status = run_.Finish();
    g_main_loop_unref(loop_);
    return status;
  }

 private:
  // Starts zel on the next file that can be converted, refusing those that
  // cannot on the way; quits the loop after the last.
  void Next() {
    while (const std::optional<std::size_t> next = run_.Next()) {
      const Entry& entry = entries_[*next];
      switch (entry.kind) {
        case Entry::Kind::NotLocal:
          // TRANSLATORS: notification, and a terminal line after "zel: ", when a
          // file manager passes something other than a file on this computer: a
          // clause, no full stop, under 80 characters. %s: its address, quoted.
          Refuse(entry.text, ZEL_TEXT("will not convert %s: it is not a local file"));
          continue;
        case Entry::Kind::LostBytes:
          // TRANSLATORS: notification, and a terminal line after "zel: ", when
          // KDE's file manager has replaced bytes of a name that are not UTF-8:
          // a clause, no full stop. %s: the name as passed, quoted.
          Refuse(entry.text, ZEL_TEXT("will not convert %s: its name may have lost bytes that are "
                                      "not UTF-8, so it may name another file"));
          continue;
        case Entry::Kind::Path:
          break;
      }
      // The file whose read position the progress follows. zel itself
      // refuses a FIFO, a socket or a device, with its own report.
      if (::stat(entry.text.c_str(), &input_) != 0) input_ = {};
      if (Start(entry.text)) return;
    }
    running_ = false;
    if (loop_) g_main_loop_quit(loop_);
  }

  // Spawns zel directly, its standard error the pipe that brings its report.
  bool Start(const std::string& path) {
    std::string program = zel_, file = path;
    char* argv[] = {program.data(), file.data(), nullptr};
    if (reportTo_ < 0 || (child_ = Spawn(argv, reportTo_, mask_)) < 0) {
      child_ = 0;
      Ended(127);
      return false;
    }
    inputFd_ = -1;
    running_ = true;
    report_.clear();
    return true;
  }

  // What zel has written of its report so far.
  void ReadReport() {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(reportFd_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) report_.append(buffer, static_cast<std::size_t>(n));
  }

  static gboolean Reported(int, GIOCondition, void* data) {
    static_cast<Launcher*>(data)->ReadReport();
    return G_SOURCE_CONTINUE;
  }

  // A SIGCHLD: zel has ended, or stopped.
  static gboolean ChildEnded(int fd, GIOCondition, void* data) {
    auto& self = *static_cast<Launcher*>(data);
    signalfd_siginfo taken[4];
    [[maybe_unused]] const ssize_t ignored = ::read(fd, taken, sizeof taken);
    int wait = 0;
    if (self.child_ <= 0 || ::waitpid(self.child_, &wait, WNOHANG) <= 0) return G_SOURCE_CONTINUE;
    self.child_ = 0;
    // Whatever zel wrote is in the pipe by now.
    self.ReadReport();
    // zel exits with 0 or 1; a signal that ended it counts as the shell
    // counts it, above 128, and left no report.
    const int code = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    self.Ended(code, WIFEXITED(wait) ? std::move(self.report_) : std::string());
    self.Next();
    return G_SOURCE_CONTINUE;
  }

  // One run's end, with zel's report where it gave one.
  void Ended(int code, std::string report = {}) {
    if (run_.cancelled()) return;  // a cancelled run is no failure: the end says so
    if (code == 0) {
      run_.Converted();
      return;
    }
    if (!report.empty() && report.back() == '\n') report.pop_back();
    if (report.empty()) {
      // TRANSLATORS: notification, when zel failed without a word (killed,
      // say): a line of its own, no full stop, under 80 characters. %s: the
      // exit code it ended with, in digits: say "exit code" as your desktop
      // does, not "state".
      const char* sentence = ZEL_TEXT("zel ended with status %s");
      report = Paragraph(Message(sentence, {Number(static_cast<unsigned>(code))}));
    }
    Tell(report, code);
  }

  void Refuse(const std::string& name, const char* sentence) {
    Tell(Paragraph("zel: " + Message(sentence, {Quoted(name)})), 1);
  }

  // One failure's report on standard error, and to the run, which shows the
  // first three.
  void Tell(const std::string& report, int code) {
    const std::string line = report + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    run_.Failed(report, code);
  }

  void Cancel() {
    if (run_.cancelled()) return;
    run_.Cancel();
    // zel removes what it has written of its copy when it is asked to end;
    // SIGKILL would leave a hidden name behind.
    if (child_ > 0) ::kill(child_, SIGTERM);
  }

  static gboolean Tick(void* data) {
    auto& self = *static_cast<Launcher*>(data);
    if (self.child_ > 0)
      self.run_.Tick(
          [&] { return ReadPosition(self.child_, self.input_, self.inputFd_).value_or(0); });
    return G_SOURCE_CONTINUE;
  }

  // A regular file's size, measured when the progress is first shown.
  static std::uint64_t SizeOf(const Entry& entry) {
    struct stat file;
    const bool regular = entry.kind == Entry::Kind::Path &&
                         ::stat(entry.text.c_str(), &file) == 0 && S_ISREG(file.st_mode);
    return regular ? static_cast<std::uint64_t>(file.st_size) : 0;
  }

  const std::string zel_;
  const std::vector<Entry> entries_;
  Session session_;
  SessionDisplay display_;
  MonotonicClock clock_;
  rules::SelectionRun run_;
  GMainLoop* loop_ = nullptr;
  GPid child_ = 0;      // the running zel
  sigset_t mask_ = {};  // the signal mask that each zel starts with
  int ended_ = -1;      // SIGCHLD, as it comes
  int reportFd_ = -1;   // zel's standard error, the launcher's end
  int reportTo_ = -1;   // zel's standard error, zel's end
  std::string report_;  // what the running zel has written there
  struct stat input_ = {};
  int inputFd_ = -1;  // zel's descriptor for its input, once found
  bool running_ = false;
};

}  // namespace
}  // namespace desktop
}  // namespace zel

int main(int argc, char** argv) {
  const std::string folder = zel::desktop::ProgramFolder(argv[0]);
  zel::desktop::UseTheUsersLanguage(folder);
  zel::desktop::Launcher launcher(
      folder + "../../bin/zel",
      zel::desktop::ReadSelection(std::vector<std::string>(argv + 1, argv + argc)));
  return launcher.Run();
}
