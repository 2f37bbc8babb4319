// Starts the built program as a child process, without a shell, and collects
// what it printed, how it ended and its peak memory.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace zel::test {

// The faults of a comma-separated list (see syscall_faults.cpp), one by one.
inline std::vector<std::string> FaultItems(const std::string& faults) {
  std::vector<std::string> items;
  std::istringstream list(faults);
  for (std::string item; std::getline(list, item, ',');) items.push_back(item);
  return items;
}

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
  long peakKiB = 0;
  std::vector<std::string> fired;  // the faults that fired, in their order

  // Whether every fault of `faults` fired, each as often as it is listed: a
  // fault whose call never came proves nothing about that call.
  bool Met(const std::string& faults) const {
    std::vector<std::string> left = fired;
    for (const std::string& item : FaultItems(faults)) {
      const auto found = std::find(left.begin(), left.end(), item);
      if (found == left.end()) return false;
      left.erase(found);
    }
    return true;
  }
};

// How the zel that a test starts makes its copy: as an unnamed file, where
// the system has them; under a hidden name, as on a file system that has no
// unnamed files (FUSE, NFS, FAT); or under a hidden name because /proc is
// missing, as in a bare chroot (needs root).
enum class Way { Unnamed, Hidden, NoProc };
inline Way gWay = Way::Unnamed;

// Why zel cannot make its copy unnamed here even where the test's way is
// Unnamed, or nothing: an unnamed file is named at the end through /proc,
// which a bare chroot may lack.
inline const char* NoUnnamedCopies() {
  return access("/proc/self/fd", X_OK) != 0 ? "no /proc: the copy is named without linkat"
                                            : nullptr;
}

// Whether the zel that a test starts now makes its copy unnamed.
inline bool UnnamedCopy() { return gWay == Way::Unnamed && !NoUnnamedCopies(); }

// Why faults cannot be made for zel here, or nothing: the fault library is
// loaded by the C library's loader of this machine's processor.
inline std::string NoFaultsHere() {
  if (std::string(ZEL_EMULATOR).find("qemu") != std::string::npos) {
    return "faults are loaded into zel natively, not under " ZEL_EMULATOR;
  }
  return {};
}

// In the child: appends `item` to the list in the environment variable
// `name`, whose items `separator` parts.
inline void AppendToEnvironment(const char* name, const std::string& item, char separator) {
  const char* before = getenv(name);
  setenv(name,
         before && *before ? (before + std::string(1, separator) + item).c_str() : item.c_str(), 1);
}

// In the child: makes zel meet FAULT as well (see syscall_faults.cpp).
inline void AddFault(const std::string& fault) {
  AppendToEnvironment("ZEL_FAULT", fault, ',');
  setenv("LD_PRELOAD", ZEL_FAULTS, 1);
  // A sanitizer's run-time must come first, and cannot while the faults do.
  AppendToEnvironment("ASAN_OPTIONS", "verify_asan_link_order=0", ':');
}

// In the child: the copy is made the test's way.
inline void MakeTheCopyTheTestsWay() {
  if (gWay == Way::Hidden) AddFault("tmpfile:95");  // EOPNOTSUPP
  // /proc is hidden under an empty tmpfs in a mount namespace of zel's own.
  // Only /proc's mount is made private, which is what keeps the tmpfs from
  // the test's namespace: in a chroot, / is often no mount point, and then
  // cannot be made private. Where /proc is missing, it is hidden already.
  if (gWay == Way::NoProc && access("/proc/self/fd", X_OK) == 0) {
    const char* step = unshare(CLONE_NEWNS) != 0 ? "unshare"
                       : mount("none", "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                           ? "mount --make-rprivate /proc"
                       : mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0 ? "mount tmpfs /proc"
                                                                           : nullptr;
    if (step) {
      // Said where zel's report would be, so that the test shows it.
      const std::string why =
          std::string("cannot hide /proc: ") + step + ": " + std::strerror(errno) + "\n";
      [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, why.data(), why.size());
      _exit(124);
    }
  }
}

class Child {
 public:
  // Starts zel with exactly `args` in `folder`; `inChild` runs in the child
  // just before zel replaces it, to set limits or signals.
  Child(const std::filesystem::path& folder, const std::vector<std::string>& args,
        const std::function<void()>& inChild = {}) {
    // A program for another processor runs under the emulator that the
    // suites run under: its words come first.
    std::vector<std::string> words;
    std::istringstream emulator(ZEL_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
    words.push_back(ZEL_PROGRAM);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    // Where the fault library says which faults fired: a file of this run's
    // own, which only this child inherits, and which zel can write whoever it
    // runs as.
    log_ = memfd_create("zel-faults-fired", MFD_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      if (chdir(folder.c_str()) != 0) _exit(126);
      if (log_ >= 0 && fcntl(log_, F_SETFD, 0) == 0) {
        setenv("ZEL_FAULT_LOG", std::to_string(log_).c_str(), 1);
      }
      // The suites read the report in English, whatever the session's language.
      setenv("LC_ALL", "C", 1);
      MakeTheCopyTheTestsWay();
      if (inChild) inChild();
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (log_ >= 0) close(log_);
  }

  pid_t pid() const { return pid_; }

  // The faults that have fired so far, in their order.
  std::vector<std::string> Fired() const {
    std::string text;
    char chunk[256];
    ssize_t n;
    for (off_t at = 0; log_ >= 0 && (n = pread(log_, chunk, sizeof chunk, at)) > 0; at += n) {
      text.append(chunk, static_cast<size_t>(n));
    }
    std::vector<std::string> fired;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) fired.push_back(line);
    return fired;
  }

  // Reads what the child printed and waits for its end.
  Outcome Wait() {
    Outcome outcome;
    outcome.out = Drain(out_);
    outcome.err = Drain(err_);
    int status = 0;
    rusage usage{};
    if (pid_ > 0 && wait4(pid_, &status, 0, &usage) == pid_) {
      outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      outcome.peakKiB = usage.ru_maxrss;
    }
    outcome.fired = Fired();
    return outcome;
  }

 private:
  static std::string Drain(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    close(fd);
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1, log_ = -1;
};

inline Outcome RunZel(const std::filesystem::path& folder, const std::vector<std::string>& args,
                      const std::function<void()>& inChild = {}) {
  return Child(folder, args, inChild).Wait();
}

// A fresh folder per test, removed afterwards.
class ZelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "zel-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  // Runs zel and expects a silent success.
  void Convert(const std::vector<std::string>& args) {
    const Outcome o = RunZel(dir, args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
  }

  std::filesystem::path dir;
};

// A fixture whose tests run once for each way of making the copy.
template <typename Base>
class BothWaysOf : public Base, public ::testing::WithParamInterface<Way> {
 protected:
  void SetUp() override {
    gWay = GetParam();
    if (gWay != Way::Unnamed) {
      if (const std::string why = NoFaultsHere(); !why.empty()) GTEST_SKIP() << why;
    }
    Base::SetUp();
  }
  void TearDown() override {
    Base::TearDown();
    gWay = Way::Unnamed;
  }
};

inline std::string WayName(const ::testing::TestParamInfo<Way>& info) {
  return info.param == Way::Unnamed ? "Unnamed" : info.param == Way::Hidden ? "Hidden" : "NoProc";
}

#define ZEL_BOTH_WAYS(fixture) \
  INSTANTIATE_TEST_SUITE_P(, fixture, ::testing::Values(Way::Unnamed, Way::Hidden), WayName)

}  // namespace zel::test
