// The program's behaviour, seen from outside: the files it leaves, its exit
// status and what it prints.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child_posix.hpp"
#include "files.hpp"
#include "posix_files.hpp"

namespace zel::test {
namespace {

// What is made, kept and refused at the output's name, for both ways of
// making the copy.
class OutputTest : public BothWaysOf<ZelTest> {};
ZEL_BOTH_WAYS(OutputTest);

TEST_P(OutputTest, WritesTheComplementBesideTheInputSilently) {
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

TEST_P(OutputTest, ConvertingTheOutputGivesTheInputBack) {
  const Bytes original = RandomBytes(70000);
  Write(dir / "photo.jpg", original);
  Convert({"photo.jpg"});
  Convert({"photo.jpg.zel"});
  EXPECT_TRUE(SameBytes(Read(dir / "photo.jpg.zel.zel"), original));
}

TEST_P(OutputTest, TakesAllArgumentsAsOnePathQuotesAndAll) {
  fs::create_directories(dir / "other");
  const std::string absolute = (dir / "other" / "abs.txt").string();
  const struct {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"My File.txt"}, "My File.txt"},
      {{"a.txt", "b.txt"}, "a.txt b.txt"},
      {{"--help"}, "--help"},
      {{"-"}, "-"},
      {{"twice.zel"}, "twice.zel"},
      {{absolute}, absolute},
      // The shell has removed its quoting: a double quote left is the name's.
      {{"say \"hi\".txt"}, "say \"hi\".txt"},
      {{"\"quoted\""}, "\"quoted\""},
  };
  Write(dir / "say hi.txt", "other");
  Write(dir / "say hi.txt.zel", "old");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const fs::path input = fs::path(c.input).is_absolute() ? fs::path(c.input) : dir / c.input;
    Write(input, "zel");
    Convert(c.args);
    EXPECT_TRUE(SameBytes(Read(input.string() + ".zel"), Complemented("zel")));
  }
  EXPECT_EQ(Read(dir / "say hi.txt"), "other");
  EXPECT_EQ(Read(dir / "say hi.txt.zel"), "old");
}

// What had the output's name keeps its bytes under its other names: the copy
// is a new file that takes the name, and nothing is written into the old one.
TEST_P(OutputTest, ReplacesAnExistingOutputWithANewFile) {
  for (const std::size_t oldSize : {std::size_t{2}, std::size_t{100000}}) {
    SCOPED_TRACE(oldSize);
    fs::remove_all(dir);
    fs::create_directory(dir);
    Write(dir / "a", "abcd");
    Write(dir / "a.zel", Bytes(oldSize, 'x'));
    fs::create_hard_link(dir / "a.zel", dir / "kept");
    ASSERT_EQ(chmod((dir / "a.zel").c_str(), 0400), 0);
    Convert({"a"});
    EXPECT_TRUE(SameBytes(Read(dir / "a.zel"), Complemented("abcd")));
    EXPECT_TRUE(SameBytes(Read(dir / "kept"), Bytes(oldSize, 'x')));
    EXPECT_EQ(fs::hard_link_count(dir / "a.zel"), 1u);
    EXPECT_EQ(Names(dir), (std::set<std::string>{"a", "a.zel", "kept"}));
  }
}

TEST_P(OutputTest, AFailureIsReportedOnceAndLeavesWhatItPromises) {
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
       "zel: no file was given: start zel with the path of a file, or from a file's context "
       "menu\n",
       [](auto& d) { EXPECT_TRUE(fs::is_empty(d)); }},
      {"only quotes",
       [](auto&) {},
       {"\"\""},
       "zel: cannot open '\"\"' for reading: No such file or directory (error 2)\n",
       [](auto& d) { EXPECT_TRUE(fs::is_empty(d)); }},
      {"directory input",
       [](auto& d) { fs::create_directory(d / "folder"); },
       {"folder"},
       "zel: will not convert 'folder': it is a folder\n",
       [](auto& d) { EXPECT_FALSE(fs::exists(d / "folder.zel")); }},
      {"directory output",
       [&](auto& d) {
         Write(d / "a", input);
         fs::create_directory(d / "a.zel");
       },
       {"a"},
       "zel: will not write 'a.zel': it is a folder\n",
       [](auto& d) { EXPECT_TRUE(fs::is_empty(d / "a.zel")); }},
      {"output is a hard link to the input",
       [&](auto& d) {
         Write(d / "a", input);
         fs::create_hard_link(d / "a", d / "a.zel");
       },
       {"a"},
       "zel: will not write 'a.zel': it is the input file itself\n",
       [](auto& d) { EXPECT_EQ(fs::hard_link_count(d / "a"), 2u); }},
      {"a folder named with its slash",
       [](auto& d) { fs::create_directory(d / "folder"); },
       {"folder/"},
       "zel: will not convert 'folder/': it is a folder\n",
       [](auto& d) { EXPECT_EQ(Names(d), std::set<std::string>{"folder"}); }},
      {"an output name one byte too long",
       [&](auto& d) { Write(d / std::string(252, 'n'), input); },
       {std::string(252, 'n')},
       "zel: cannot open '" + std::string(252, 'n') +
           ".zel' for writing: File name too long (error 36)\n",
       [](auto& d) { EXPECT_EQ(Names(d), std::set<std::string>{std::string(252, 'n')}); }},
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
    for (const std::string& name : Names(dir)) EXPECT_NE(name[0], '.') << "left behind: " << name;
  }
}

