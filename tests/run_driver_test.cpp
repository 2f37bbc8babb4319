#include "run_driver.hpp"

#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "same_bytes.hpp"

namespace zel {
namespace {

using fake::Bytes;
using fake::P;

TEST(StripQuotesTest, RemovesEveryDoubleQuoteAndNothingElse) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("C:\Data\My File.txt")", R"(C:\Data\My File.txt)"},
      {R"(C:\"Data"\a.txt)", R"(C:\Data\a.txt)"},
      {"a.txt b.txt", "a.txt b.txt"},
      {"  spaced  ", "  spaced  "},
      {"\"\"\"", ""},
      {"", ""},
      {"it's 'single'", "it's 'single'"},
      {"--help", "--help"},
  };
  for (const auto& [tail, path] : cases) EXPECT_EQ(StripQuotes(P(tail)), P(path)) << tail;
}

TEST(OutputPathForTest, AppendsTheSuffixAfterWhateverThePathEndsWith) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"notes.txt", "notes.txt.zel"},
      {R"(C:\Data\My File.txt)", R"(C:\Data\My File.txt.zel)"},
      {"photo.jpg.zel", "photo.jpg.zel.zel"},
      {"dir/", "dir/.zel"},
      {"", ".zel"},
  };
  for (const auto& [path, output] : cases) EXPECT_EQ(OutputPathFor(P(path)), P(output)) << path;
}

TEST(PrintableTest, EscapesControlCharactersSoThatAReportStaysOneLine) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"new\nline", R"(new\nline)"},
      {"a\rb\tc", R"(a\rb\tc)"},
      {"\x1b[31mred\x1b[0m", R"(\x1b[31mred\x1b[0m)"},
      {"\x01\x1f\x7f", R"(\x01\x1f\x7f)"},
      {R"(C:\Data\a.txt)", R"(C:\Data\a.txt)"},
      {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(Printable(P(path)), P(shown)) << shown;
}

class RunConversionTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  void TearDown() override { EXPECT_EQ(fake::OpenCount(), 0u) << "a file was left open"; }
};

TEST_F(RunConversionTest, WritesTheComplementBesideTheQuotedInput) {
  fake::Add(P("My File.txt"), {0x00, 0x41, 0xFF});
  EXPECT_FALSE(RunConversion(P("\"My File.txt\"")));
  ASSERT_TRUE(fake::Find(P("My File.txt.zel")));
  EXPECT_TRUE(SameBytes(fake::Find(P("My File.txt.zel"))->bytes, (Bytes{0xFF, 0xBE, 0x00})));
  EXPECT_TRUE(SameBytes(fake::Find(P("My File.txt"))->bytes, (Bytes{0x00, 0x41, 0xFF})));
}

TEST_F(RunConversionTest, ConvertingTheOutputGivesTheInputBack) {
  const Bytes original{1, 2, 3, 250};
  fake::Add(P("a"), original);
  EXPECT_FALSE(RunConversion(P("a")));
  EXPECT_FALSE(RunConversion(P("a.zel")));
  EXPECT_TRUE(SameBytes(fake::Find(P("a.zel.zel"))->bytes, original));
}

TEST_F(RunConversionTest, CutsALongerOutputToTheNewContent) {
  fake::Add(P("a"), {0x10});
  fake::Add(P("a.zel"), Bytes(100, 0x55));
  EXPECT_FALSE(RunConversion(P("a")));
  EXPECT_TRUE(SameBytes(fake::Find(P("a.zel"))->bytes, Bytes{0xEF}));
}

TEST_F(RunConversionTest, AnInputThatCannotBeOpenedLeavesNoOutput) {
  fake::Add(P("folder"))->directory = true;
  const struct {
    std::string_view tail, path;
    std::uint32_t code;
  } cases[] = {
      {"missing.txt", "missing.txt", fake::kNoEntry},
      {"", "", fake::kNoEntry},
      {"\"\"", "", fake::kNoEntry},
      {"folder", "folder", fake::kIsDirectory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    const Status failure = RunConversion(P(c.tail));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->operation, Operation::OpenInput);
    EXPECT_EQ(failure->path, P(c.path));
    EXPECT_EQ(failure->code, c.code);
    EXPECT_FALSE(fake::Find(OutputPathFor(P(c.path))));
  }
}

TEST_F(RunConversionTest, RefusesAnOutputThatIsALinkToTheInput) {
  const Bytes original{1, 2, 3};
  fake::Link(P("a.zel"), fake::Add(P("a"), original));
  const Status failure = RunConversion(P("a"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->operation, Operation::SameFile);
  EXPECT_EQ(failure->path, P("a.zel"));
  EXPECT_TRUE(SameBytes(fake::Find(P("a"))->bytes, original));
}

TEST_F(RunConversionTest, ReportsFailuresOfTheOutputWithItsPath) {
  const Bytes in(10, 0x0F);
  const struct {
    const char* name;
    void (*arrange)(fake::FakeFile&);
    Operation operation;
    Bytes left;
  } cases[] = {
      {"directory", [](fake::FakeFile& f) { f.directory = true; }, Operation::OpenOutput, {}},
      {"write", [](fake::FakeFile& f) { f.failAt = 4; }, Operation::Write, Bytes(4, 0xF0)},
      {"close", [](fake::FakeFile& f) { f.closeFailCode = fake::kIoError; }, Operation::Close,
       Bytes(10, 0xF0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    fake::Add(P("in"), in);
    c.arrange(*fake::Add(P("in.zel")));
    const Status failure = RunConversion(P("in"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->operation, c.operation);
    EXPECT_EQ(failure->path, P("in.zel"));
    EXPECT_NE(failure->code, 0u);
    EXPECT_TRUE(SameBytes(fake::Find(P("in.zel"))->bytes, c.left));
    EXPECT_TRUE(SameBytes(fake::Find(P("in"))->bytes, in));
  }
}

}  // namespace
}  // namespace zel
