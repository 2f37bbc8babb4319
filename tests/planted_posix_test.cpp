// What others may have put in the way, seen as they would try it: another
// user of a shared folder who plants something under the output's name, keeps
// it open, swaps folders, or hopes to read the copy. These need two users, so
// they run where the suite runs as root and skip elsewhere.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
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

constexpr gid_t kTeam = 4000;
constexpr uid_t kVictim = 4001, kPlanter = 4002;

// Makes the child that runs zel one of the team. A zel that waited on what
// was planted would be ended by the alarm.
std::function<void()> As(uid_t uid) {
  return [uid] {
    alarm(20);
    const gid_t groups[] = {kTeam};
    if (setgroups(1, groups) != 0 || setresgid(kTeam, kTeam, kTeam) != 0 ||
        setresuid(uid, uid, uid) != 0) {
      _exit(125);
    }
  };
}

// The same with other groups: the first is the user's own.
std::function<void()> As(uid_t uid, std::vector<gid_t> groups) {
  return [uid, groups] {
    alarm(20);
    umask(022);
    if (setgroups(groups.size(), groups.data()) != 0 ||
        setresgid(groups[0], groups[0], groups[0]) != 0 || setresuid(uid, uid, uid) != 0) {
      _exit(125);
    }
  };
}

void Own(const fs::path& path, uid_t uid, gid_t gid = kTeam) {
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
}

class PlantedBase : public ZelTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as two other users";
    ZelTest::SetUp();
    // The usual shared project folder: group-writable, setgid, not sticky.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    team = dir / "team";
    fs::create_directory(team);
    Own(team, 0);
    ASSERT_EQ(chmod(team.c_str(), 02770), 0);
    Write(team / "salaries.txt", secret);
    Own(team / "salaries.txt", kVictim);
    ASSERT_EQ(chmod((team / "salaries.txt").c_str(), 0600), 0);
  }

  // The copy is a new regular file of the victim's, as private as the input.
  void ExpectTheVictimsOwnCopy(const fs::path& copy) {
    const struct stat st = StatOf(copy);
    // Reading a FIFO left there would wait for ever.
    ASSERT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_uid, kVictim);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(SameBytes(Read(copy), Complemented(secret)));
  }

  const Bytes secret = RandomBytes(100000);
  fs::path team;
};

// Each case for both ways of making the copy.
class PlantedTest : public BothWaysOf<PlantedBase> {};
ZEL_BOTH_WAYS(PlantedTest);
class SwapTest : public BothWaysOf<ZelTest> {};
ZEL_BOTH_WAYS(SwapTest);