// A link in the output's place, made by anyone, is never followed: zel
// refuses before a byte changes, and the link and what it names stay as
// they were.
TEST_P(OutputTest, ALinkInTheOutputsPlaceIsRefusedAndLeftAsItWas) {
  const Bytes input = RandomBytes(1000);
  const fs::path elsewhere = dir / "elsewhere";
  const struct {
    const char* name;
    fs::path target;
    std::function<void()> arrange;
  } cases[] = {
      {"a file", elsewhere / "victim.txt", [&] { Write(elsewhere / "victim.txt", "precious"); }},
      {"a missing file", elsewhere / "autostart" / "x.desktop",
       [&] { fs::create_directories(elsewhere / "autostart"); }},
      {"a folder", elsewhere / "folder", [&] { fs::create_directories(elsewhere / "folder"); }},
      {"the input", dir / "photo.jpg", [] {}},
      {"a device", "/dev/null", [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(elsewhere);
    Write(dir / "photo.jpg", input);
    c.arrange();
    fs::create_symlink(c.target, dir / "photo.jpg.zel");
    const bool targetExisted = fs::exists(c.target);
    const Bytes before = fs::is_regular_file(c.target) ? Read(c.target) : Bytes{};

    const Outcome o = RunZel(dir, {"photo.jpg"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "zel: will not write 'photo.jpg.zel': it is a symbolic link\n");
    EXPECT_EQ(fs::read_symlink(dir / "photo.jpg.zel"), c.target);
    EXPECT_EQ(fs::exists(c.target), targetExisted);
    if (fs::is_regular_file(c.target)) {
      EXPECT_TRUE(SameBytes(Read(c.target), before));
    }
    if (fs::is_directory(c.target)) {
      EXPECT_TRUE(fs::is_empty(c.target));
    }
    EXPECT_TRUE(SameBytes(Read(dir / "photo.jpg"), input));
  }
}

// The copy is as easy to undo as to read, so nobody may read it who may not
// read the input: it takes the input's permission bits under the umask, as a
// new file does, whatever had its name before. A copy that its owner may not
// write is replaced all the same by the next run.
TEST_P(OutputTest, TheOutputIsNeverMoreReadableThanTheInput) {
  const struct {
    mode_t input, umask;
    std::optional<mode_t> existing;
    mode_t output;
  } cases[] = {
      {0600, 022, {}, 0600},    {0640, 022, {}, 0640},   {0644, 022, {}, 0644},
      {0600, 077, {}, 0600},    {0640, 077, {}, 0600},   {0644, 077, {}, 0600},
      {0755, 022, {}, 0755},    {0444, 022, {}, 0444},   {0400, 077, {}, 0400},
      {06755, 022, {}, 0755},   {01644, 022, {}, 0644},  {0600, 022, 0644, 0600},
      {0640, 022, 0666, 0640},  {0644, 022, 0600, 0644}, {0644, 0277, 0400, 0400},
      {0600, 022, 04755, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << "input " << c.input << ", umask " << c.umask
                                      << ", existing " << c.existing.value_or(0));
    fs::remove_all(dir);
    fs::create_directory(dir);
    Write(dir / "s.txt", "secret");
    ASSERT_EQ(chmod((dir / "s.txt").c_str(), c.input), 0);
    if (c.existing) {
      Write(dir / "s.txt.zel", "old copy");
      ASSERT_EQ(chmod((dir / "s.txt.zel").c_str(), *c.existing), 0);
    }
    const mode_t mask = c.umask;
    const Outcome o = RunZel(dir, {"s.txt"}, [mask] { umask(mask); });
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ModeOf(dir / "s.txt.zel"), c.output);
    EXPECT_TRUE(SameBytes(Read(dir / "s.txt.zel"), Complemented("secret")));
    EXPECT_EQ(ModeOf(dir / "s.txt"), c.input);
  }
}

}  // namespace
}  // namespace zel::test
