// The real program meeting a failing system call at the call that matters,
// or stopped there while a signal, another user or a lease holder acts: the
// fault library (syscall_faults.cpp) makes each one happen on cue.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_posix.hpp"
#include "files.hpp"
#include "posix_files.hpp"

namespace zel::test {
namespace {

class CallTest : public BothWaysOf<ZelTest> {
 protected:
  void SetUp() override {
    if (const std::string why = NoFaultsHere(); !why.empty()) GTEST_SKIP() << why;
    BothWaysOf<ZelTest>::SetUp();
  }

  // The names in the folder that are not the input or its older copy.
  std::set<std::string> Others() {
    std::set<std::string> names = Names(dir);
    names.erase("in");
    names.erase("in.zel");
    return names;
  }

  const Bytes input = RandomBytes(3 * 1024 * 1024 + 5);
};
ZEL_BOTH_WAYS(CallTest);

std::function<void()> Faults(const std::string& faults) {
  return [faults] { AddFault(faults); };
}

constexpr char kAccessAcl[] = "system.posix_acl_access";
// 0644 with one user, 4002, kept out.
const Bytes kOneUserOut = Acl({{kUserObj, 6, kNoId},
                               {kUser, 0, 4002},
                               {kGroupObj, 4, kNoId},
                               {kMask, 4, kNoId},
                               {kOther, 4, kNoId}});

// Each call fails once where it matters. A failure leaves the older copy and
// nothing else, and says what failed in the system's words; a file system
// without owners or without ACLs is no failure, but the copy is then its
// owner's alone. A row whose call never came proves nothing: it fails where
// zel must make that call, and is skipped with the reason where it may not.
TEST_P(CallTest, AFailingCallLeavesNothingAndSaysWhatFailed) {
  const bool root = geteuid() == 0;
  const char* noLink = NoUnnamedCopies();
  std::vector<std::string> skipped;
  const struct {
    const char* fault;
    const char* report;  // empty: the run succeeds
    bool acl = false;    // the input carries kOneUserOut
    bool rootOnly = false;
    bool unnamedOnly = false;  // only an unnamed copy makes the call
    mode_t mode = 0;           // the copy's mode, where the run succeeds
    mode_t inputMode = 0;      // 0: 0644, or 0640 where the input is another user's
  } cases[] = {
      {"read:5:131072", "zel: cannot read 'in': Input/output error (error 5)\n"},
      {"write:5:131072", "zel: cannot write 'in.zel': Input/output error (error 5)\n"},
      {"fsync:5", "zel: cannot write 'in.zel': Input/output error (error 5)\n"},
      {"close:5", "zel: cannot close 'in.zel': Input/output error (error 5)\n"},
      {"renameat:5", "zel: cannot save 'in.zel': Input/output error (error 5)\n"},
      {"linkat:28", "zel: cannot save 'in.zel': No space left on device (error 28)\n", false, false,
       true},
      {"fchmod:5", "zel: cannot open 'in.zel' for writing: Input/output error (error 5)\n"},
      // A volume without modes (FAT through FUSE) refuses the mode and shows
      // its own, here the new file's 0600: less than 0644 wanted, so no
      // failure; more than 0400 wanted, so the refusal stands.
      {"fchmod:38", "", false, false, false, 0600},
      {"fchmod:95", "", false, false, false, 0600},
      {"fchmod:1", "", false, false, false, 0600},
      {"fchmod:38", "zel: cannot open 'in.zel' for writing: Function not implemented (error 38)\n",
       false, false, false, 0, 0400},
      {"fchmod:1", "zel: cannot open 'in.zel' for writing: Operation not permitted (error 1)\n",
       false, false, false, 0, 0400},
      {"fsetxattr:5", "zel: cannot open 'in.zel' for writing: Input/output error (error 5)\n",
       true},
      {"fchown:5", "zel: cannot open 'in.zel' for writing: Input/output error (error 5)\n", false,
       true},
      // A volume without owners (FAT, FUSE): the copy stays root's, and the
      // input's group and others are no longer its group and others.
      {"fchown:38,fchown:38", "", false, true, false, 0600},
      {"fchown:95,fchown:95", "", false, true, false, 0600},
      {"fchown:1,fchown:1", "", false, true, false, 0600},
      // A file system without ACLs would lose the entry that keeps 4002 out.
      {"fsetxattr:95", "", true, false, false, 0600},
  };
  for (const auto& c : cases) {
    if ((c.rootOnly && !root) || (c.unnamedOnly && GetParam() != Way::Unnamed)) continue;
    SCOPED_TRACE(testing::Message() << c.fault << ", input mode " << std::oct << c.inputMode);
    fs::remove_all(dir);
    fs::create_directory(dir);
    Write(dir / "in", input);
    Write(dir / "in.zel", "older copy");
    if (c.rootOnly) {
      ASSERT_EQ(chown((dir / "in").c_str(), 4001, 4100), 0);
    }
    ASSERT_EQ(chmod((dir / "in").c_str(), c.inputMode ? c.inputMode : c.rootOnly ? 0640 : 0644), 0);
    if (c.acl && setxattr((dir / "in").c_str(), kAccessAcl, kOneUserOut.data(), kOneUserOut.size(),
                          0) != 0) {
      GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);
    }
    const Outcome o = RunZel(dir, {"in"}, Faults(c.fault));
    if (!o.Met(c.fault)) {
      if (c.unnamedOnly && noLink) {
        skipped.push_back(std::string(c.fault) + " (" + noLink + ")");
      } else {
        ADD_FAILURE() << "zel never made the call that " << c.fault << " fails; it said: " << o.err;
      }
      continue;
    }
    EXPECT_EQ(o.err, c.report);
    EXPECT_TRUE(SameBytes(Read(dir / "in"), input));
    EXPECT_EQ(Others(), std::set<std::string>{});
    if (*c.report) {
      EXPECT_EQ(o.status, 1);
      EXPECT_TRUE(Read(dir / "in.zel") == "older copy");
    } else {
      EXPECT_EQ(o.status, 0);
      EXPECT_TRUE(SameBytes(Read(dir / "in.zel"), Complemented(input)));
      EXPECT_EQ(ModeOf(dir / "in.zel"), c.mode);
      EXPECT_LT(getxattr((dir / "in.zel").c_str(), kAccessAcl, nullptr, 0), 0);
    }
  }
  if (!skipped.empty()) {
    GTEST_SKIP() << "every other row ran; not tried here: " << testing::PrintToString(skipped);
  }
}

// Waits until zel stops at one of the fault library's stops, `what`, or
// fails, saying how zel ended instead or that something else stopped it.
::testing::AssertionResult StoppedAt(Child& zel, const std::string& what) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(zel.pid()), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) {
    return ::testing::AssertionFailure() << "waitid: " << std::strerror(errno);
  }
  if (info.si_code == CLD_STOPPED) {
    // The library notes a stop just before it stops.
    const std::vector<std::string> fired = zel.Fired();
    if (!fired.empty() && fired.back().find(":stop") != std::string::npos) {
      return ::testing::AssertionSuccess();
    }
    kill(zel.pid(), SIGKILL);
    return ::testing::AssertionFailure() << "zel stopped, but not at " << what;
  }
  const Outcome o = zel.Wait();
  return ::testing::AssertionFailure() << "zel ended with status " << o.status << " before " << what
                                       << ", whose call never came; it said: " << o.err;
}

