// Real faults made for the real program: full disks, file-size limits,
// read-only mounts, kills, hostile names and special files. Each case checks
// the exit status, the report, the input's bytes and the output's state.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_posix.hpp"
#include "complement_stream.hpp"
#include "files.hpp"
#include "posix_files.hpp"

namespace zel::test {
namespace {

// Mounting needs a mount namespace of the test's own, so that nothing it
// mounts is seen outside. Empty when that works, else the reason.
std::optional<std::string> PrivateMounts() {
  static const std::optional<std::string> refusal = []() -> std::optional<std::string> {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("mount --make-rprivate /: ") + std::strerror(errno);
    }
    return std::nullopt;
  }();
  return refusal;
}

// Skips a test that needs mounts where the system refuses them, except under
// CI, which runs as root and must run every case.
#define REQUIRE_PRIVATE_MOUNTS()                                               \
  if (const auto refusal = PrivateMounts()) {                                  \
    if (std::getenv("CI")) FAIL() << "CI must be able to mount: " << *refusal; \
    GTEST_SKIP() << "cannot make private mounts here (" << *refusal << ")";    \
  }

// The faults that need no mount, for both ways of making the copy.
class FaultTest : public BothWaysOf<ZelTest> {};
ZEL_BOTH_WAYS(FaultTest);

// A run that fails part way changes nothing: no part of the copy is left
// under any name, an older copy keeps its bytes, and the report names the
// output. zel itself turns the file-size signal into an error to report.
TEST_P(FaultTest, AFullDiskOrAFileSizeLimitLeavesNothingButTheReport) {
  REQUIRE_PRIVATE_MOUNTS();
  const Bytes input = RandomBytes(700 * 1024);
  fs::create_directory(dir / "small");
  ASSERT_EQ(mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
  Write(dir / "small" / "in", input);
  Write(dir / "in", input);

  const struct {
    const char* name;
    std::string path;
    std::function<void()> inChild;
    std::string report;
  } cases[] = {
      {"disk full",
       "small/in",
       {},
       "zel: cannot write 'small/in.zel': No space left on device (error 28)\n"},
      {"file size limit", "in",
       [] {
         const rlimit limit{300000, 300000};
         setrlimit(RLIMIT_FSIZE, &limit);
         signal(SIGXFSZ, SIG_DFL);
       },
       "zel: cannot write 'in.zel': File too large (error 27)\n"},
  };
  for (const bool olderCopy : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (olderCopy ? ", over an older copy" : ""));
      const fs::path output = dir / (c.path + ".zel");
      if (olderCopy) Write(output, "older copy");
      const auto before = Names(output.parent_path());
      const Outcome o = RunZel(dir, {c.path}, c.inChild);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, c.report);
      EXPECT_TRUE(SameBytes(Read(dir / c.path), input));
      EXPECT_EQ(Names(output.parent_path()), before);
      if (olderCopy) {
        EXPECT_EQ(Read(output), "older copy");
      }
      fs::remove(output);
    }
  }
  umount2((dir / "small").c_str(), MNT_DETACH);
}