// Whatever stands under the output's name receives no byte, through that
// name or any other; the copy takes the name as a new file.
TEST_P(PlantedTest, NothingPlantedUnderTheOutputsNameReceivesTheCopy) {
  const fs::path planted = team / "salaries.txt.zel";
  const struct {
    const char* name;
    std::function<int()> plant;  // the planter's descriptor, or -1
    std::function<void(int fd)> check;
  } cases[] = {
      {"another user's file, held open by its planter",
       [&] {
         Write(planted, "");
         Own(planted, kPlanter);
         chmod(planted.c_str(), 0622);
         return open(planted.c_str(), O_RDONLY | O_CLOEXEC);
       },
       [](int fd) {
         struct stat st {};
         EXPECT_EQ(fstat(fd, &st), 0);
         EXPECT_EQ(st.st_size, 0);
       }},
      {"a FIFO with a reader",
       [&] {
         mkfifo(planted.c_str(), 0622);
         Own(planted, kPlanter);
         return open(planted.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       },
       [](int fd) {
         char byte;
         EXPECT_LE(read(fd, &byte, 1), 0);
       }},
      {"a hard link to a file outside the run",
       [&] {
         Write(dir / "thesis.tex", "my thesis");
         Own(dir / "thesis.tex", kVictim);
         fs::create_hard_link(dir / "thesis.tex", planted);
         return -1;
       },
       [&](int) { EXPECT_EQ(Read(dir / "thesis.tex"), "my thesis"); }},
      {"a device node",
       [&] {
         mknod(planted.c_str(), S_IFCHR | 0666, makedev(1, 3));
         Own(planted, kPlanter);
         fs::create_hard_link(planted, dir / "device");
         return -1;
       },
       [&](int) { EXPECT_TRUE(S_ISCHR(StatOf(dir / "device").st_mode)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(planted);
    const int fd = c.plant();
    ASSERT_TRUE(fs::exists(fs::symlink_status(planted)));
    const Outcome o = RunZel(team, {"salaries.txt"}, As(kVictim));
    EXPECT_EQ(o.status, 0) << o.err;
    ExpectTheVictimsOwnCopy(planted);
    c.check(fd);
    if (fd >= 0) close(fd);
    EXPECT_EQ(Names(team), (std::set<std::string>{"salaries.txt", "salaries.txt.zel"}));
  }
}

// In a sticky folder only the owner of a file may replace it: zel says so
// before it writes anything, and the other user's file stays as it was.
TEST_P(PlantedTest, AnotherUsersOutputInAStickyFolderIsReportedAndKept) {
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  Write(shared / "memo", secret);
  Own(shared / "memo", kVictim);
  Write(shared / "memo.zel", "planted");
  Own(shared / "memo.zel", kPlanter);
  const Outcome o = RunZel(dir, {"shared/memo"}, As(kVictim));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "zel: cannot save 'shared/memo.zel': Operation not permitted (error 1)\n");
  EXPECT_EQ(Read(shared / "memo.zel"), "planted");
  EXPECT_EQ(StatOf(shared / "memo.zel").st_uid, kPlanter);
  EXPECT_EQ(Names(shared), (std::set<std::string>{"memo", "memo.zel"}));

  // Root may replace anyone's file there, and gives the copy the input's owner.
  ASSERT_EQ(chmod((shared / "memo").c_str(), 0600), 0);
  Convert({"shared/memo"});
  ExpectTheVictimsOwnCopy(shared / "memo.zel");
  EXPECT_EQ(Names(shared), (std::set<std::string>{"memo", "memo.zel"}));
}

// A file straight in the root folder, whose folder part is "/".
TEST_P(PlantedTest, ConvertsAFileInTheRootFolder) {
  if (std::string(ZEL_EMULATOR).find(" -L ") != std::string::npos) {
    GTEST_SKIP() << "the emulator's own root stands in for / (" ZEL_EMULATOR ")";
  }
  const fs::path input = "/zel-e2e-" + std::to_string(getpid());
  Write(input, secret);
  const Outcome o = RunZel(dir, {input.string()});
  const Bytes copy = Read(input.string() + ".zel");
  fs::remove(input);
  fs::remove(input.string() + ".zel");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(SameBytes(copy, Complemented(secret)));
}

// A drop box: a folder its user may write and enter but not list. Both
// names are reached from it all the same.
TEST_P(PlantedTest, ConvertsInAFolderThatMayNotBeListed) {
  const fs::path box = dir / "box";
  fs::create_directory(box);
  Write(box / "memo", secret);
  Own(box / "memo", kVictim);
  Own(box, kVictim);
  ASSERT_EQ(chmod(box.c_str(), 0300), 0);
  const Outcome o = RunZel(dir, {"box/memo"}, As(kVictim));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(SameBytes(Read(box / "memo.zel"), Complemented(secret)));
}

// Root converting a user's file gives that user a copy they can read.
TEST_P(PlantedTest, RootsCopyOfAUsersFileBelongsToThatUser) {
  ASSERT_EQ(chown((team / "salaries.txt").c_str(), kVictim, 4100), 0);
  ASSERT_EQ(chmod((team / "salaries.txt").c_str(), 0640), 0);
  const Outcome o = RunZel(team, {"salaries.txt"});
  EXPECT_EQ(o.status, 0) << o.err;
  const struct stat st = StatOf(team / "salaries.txt.zel");
  EXPECT_EQ(st.st_uid, kVictim);
  EXPECT_EQ(st.st_gid, 4100u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

std::optional<Bytes> XattrOf(const fs::path& path, const char* name) {
  char value[1024];
  const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
  if (size < 0) return std::nullopt;
  return Bytes(value, static_cast<std::size_t>(size));
}

// The copy carries the input's access ACL, neither more nor less: an entry
// for another user is kept as it is, and what a folder's default ACL would
// give a new file is not added.
TEST_P(PlantedTest, TheCopyCarriesTheInputsAccessAclAndNothingMore) {
  const Bytes named = Acl({{kUserObj, 6, kNoId},
                           {kUser, 4, kPlanter},
                           {kGroupObj, 0, kNoId},
                           {kMask, 4, kNoId},
                           {kOther, 0, kNoId}});
  const fs::path input = team / "salaries.txt";
  if (setxattr(input.c_str(), "system.posix_acl_access", named.data(), named.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);
  }
  Convert({"team/salaries.txt"});
  EXPECT_EQ(XattrOf(team / "salaries.txt.zel", "system.posix_acl_access"), named);

  // Longer than zel's first guess at an ACL's size.
  Bytes many = Acl({{kUserObj, 6, kNoId}});
  for (std::uint32_t user = 5000; user < 5040; ++user) many += Acl({{kUser, 4, user}}).substr(4);
  many += Acl({{kGroupObj, 0, kNoId}, {kMask, 4, kNoId}, {kOther, 0, kNoId}}).substr(4);
  ASSERT_EQ(setxattr(input.c_str(), "system.posix_acl_access", many.data(), many.size(), 0), 0);
  Convert({"team/salaries.txt"});
  EXPECT_EQ(XattrOf(team / "salaries.txt.zel", "system.posix_acl_access"), many);

  const fs::path open = dir / "open";
  fs::create_directory(open);
  const Bytes inherited = Acl({{kUserObj, 7, kNoId},
                               {kUser, 6, kPlanter},
                               {kGroupObj, 7, kNoId},
                               {kMask, 7, kNoId},
                               {kOther, 5, kNoId}});
  ASSERT_EQ(
      setxattr(open.c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0), 0);
  Write(open / "memo", secret);
  ASSERT_EQ(removexattr((open / "memo").c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(chmod((open / "memo").c_str(), 0600), 0);
  Convert({"open/memo"});
  EXPECT_EQ(XattrOf(open / "memo.zel", "system.posix_acl_access"), std::nullopt);
  EXPECT_EQ(ModeOf(open / "memo.zel"), 0600u);
}

// Where the copy's owner or owning group is not the input's, the people of
// each class of the copy are not those of the input: no class gets more than
// everyone who may now fall into it had, and an ACL whose owner and group
// entries would name others goes.
TEST_P(PlantedTest, TheCopyGrantsNoOneWhatTheInputDenies) {
  constexpr gid_t kInterns = 4100, kThird = 4200;
  const Bytes internsOut = Acl({{kUserObj, 6, kNoId},
                                {kGroupObj, 4, kNoId},
                                {kGroup, 0, kInterns},
                                {kMask, 4, kNoId},
                                {kOther, 4, kNoId}});
  const Bytes planterOut = Acl({{kUserObj, 6, kNoId},
                                {kUser, 0, kPlanter},
                                {kGroupObj, 4, kNoId},
                                {kMask, 4, kNoId},
                                {kOther, 4, kNoId}});
  const struct {
    const char* name;
    mode_t mode;
    uid_t owner;
    gid_t group;
    const Bytes* acl;
    gid_t folderGroup;  // a setgid folder's, or 0 for a plain folder
    uid_t converter;
    std::vector<gid_t> groups;
    mode_t copy;
  } cases[] = {
      {"others but not the input's group may read; the converter is of neither",
       0604,
       0,
       kInterns,
       nullptr,
       0,
       kVictim,
       {kTeam},
       0600},
      {"an ACL keeps the interns out; the folder gives the copy their group",
       0644,
       0,
       0,
       &internsOut,
       kInterns,
       kVictim,
       {kTeam},
       0600},
      {"everyone may read; the converter is of neither owner nor group",
       0644,
       kPlanter,
       kInterns,
       nullptr,
       0,
       kVictim,
       {kTeam},
       0644},
      {"the group may read; the converter is of it",
       0640,
       kPlanter,
       kTeam,
       nullptr,
       0,
       kVictim,
       {kTeam},
       0640},
      {"the owner's own file, in a setgid folder of a third group",
       0640,
       kVictim,
       kTeam,
       nullptr,
       kThird,
       kVictim,
       {kTeam},
       0640},
      {"the owner's file of a group the owner is not of, in a third group's folder",
       0640,
       kVictim,
       kInterns,
       nullptr,
       kThird,
       kVictim,
       {kTeam},
       0600},
      {"the owner's file with an ACL that keeps the planter out, in a third group's folder",
       0644,
       kVictim,
       kInterns,
       &planterOut,
       kThird,
       kVictim,
       {kTeam},
       0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / "folder";
    fs::remove_all(folder);
    fs::create_directory(folder);
    Own(folder, 0, c.folderGroup);
    ASSERT_EQ(chmod(folder.c_str(), c.folderGroup ? 02777 : 0777), 0);
    Write(folder / "in", secret);
    Own(folder / "in", c.owner, c.group);
    ASSERT_EQ(chmod((folder / "in").c_str(), c.mode), 0);
    if (c.acl && setxattr((folder / "in").c_str(), "system.posix_acl_access", c.acl->data(),
                          c.acl->size(), 0) != 0) {
      GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);
    }
    const Outcome o = RunZel(dir, {"folder/in"}, As(c.converter, c.groups));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ModeOf(folder / "in.zel"), c.copy);
    EXPECT_EQ(XattrOf(folder / "in.zel", "system.posix_acl_access"), std::nullopt);
    EXPECT_TRUE(SameBytes(Read(folder / "in.zel"), Complemented(secret)));
  }
}

// A folder of the path swapped for another while zel runs cannot send the
// copy elsewhere: the input and the copy are reached from one open folder.
TEST_P(SwapTest, ASwappedFolderNeverSendsTheCopyElsewhere) {
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  Write(dir / "a" / "in", Bytes(4096, 'A'));
  Write(dir / "b" / "in", Bytes(4096, 'B'));
  // Each folder is looked at through a descriptor of its own, opened before
  // the flipping starts: a name would meet the flipper too.
  const int folders[] = {open((dir / "a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                         open((dir / "b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  // Stopped and joined however the test ends. It allocates nothing: zel's
  // child is forked while it flips, and would wait forever for a lock of the
  // allocator that the flipper held at that moment.
  const std::string a = (dir / "a").string(), b = (dir / "b").string();
  std::jthread flipper([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }
  });
  const auto readAt = [](int folder, const char* name) {
    Bytes bytes(8192, '\0');
    const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::optional<Bytes>();
    bytes.resize(
        static_cast<std::size_t>(std::max<ssize_t>(0, read(fd, bytes.data(), bytes.size()))));
    close(fd);
    return std::optional<Bytes>(bytes);
  };
  int converted = 0;
  for (int run = 0; run < 300; ++run) {
    const Outcome o = RunZel(dir, {"a/in"});
    ASSERT_EQ(o.status, 0) << o.err;
    for (const int fd : folders) {
      if (const auto copy = readAt(fd, "in.zel")) {
        ++converted;
        ASSERT_TRUE(*copy == Complemented(*readAt(fd, "in")))
            << "run " << run << ": a copy of the other folder's input";
        unlinkat(fd, "in.zel", 0);
      }
    }
  }
  flipper.request_stop();
  for (const int fd : folders) close(fd);
  EXPECT_EQ(converted, 300);
}

// A report that cannot be written, to a pipe nobody reads, still ends the
// run with its status rather than a signal.
TEST_F(ZelTest, AReportIntoAClosedPipeStillEndsWithStatusOne) {
  const Outcome o = RunZel(dir, {"missing"}, [] {
    int ends[2];
    if (pipe(ends) != 0) _exit(125);
    close(ends[0]);
    dup2(ends[1], STDERR_FILENO);
    signal(SIGPIPE, SIG_DFL);
  });
  EXPECT_EQ(o.status, 1);
}

}  // namespace
}  // namespace zel::test
