// Starts the built program as a child process, without a shell, in a fresh
// folder, and checks the files it leaves, its exit status and what it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "same_bytes.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;  // raw file contents

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string Drain(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Runs zel with exactly these arguments in `folder`.
Outcome RunZel(const fs::path& folder, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(ZEL_PROGRAM)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t pid;
  const int spawned = posix_spawn(&pid, ZEL_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  Outcome outcome;
  outcome.out = Drain(out[0]);
  outcome.err = Drain(err[0]);
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
  return outcome;
}

Bytes Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

Bytes Complemented(Bytes bytes) {
  for (char& b : bytes) b = static_cast<char>(~b);
  return bytes;
}

Bytes RandomBytes(std::size_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  Bytes bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

class ZelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "zel-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs zel and expects a silent success.
  void Convert(const std::vector<std::string>& args) {
    const Outcome o = RunZel(dir, args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
  }

  fs::path dir;
};

TEST_F(ZelTest, WritesTheComplementBesideTheInputSilently) {
  Bytes everyValue;
  for (int b = 0; b < 256; ++b) everyValue += static_cast<char>(b);
  for (const Bytes& in : {Bytes{}, Bytes("\x00\x41\xFF", 3), Bytes("\x7F"), everyValue,
                          RandomBytes(256 * 1024 + 1), RandomBytes(3 * 1000 * 1000)}) {
    SCOPED_TRACE(in.size());
    Write(dir / "in.bin", in);
    Convert({"in.bin"});
    EXPECT_TRUE(SameBytes(Read(dir / "in.bin.zel"), Complemented(in)));
    EXPECT_TRUE(SameBytes(Read(dir / "in.bin"), in));
  }
}

TEST_F(ZelTest, ConvertingTheOutputGivesTheInputBack) {
  const Bytes original = RandomBytes(70000);
  Write(dir / "photo.jpg", original);
  Convert({"photo.jpg"});
  Convert({"photo.jpg.zel"});
  EXPECT_TRUE(SameBytes(Read(dir / "photo.jpg.zel.zel"), original));
}

TEST_F(ZelTest, TakesAllArgumentsAsOnePathWithoutQuotes) {
  fs::create_directories(dir / "Data");
  fs::create_directories(dir / "other");
  const std::string absolute = (dir / "other" / "abs.txt").string();
  const struct {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"\"My File.txt\""}, "My File.txt"},
      {{"\"Data\"/a.txt"}, "Data/a.txt"},
      {{"a.txt", "b.txt"}, "a.txt b.txt"},
      {{"--help"}, "--help"},
      {{"-"}, "-"},
      {{"twice.zel"}, "twice.zel"},
      {{"\"" + absolute + "\""}, absolute},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const fs::path input = fs::path(c.input).is_absolute() ? fs::path(c.input) : dir / c.input;
    Write(input, "zel");
    Convert(c.args);
    EXPECT_TRUE(SameBytes(Read(input.string() + ".zel"), Complemented("zel")));
  }
}

TEST_F(ZelTest, WritesOverAnExistingOutputAndCutsItToTheNewLength) {
  for (const std::size_t oldSize : {std::size_t{2}, std::size_t{100000}}) {
    SCOPED_TRACE(oldSize);
    Write(dir / "a", "abcd");
    Write(dir / "a.zel", Bytes(oldSize, 'x'));
    Convert({"a"});
    EXPECT_TRUE(SameBytes(Read(dir / "a.zel"), Complemented("abcd")));
  }
}

TEST_F(ZelTest, AFailureIsReportedOnceAndLeavesWhatItPromises) {
  const Bytes input = RandomBytes(5000);
  const struct {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    std::vector<std::string> args;
    std::string report;
    std::function<void(const fs::path&)> check;  // what is left on disk
  } cases[] = {
      {"missing input",
       [](auto&) {},
       {"missing.txt"},
       "zel: cannot open 'missing.txt' for reading: No such file or directory (error 2)\n",
       [](auto& d) { EXPECT_FALSE(fs::exists(d / "missing.txt.zel")); }},
      {"empty tail",
       [](auto&) {},
       {},
       "zel: cannot open '' for reading: No such file or directory (error 2)\n",
       [](auto& d) { EXPECT_TRUE(fs::is_empty(d)); }},
      {"only quotes",
       [](auto&) {},
       {"\"\""},
       "zel: cannot open '' for reading: No such file or directory (error 2)\n",
       [](auto& d) { EXPECT_TRUE(fs::is_empty(d)); }},
      {"directory input",
       [](auto& d) { fs::create_directory(d / "folder"); },
       {"folder"},
       "zel: cannot open 'folder' for reading: Is a directory (error 21)\n",
       [](auto& d) { EXPECT_FALSE(fs::exists(d / "folder.zel")); }},
      {"directory output",
       [&](auto& d) {
         Write(d / "a", input);
         fs::create_directory(d / "a.zel");
       },
       {"a"},
       "zel: cannot open 'a.zel' for writing: Is a directory (error 21)\n",
       [](auto& d) { EXPECT_TRUE(fs::is_empty(d / "a.zel")); }},
      {"output is a symbolic link to the input",
       [&](auto& d) {
         Write(d / "a", input);
         fs::create_symlink("a", d / "a.zel");
       },
       {"a"},
       "zel: will not write 'a.zel': it is the input file itself\n",
       [](auto& d) { EXPECT_TRUE(fs::is_symlink(d / "a.zel")); }},
      {"output is a hard link to the input",
       [&](auto& d) {
         Write(d / "a", input);
         fs::create_hard_link(d / "a", d / "a.zel");
       },
       {"a"},
       "zel: will not write 'a.zel': it is the input file itself\n",
       [](auto& d) { EXPECT_EQ(fs::hard_link_count(d / "a"), 2u); }},
      {"write fails",
       [&](auto& d) {
         Write(d / "a", input);
         fs::create_symlink("/dev/full", d / "a.zel");
       },
       {"a"},
       "zel: cannot write 'a.zel': No space left on device (error 28)\n",
       [](auto& d) { EXPECT_TRUE(fs::is_symlink(d / "a.zel")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directory(dir);
    c.arrange(dir);
    const Outcome o = RunZel(dir, c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.report);
    if (fs::exists(dir / "a")) {
      EXPECT_TRUE(SameBytes(Read(dir / "a"), input));
    }
    c.check(dir);
  }
}

}  // namespace