// The copy is flushed before it takes the name: at the flush, the name still
// holds the older copy.
TEST_P(CallTest, TheCopyIsOnTheDiskBeforeItTakesItsName) {
  Write(dir / "in", input);
  Write(dir / "in.zel", "older copy");
  Child zel(dir, {"in"}, Faults("fsync:stop"));
  ASSERT_TRUE(StoppedAt(zel, "fsync:stop"));
  EXPECT_TRUE(Read(dir / "in.zel") == "older copy");
  kill(zel.pid(), SIGCONT);
  const Outcome o = zel.Wait();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(SameBytes(Read(dir / "in.zel"), Complemented(input)));
}

// Whether process `pid` holds `folder` open for reading, as a flush needs:
// not merely as a place (O_PATH), which the whole run holds.
bool HoldsForReading(pid_t pid, const fs::path& folder) {
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : fs::directory_iterator(fds)) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored) != folder) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" +
                       entry.path().filename().string());
    std::string key;
    for (std::string value; info >> key >> value;) {
      if (key != "flags:") continue;
      const unsigned long flags = std::stoul(value, nullptr, 8);
      if ((flags & O_PATH) == 0 && (flags & O_ACCMODE) == O_RDONLY) return true;
    }
  }
  return false;
}

// Whether process `pid` still holds the file that `name` had before it was
// replaced. zel does so only on FAT, until the new entry is on the disk:
// elsewhere NFS, for one, would move a file held open aside instead of
// replacing it in one step.
bool HoldsReplaced(pid_t pid, const fs::path& name) {
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored).string() == name.string() + " (deleted)") {
      return true;
    }
  }
  return false;
}