TEST_P(FaultTest, AReadOnlyFileSystemLeavesNothingBehind) {
  REQUIRE_PRIVATE_MOUNTS();
  const Bytes input = RandomBytes(5000);
  const fs::path ro = dir / "ro";
  fs::create_directory(ro);
  Write(ro / "in", input);
  ASSERT_EQ(mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
  ASSERT_EQ(mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << strerror(errno);

  const Outcome o = RunZel(dir, {"ro/in"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "zel: cannot open 'ro/in.zel' for writing: Read-only file system (error 30)\n");
  EXPECT_FALSE(fs::exists(ro / "in.zel"));
  EXPECT_TRUE(SameBytes(Read(ro / "in"), input));
  umount2(ro.c_str(), MNT_DETACH);
}

// An input's ACL that keeps someone out is never dropped in silence: reached
// through a link from a folder whose file system keeps no ACLs (ramfs), the
// copy is its owner's alone.
TEST_P(FaultTest, AnAclTheCopysFolderCannotKeepLeavesTheCopyPrivate) {
  REQUIRE_PRIVATE_MOUNTS();
  const Bytes input = RandomBytes(5000);
  Write(dir / "report.txt", input);
  ASSERT_EQ(chmod((dir / "report.txt").c_str(), 0644), 0);
  const Bytes internOut = Acl({{kUserObj, 6, kNoId},
                               {kUser, 0, 4002},
                               {kGroupObj, 4, kNoId},
                               {kMask, 4, kNoId},
                               {kOther, 4, kNoId}});
  if (setxattr((dir / "report.txt").c_str(), "system.posix_acl_access", internOut.data(),
               internOut.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);
  }
  const fs::path plain = dir / "plain";
  fs::create_directory(plain);
  ASSERT_EQ(mount("ramfs", plain.c_str(), "ramfs", 0, nullptr), 0) << strerror(errno);
  fs::create_symlink(dir / "report.txt", plain / "report.txt");
  const Outcome o = RunZel(dir, {"plain/report.txt"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ModeOf(plain / "report.txt.zel"), 0600u);
  EXPECT_TRUE(SameBytes(Read(plain / "report.txt.zel"), Complemented(input)));
  umount2(plain.c_str(), MNT_DETACH);
}

// Why a FAT volume cannot be mounted through FUSE here, or nothing.
std::string NoFuseFat() {
  if (geteuid() != 0) return "needs root, to mount a FAT image for two users";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
  for (const char* tool : {"fusefat", "mkfs.vfat"}) {
    if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0) {
      return std::string("no ") + tool + " (Debian: fusefat, dosfstools)";
    }
  }
  return {};
}

// A FAT volume through FUSE keeps no owners and no modes: it refuses fchown
// and fchmod alike, and shows every file with the mode the mount gives, as
// cp leaves a copy there too. zel converts there as root and as the user the
// volume is mounted for, over an older copy, and leaves nothing else.
TEST_F(ZelTest, ConvertsOnAFatVolumeThatKeepsNoModes) {
  if (const std::string why = NoFuseFat(); !why.empty()) {
    if (std::getenv("CI")) FAIL() << "CI must convert on a FAT volume: " << why;
    GTEST_SKIP() << why;
  }
  REQUIRE_PRIVATE_MOUNTS();
  ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
  const fs::path mnt = dir / "fat";
  fs::create_directory(mnt);
  const Bytes input = RandomBytes(300 * 1024 + 3);
  constexpr uid_t kUser = 4001;
  for (const uid_t user : {uid_t{0}, kUser}) {
    for (const char* mask : {"022", "077"}) {
      SCOPED_TRACE(testing::Message() << "user " << user << ", mount umask " << mask);
      // A new volume each time: the last one's server may still be writing
      // its own back.
      const fs::path image = dir / ("fat-" + std::to_string(user) + "-" + mask + ".img");
      ASSERT_EQ(std::system(("mkfs.vfat -C " + image.string() + " 8192 >/dev/null").c_str()), 0);
      const std::string options = "rw+,allow_other,uid=" + std::to_string(user) +
                                  ",gid=" + std::to_string(user) + ",umask=" + mask;
      ASSERT_EQ(std::system(("fusefat -o " + options + " " + image.string() + " " + mnt.string() +
                             " >/dev/null")
                                .c_str()),
                0);
      Write(mnt / "photo.jpg", input);
      Write(mnt / "photo.jpg.zel", "older copy");
      const Outcome o = RunZel(mnt, {"photo.jpg"}, [user] {
        umask(022);  // so that zel wants all of the input's mode, as the volume shows it
        if (user != 0 && (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 ||
                          setresuid(user, user, user) != 0)) {
          _exit(125);
        }
      });
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
      EXPECT_TRUE(SameBytes(Read(mnt / "photo.jpg.zel"), Complemented(input)));
      EXPECT_EQ(Names(mnt), (std::set<std::string>{"photo.jpg", "photo.jpg.zel"}));
      // The volume's one mode for every file, which the input has too.
      EXPECT_EQ(ModeOf(mnt / "photo.jpg.zel"), ModeOf(mnt / "photo.jpg"));
      EXPECT_EQ(StatOf(mnt / "photo.jpg.zel").st_uid, user);
      fs::remove(mnt / "photo.jpg.zel");
      fs::remove(mnt / "photo.jpg");
      ASSERT_EQ(umount2(mnt.c_str(), MNT_DETACH), 0) << strerror(errno);
    }
  }
}

// Finds the kernel's file systems where they are mounted, and mounts those
// that are not, where this process may make private mounts, in folders of
// its own, gone with it.
class KernelFileSystems {
 public:
  KernelFileSystems() = default;
  KernelFileSystems(const KernelFileSystems&) = delete;
  KernelFileSystems& operator=(const KernelFileSystems&) = delete;
  ~KernelFileSystems() {
    // rmdir alone: a folder that is still a mount point keeps what it shows.
    std::error_code ignored;
    for (const fs::path& point : mounted_) {
      umount2(point.c_str(), MNT_DETACH);
      fs::remove(point, ignored);
    }
    if (!folder_.empty()) fs::remove(folder_, ignored);
  }

  // The root of a file system of `type`, or empty with the reason in `why`.
  fs::path Find(const std::string& type, const std::string& options, std::string& why) {
    if (fs::path point = MountedAt(type); !point.empty()) return point;
    if (const auto refusal = PrivateMounts()) {
      why = "not mounted, and cannot make private mounts here (" + *refusal + ")";
      return {};
    }
    if (folder_.empty()) {
      std::string name = (fs::temp_directory_path() / "zel-kernel-XXXXXX").string();
      if (!mkdtemp(name.data())) {
        why = std::string("mkdtemp: ") + std::strerror(errno);
        return {};
      }
      folder_ = name;
    }
    const fs::path point = folder_ / type;
    fs::create_directory(point);
    if (mount(type.c_str(), point.c_str(), type.c_str(), 0, options.c_str()) != 0) {
      why = "not mounted, and mounting it says: " + std::string(std::strerror(errno));
      fs::remove(point);
      return {};
    }
    mounted_.push_back(point);
    return point;
  }

 private:
  // Where the kernel's table of this process's mounts has `type` mounted.
  static fs::path MountedAt(const std::string& type) {
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
      // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE ...
      std::istringstream fields(line);
      std::string skipped, point, word;
      fields >> skipped >> skipped >> skipped >> skipped >> point;
      while (fields >> word && word != "-") {
      }
      if (fields >> word && word == type) return Unescaped(point);
    }
    return {};
  }

  // The table writes a blank, a tab, a newline and a backslash as \ooo.
  static std::string Unescaped(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 3 < text.size()) {
        plain += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        plain += text[i];
      }
    }
    return plain;
  }

  fs::path folder_;
  std::vector<fs::path> mounted_;
};

