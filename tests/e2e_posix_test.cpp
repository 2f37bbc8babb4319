// The program's behaviour, seen from outside: the files it leaves, its exit
// status and what it prints.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "child_posix.hpp"
#include "files.hpp"

namespace zel::test {
namespace {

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

TEST_F(ZelTest, TakesAllArgumentsAsOnePathQuotesAndAll) {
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
       "zel: cannot open '\"\"' for reading: No such file or directory (error 2)\n",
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
}  // namespace zel::test