// The name is on the disk too: after the rename, zel flushes the copy once
// more under its name, then the folder. A failed flush of the copy then is
// a failed run, though the copy has the name by then; a failed flush of the
// folder is none, since the copy and its name are on the disk.
TEST_P(CallTest, TheNameIsOnTheDiskWhenZelEnds) {
  if (access("/proc/self/fd", X_OK) != 0) {
    GTEST_SKIP() << "what zel holds open is seen through /proc, which is missing here";
  }
  const struct {
    const char* faults;  // the copy's flush, its flush under its name, the folder's
    int stops;           // how many of those stop zel
    const char* report;
  } cases[] = {
      {"fsync:stop,fsync:stop,fsync:stop", 3, ""},
      {"fsync:stop,fsync:5", 1, "zel: cannot save 'in.zel': Input/output error (error 5)\n"},
      {"fsync:stop,fsync:stop,fsync:5", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    Write(dir / "in", input);
    Write(dir / "in.zel", "older copy");
    Child zel(dir, {"in"}, Faults(c.faults));
    ASSERT_TRUE(StoppedAt(zel, "the copy's flush"));
    EXPECT_TRUE(Read(dir / "in.zel") == "older copy");
    kill(zel.pid(), SIGCONT);
    if (c.stops >= 2) {
      ASSERT_TRUE(StoppedAt(zel, "the copy's flush under its name"));
      EXPECT_TRUE(SameBytes(Read(dir / "in.zel"), Complemented(input)));
      EXPECT_FALSE(HoldsReplaced(zel.pid(), fs::canonical(dir) / "in.zel"));
      kill(zel.pid(), SIGCONT);
      if (c.stops == 3) {
        ASSERT_TRUE(StoppedAt(zel, "the folder's flush"));
        EXPECT_TRUE(HoldsForReading(zel.pid(), fs::canonical(dir)));
        kill(zel.pid(), SIGCONT);
      }
    }
    const Outcome o = zel.Wait();
    EXPECT_TRUE(o.Met(c.faults)) << "zel never made the last of these flushes";
    EXPECT_EQ(o.status, *c.report ? 1 : 0);
    EXPECT_EQ(o.err, c.report);
    EXPECT_TRUE(SameBytes(Read(dir / "in.zel"), Complemented(input)));
    EXPECT_EQ(Others(), std::set<std::string>{});
  }
}

// A drop box, a folder its user may enter and write but not read, cannot be
// opened to be flushed: zel converts there all the same.
TEST_P(CallTest, ConvertsInADropBoxItCannotFlush) {
  const fs::path box = dir / "box";
  fs::create_directory(box);
  Write(box / "in", input);
  std::function<void()> as = [] {};
  if (geteuid() == 0) {
    // Root reads every folder: the run is another user's.
    constexpr uid_t kUser = 4001;
    ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
    ASSERT_EQ(chown(box.c_str(), kUser, kUser), 0);
    ASSERT_EQ(chown((box / "in").c_str(), kUser, kUser), 0);
    as = [] {
      if (setgroups(0, nullptr) != 0 || setresgid(kUser, kUser, kUser) != 0 ||
          setresuid(kUser, kUser, kUser) != 0) {
        _exit(125);
      }
    };
  }
  ASSERT_EQ(chmod(box.c_str(), 0300), 0);
  const Outcome o = RunZel(box, {"in"}, as);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(chmod(box.c_str(), 0700), 0);
  EXPECT_TRUE(SameBytes(Read(box / "in.zel"), Complemented(input)));
}

// Killed in mid-copy or once the copy has a name, zel leaves nothing and
// ends with the signal's status; only SIGKILL, which no program can catch,
// leaves a copy's hidden name, as private as the input.
TEST_P(CallTest, AKillLeavesNothingButWhatSigkillCannotClean) {
  Write(dir / "in", input);
  ASSERT_EQ(chmod((dir / "in").c_str(), 0640), 0);
  Write(dir / "in.zel", "older copy");
  std::vector<Way> ways{GetParam()};
  // Without /proc, a sanitizer's run-time cannot start beside the faults.
#ifndef __SANITIZE_ADDRESS__
  if (GetParam() == Way::Hidden && geteuid() == 0) ways.push_back(Way::NoProc);
#endif
  for (const Way way : ways) {
    gWay = way;
    // In mid-copy, and between the copy's naming and its rename.
    for (const std::string at : {"write:stop:1048576", "close:stop"}) {
      for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(testing::Message()
                     << WayName({way, 0}) << ", at " << at << ", signal " << signal);
        Child zel(dir, {"in"}, Faults(at));
        ASSERT_TRUE(StoppedAt(zel, at));
        kill(zel.pid(), signal);
        kill(zel.pid(), SIGCONT);
        const Outcome o = zel.Wait();
        EXPECT_EQ(o.status, 128 + signal) << o.err;
        EXPECT_TRUE(Read(dir / "in.zel") == "older copy");
        if (signal == SIGKILL && (!UnnamedCopy() || at == "close:stop")) {
          ASSERT_EQ(Others().size(), 1u);
          const fs::path left = dir / *Others().begin();
          EXPECT_EQ(left.filename().string().substr(0, 5), ".zel-");
          EXPECT_EQ(ModeOf(left), 0640u);
          fs::remove(left);
        }
        EXPECT_EQ(Others(), std::set<std::string>{});
      }
    }
  }
}