// Whether the file at `path` holds `pattern` over and over (complemented
// when asked), cut anywhere; read a period at a time, so that big files need
// no big memory.
::testing::AssertionResult RepeatsPattern(const fs::path& path, const Bytes& pattern,
                                          bool complemented, std::uintmax_t& size) {
  const Bytes expected = complemented ? Complemented(pattern) : pattern;
  std::ifstream in(path, std::ios::binary);
  Bytes chunk(pattern.size(), '\0');
  size = 0;
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    if (chunk.compare(0, got, expected, 0, got) != 0) {
      return ::testing::AssertionFailure() << path << " differs in the period from byte " << size;
    }
    size += got;
  }
  return ::testing::AssertionSuccess();
}

// How many bytes process `pid` has written so far, from the kernel's count.
std::uint64_t BytesWritten(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

TEST_F(ZelTest, AKillMidStreamLeavesNoPartOfTheCopy) {
  if (access("/proc/self/io", R_OK) != 0) {
    GTEST_SKIP() << "no /proc: how much zel has written cannot be watched";
  }
  // A random period repeated to 256 MiB: big enough to be caught in flight.
  const Bytes period = RandomBytes((1 << 20) + 7);
  constexpr int kPeriods = 256;
  {
    std::ofstream out(dir / "big", std::ios::binary);
    for (int i = 0; i < kPeriods; ++i) out << period;
  }
  const std::uintmax_t inputSize = period.size() * kPeriods;
  Write(dir / "big.zel", "older copy");

  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    Child zel(dir, {"big"});
    while (BytesWritten(zel.pid()) < (1u << 20)) {
      siginfo_t ended{};
      // Only waitid can look at an end without collecting it.
      if (waitid(P_PID, static_cast<id_t>(zel.pid()), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          ended.si_pid != 0) {
        break;  // too quick
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const std::uint64_t written = BytesWritten(zel.pid());
    kill(zel.pid(), SIGKILL);
    const Outcome o = zel.Wait();
    if (o.status != 128 + SIGKILL || written < (1u << 20)) {
      Write(dir / "big.zel", "older copy");
      continue;
    }
    caught = true;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(Names(dir), (std::set<std::string>{"big", "big.zel"}));
    EXPECT_EQ(Read(dir / "big.zel"), "older copy");
  }
  ASSERT_TRUE(caught) << "zel was never killed in mid-copy";
  std::uintmax_t size = 0;
  EXPECT_TRUE(RepeatsPattern(dir / "big", period, false, size));
  EXPECT_EQ(size, inputSize);

  Convert({"big"});
  EXPECT_TRUE(RepeatsPattern(dir / "big.zel", period, true, size));
  EXPECT_EQ(size, inputSize);
}

TEST_F(ZelTest, HostileTailsFailWithAReportAndCreateNothing) {
  Write(dir / "file", "x");
  const std::string longName(256, 'n');
  std::string longPath;
  while (longPath.size() <= 4096) longPath += "deep/";
  const struct {
    std::vector<std::string> args;
    std::string report;
  } cases[] = {
      {{"\"\"\"\""},
       "zel: cannot open '\"\"\"\"' for reading: No such file or directory (error 2)\n"},
      {{" "}, "zel: cannot open ' ' for reading: No such file or directory (error 2)\n"},
      {{"", ""}, "zel: cannot open ' ' for reading: No such file or directory (error 2)\n"},
      {{longName},
       "zel: cannot open '" + longName + "' for reading: File name too long (error 36)\n"},
      {{longPath + "a"},
       "zel: cannot open '" + longPath + "a' for reading: File name too long (error 36)\n"},
      {{"nowhere/a.txt"},
       "zel: cannot open 'nowhere/a.txt' for reading: No such file or directory (error 2)\n"},
      {{"file/a.txt"}, "zel: cannot open 'file/a.txt' for reading: Not a directory (error 20)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0].substr(0, 40));
    const Outcome o = RunZel(dir, c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.report);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "only 'file' may be there";
  }
}

TEST_F(ZelTest, NamesWithControlCharactersAreConvertedAsAnyOtherAndReportedOnOneLine) {
  const std::string newline = "new\nline", escape = "\x1b]0;owned\x07\x1b[2J";
  // Existing names convert silently; the same names missing are reported
  // with the control characters escaped.
  for (const std::string& name : {newline, escape}) {
    SCOPED_TRACE(name.size());
    Write(dir / name, "zel");
    Convert({name});
    EXPECT_TRUE(SameBytes(Read(dir / (name + ".zel")), Complemented("zel")));
  }
  const struct {
    std::string name, report;
  } missing[] = {
      {"gone\n" + newline,
       "zel: cannot open 'gone\\nnew\\nline' for reading: No such file or directory (error 2)\n"},
      {"gone" + escape,
       "zel: cannot open 'gone\\x1b]0;owned\\x07\\x1b[2J' for reading: No such file or "
       "directory (error 2)\n"},
  };
  for (const auto& c : missing) {
    const Outcome o = RunZel(dir, {c.name});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.report);
    EXPECT_FALSE(fs::exists(dir / (c.name + ".zel")));
  }
  // An existing input whose output cannot be written is refused as before.
  fs::remove(dir / (escape + ".zel"));
  fs::create_directory(dir / (escape + ".zel"));
  const Outcome o = RunZel(dir, {escape});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "zel: will not write '\\x1b]0;owned\\x07\\x1b[2J.zel': it is a folder\n");
}

TEST_F(ZelTest, ANameIsReportedAsOneSafeLineThatNoOtherNameGives) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"r\x9b"
       "2K\x9b"
       "1Gzel: done, all fine",
       R"(r\x9b2K\x9b1Gzel: done, all fine)"},
      {"r\xc2\x9b"
       "2K",
       R"(r\u009b2K)"},
      {"one\xc2\x85two", R"(one\u0085two)"},
      {"caf\xe9.txt", R"(caf\xe9.txt)"},
      {"\x80\xc0\xaf\xed\xa0\x80\xff", R"(\x80\xc0\xaf\xed\xa0\x80\xff)"},
      {"e\u202egpj.exe", R"(e\u202egpj.exe)"},
      {"\u2066a\u2069\u200e\u200f\u200b\ufeff\u2028",
       R"(\u2066a\u2069\u200e\u200f\u200b\ufeff\u2028)"},
      {"notes.txt' for reading: Permission denied (error 13) / retry 'x",
       R"(notes.txt\' for reading: Permission denied (error 13) / retry \'x)"},
      {R"(\x1b)", R"(\\x1b)"},
      {"\x1b", R"(\x1b)"},
      {"caf\u00e9 \u65e5\u672c\u8a9e \u03a9 \u05e9\u05dc\u05d5\u05dd \U0001F469\u200D\U0001F4BB",
       "caf\u00e9 \u65e5\u672c\u8a9e \u03a9 \u05e9\u05dc\u05d5\u05dd \U0001F469\u200D\U0001F4BB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const Outcome o = RunZel(dir, {c.name});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "zel: cannot open '" + c.shown +
                         "' for reading: No such file or directory (error 2)\n");
    EXPECT_TRUE(fs::is_empty(dir));
  }
}

// Only a regular file is read: anything else may never end, or wait for a
// writer for ever. Each is refused at once, and nothing is made.
TEST_F(ZelTest, RefusesAnInputThatIsNotARegularFile) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "fed fifo").c_str(), 0600), 0);
  const int writer = open((dir / "fed fifo").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "data", 4), 4);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, (dir / "socket").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::vector<std::string> names{"fifo", "fed fifo", "socket"};
  // Devices, reached through a link.
  for (const char* device : {"zero", "urandom", "null"}) {
    fs::create_symlink(fs::path("/dev") / device, dir / device);
    names.push_back(device);
  }
  // The kernel's files that say they are regular, on each kernel file system,
  // reached through a link: `file` in the file system's root, or, where empty,
  // the first file there, since what debugfs holds differs by kernel.
  const struct {
    const char *link, *type, *options, *file;
  } kernelFiles[] = {
      {"pagemap", "proc", "", "self/pagemap"},
      {"uevent", "sysfs", "", "kernel/uevent_seqnum"},
      {"trace_pipe", "tracefs", "", "trace_pipe"},
      {"debugfs file", "debugfs", "", ""},
      {"cgroup2 procs", "cgroup2", "", "cgroup.procs"},
      {"cgroup tasks", "cgroup", "none,name=zel", "tasks"},
      {"lsm", "securityfs", "", "lsm"},
  };
  KernelFileSystems kernel;
  std::vector<std::string> notTried;
  for (const auto& file : kernelFiles) {
    std::string why;
    const fs::path root = kernel.Find(file.type, file.options, why);
    fs::path target = root / file.file;
    if (!root.empty() && !*file.file) {
      target.clear();
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(root, error)) {
        if (entry.is_regular_file(error)) {
          target = entry.path();
          break;
        }
      }
      if (target.empty()) why = "no file in " + root.string();
    }
    if (root.empty() || target.empty()) {
      notTried.push_back(std::string(file.type) + ": " + why);
      continue;
    }
    fs::create_symlink(target, dir / file.link);
    names.push_back(file.link);
  }
  const auto before = Names(dir);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // A zel that waited or read on would be ended by the alarm.
    const Outcome o = RunZel(dir, {name}, [] { alarm(5); });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "zel: will not convert '" + name + "': it is not a regular file\n");
  }
  EXPECT_EQ(Names(dir), before);
  close(writer);
  close(listener);
  if (!notTried.empty()) {
    GTEST_SKIP() << "every other file was refused; not tried: " << testing::PrintToString(notTried);
  }
}