// Until its permissions are set, the new file is its owner's alone: unnamed
// where the system allows, else under a hidden name with mode 0600.
TEST_P(CallTest, TheNewFileIsPrivateFromItsFirstMoment) {
  Write(dir / "in", input);
  ASSERT_EQ(chmod((dir / "in").c_str(), 0644), 0);
  Child zel(dir, {"in"}, Faults("fchmod:stop"));
  ASSERT_TRUE(StoppedAt(zel, "fchmod:stop"));
  if (UnnamedCopy()) {
    EXPECT_EQ(Others(), std::set<std::string>{});
  } else {
    ASSERT_EQ(Others().size(), 1u);
    const fs::path hidden = dir / *Others().begin();
    EXPECT_EQ(hidden.filename().string().substr(0, 5), ".zel-");
    EXPECT_EQ(ModeOf(hidden), 0600u);
    EXPECT_EQ(StatOf(hidden).st_uid, geteuid());
  }
  kill(zel.pid(), SIGCONT);
  const Outcome o = zel.Wait();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ModeOf(dir / "in.zel"), 0644u);
}

// Another user of the folder who puts a file of theirs under the copy's
// hidden name gets it neither renamed into the output's name nor removed; a
// link there to the written copy is not the copy either.
TEST_P(CallTest, TheFileRenamedIsTheFileWritten) {
  const struct {
    const char* name;
    std::function<void(const fs::path& hidden)> plant;
  } cases[] = {
      {"a file of the planter's", [](const fs::path& hidden) { Write(hidden, "planted"); }},
      {"a link to the written copy",
       [&](const fs::path& hidden) { fs::create_symlink(dir / "taken", hidden); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directory(dir);
    Write(dir / "in", input);
    Write(dir / "in.zel", "older copy");
    // The copy has its hidden name by its close, both ways.
    Child zel(dir, {"in"}, Faults("close:stop"));
    ASSERT_TRUE(StoppedAt(zel, "close:stop"));
    ASSERT_EQ(Others().size(), 1u);
    const std::string hidden = *Others().begin();
    fs::rename(dir / hidden, dir / "taken");
    c.plant(dir / hidden);
    const struct stat planted = StatOf(dir / hidden);
    kill(zel.pid(), SIGCONT);
    const Outcome o = zel.Wait();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "zel: cannot save 'in.zel': another file took the place of the copy while it was "
              "written\n");
    EXPECT_TRUE(Read(dir / "in.zel") == "older copy");
    EXPECT_EQ(StatOf(dir / hidden).st_ino, planted.st_ino);
    EXPECT_TRUE(SameBytes(Read(dir / "taken"), Complemented(input)));
  }
}

// What the name holds when zel opens the input is looked at again on the
// descriptor opened: a FIFO, a folder or a device swapped in after the first
// look, which opened nothing, is refused all the same and never read.
TEST_P(CallTest, AnInputSwappedAfterTheLookIsRefusedOnceOpen) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> swapIn;
    std::string report;
  } cases[] = {
      {"a FIFO", [](const fs::path& in) { ASSERT_EQ(mkfifo(in.c_str(), 0600), 0); },
       "zel: will not convert 'in': it is not a regular file\n"},
      {"a folder", [](const fs::path& in) { fs::create_directory(in); },
       "zel: will not convert 'in': it is a folder\n"},
      {"a link to a device", [](const fs::path& in) { fs::create_symlink("/dev/zero", in); },
       "zel: will not convert 'in': it is not a regular file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directory(dir);
    Write(dir / "in", input);
    // A zel that read on would be ended by the alarm.
    Child zel(dir, {"in"}, [] {
      alarm(20);
      AddFault("open:stop");
    });
    ASSERT_TRUE(StoppedAt(zel, "open:stop"));
    fs::rename(dir / "in", dir / "looked at");
    c.swapIn(dir / "in");
    kill(zel.pid(), SIGCONT);
    const Outcome o = zel.Wait();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.report);
    EXPECT_EQ(Names(dir), (std::set<std::string>{"in", "looked at"}));
  }
}