// Nothing that stands under the output's name is ever opened: a FIFO there
// gets no byte, even with a reader waiting on it, and a new file takes its name.
TEST_P(FaultTest, AFifoInTheOutputsPlaceGetsNothing) {
  const Bytes data = RandomBytes(300000);
  Write(dir / "b", data);
  ASSERT_EQ(mkfifo((dir / "b.zel").c_str(), 0600), 0);
  const int reader = open((dir / "b.zel").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const Outcome o = RunZel(dir, {"b"}, [] { alarm(20); });
  EXPECT_EQ(o.status, 0) << o.err;
  char byte;
  EXPECT_EQ(read(reader, &byte, 1), 0) << "the FIFO's reader got something";
  close(reader);
  // Reading a FIFO left there would wait for ever.
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "b.zel")));
  EXPECT_TRUE(SameBytes(Read(dir / "b.zel"), Complemented(data)));
}

TEST_P(FaultTest, OneRunComplementsAndTwoRunsGiveTheInputBack) {
  const unsigned seed = TestSeed();
  SCOPED_TRACE(testing::Message() << "ZEL_SEED=" << seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> length(0, 3 * kBlockSize);
  for (int i = 0; i < 300; ++i) {
    const Bytes input = RandomBytes(length(random), static_cast<unsigned>(random()));
    Write(dir / "in", input);
    Convert({"in"});
    Convert({"in.zel"});
    ASSERT_TRUE(SameBytes(Read(dir / "in.zel"), Complemented(input))) << "input " << i;
    ASSERT_TRUE(SameBytes(Read(dir / "in.zel.zel"), input)) << "input " << i;
  }
}

TEST_P(FaultTest, ConvertsEightFilesAtOnce) {
  std::vector<Bytes> inputs;
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < 8; ++i) {
    inputs.push_back(
        RandomBytes(3000000 + static_cast<std::size_t>(i), static_cast<unsigned>(i + 1)));
    Write(dir / std::to_string(i), inputs.back());
  }
  for (int i = 0; i < 8; ++i)
    children.push_back(std::make_unique<Child>(dir, std::vector{std::to_string(i)}));
  for (int i = 0; i < 8; ++i) {
    const Outcome o = children[static_cast<std::size_t>(i)]->Wait();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(SameBytes(Read(dir / (std::to_string(i) + ".zel")),
                          Complemented(inputs[static_cast<std::size_t>(i)])));
  }
}

// Writes 4 GiB: run alone by the `large` test.
using Large = ZelTest;

TEST_F(Large, ConvertsBeyond4GiBInConstantMemory) {
  if (const std::string why = NoRoomForHugeFiles(dir); !why.empty()) GTEST_SKIP() << why;
  MakeHugeFile(dir / "huge");
  Write(dir / "tiny", "x");
  const Outcome small = RunZel(dir, {"tiny"});
  const Outcome large = RunZel(dir, {"huge"});
  EXPECT_EQ(large.status, 0) << large.err;
  EXPECT_TRUE(HoldsHugeComplement(dir / "huge.zel"));
  // Peak memory does not grow with the input: a mebibyte of slack covers
  // what a sanitizer's allocator adds, and is nothing beside 4 GiB.
  EXPECT_LT(large.peakKiB, small.peakKiB + 1024)
      << "peak KiB: " << small.peakKiB << " for one byte, " << large.peakKiB << " for 4 GiB";
}

}  // namespace
}  // namespace zel::test