// A file under a lease, as file servers take them, is opened once its holder
// has let go: zel waits for that as a blocking open would.
TEST_F(ZelTest, WaitsForALeaseHolderToLetGo) {
  Write(dir / "in", "leased");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    sigset_t breaking;
    sigemptyset(&breaking);
    sigaddset(&breaking, SIGIO);
    sigprocmask(SIG_BLOCK, &breaking, nullptr);
    alarm(20);
    const int fd = open((dir / "in").c_str(), O_RDWR);
    const char status = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
    if (write(ready[1], &status, 1) != 1 || status != 'y') _exit(1);
    int signal = 0;
    sigwait(&breaking, &signal);  // the kernel asks the holder to let go
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Through the leased descriptor: another open would break the lease too.
    if (pwrite(fd, "LEASED", 6, 0) != 6) _exit(1);
    fcntl(fd, F_SETLEASE, F_UNLCK);
    _exit(0);
  }
  close(ready[1]);
  char status = 'n';
  ASSERT_EQ(read(ready[0], &status, 1), 1);
  close(ready[0]);
  if (status != 'y') {
    waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "no lease can be taken here";
  }
  const Outcome o = RunZel(dir, {"in"}, [] { alarm(20); });
  int held = 0;
  waitpid(holder, &held, 0);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Read(dir / "in.zel"), Complemented("LEASED"));
  EXPECT_TRUE(WIFEXITED(held) && WEXITSTATUS(held) == 0);
}

// A FIFO is refused before it is opened: a writer waiting to open it is not
// let go, and its bytes still reach the reader that comes later.
TEST_F(ZelTest, ARefusedFifoKeepsItsWriterForItsReader) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    alarm(20);
    signal(SIGPIPE, SIG_DFL);
    const int fd = open((dir / "fifo").c_str(), O_WRONLY);  // waits for a reader
    _exit(fd >= 0 && write(fd, "for the reader", 14) == 14 ? 0 : 1);
  }
  // The writer is in its open before zel starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const Outcome o = RunZel(dir, {"fifo"}, [] { alarm(5); });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "zel: will not convert 'fifo': it is not a regular file\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(writer), &info, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(info.si_pid, 0) << "zel let the writer go";
  const int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int wrote = 0;
  waitpid(writer, &wrote, 0);
  char got[32] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 14);
  EXPECT_STREQ(got, "for the reader");
  close(reader);
}

}  // namespace
}  // namespace zel::test
