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

class RunConversionTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  void TearDown() override { EXPECT_EQ(fake::OpenCount(), 0u) << "a file was left open"; }
};

TEST_F(RunConversionTest, WritesTheComplementBesideTheQuotedInput) {
  fake::Add(P("My File.txt"), {0x00, 0x41, 0xFF});
  EXPECT_FALSE(RunConversion(P("\"My File.txt\""), Quotes::AreSyntax));
  ASSERT_TRUE(fake::Find(P("My File.txt.zel")));
  EXPECT_TRUE(SameBytes(fake::Find(P("My File.txt.zel"))->bytes, (Bytes{0xFF, 0xBE, 0x00})));
  EXPECT_TRUE(SameBytes(fake::Find(P("My File.txt"))->bytes, (Bytes{0x00, 0x41, 0xFF})));
}

TEST_F(RunConversionTest, QuotesArePartOfTheNameWhereTheShellHasRemovedItsOwn) {
  fake::Add(P("say \"hi\".txt"), {0x01});
  fake::Add(P("say hi.txt"), {0x02});
  fake::Add(P("say hi.txt.zel"), {0x03});
  EXPECT_FALSE(RunConversion(P("say \"hi\".txt"), Quotes::ArePartOfNames));
  ASSERT_TRUE(fake::Find(P("say \"hi\".txt.zel")));
  EXPECT_TRUE(SameBytes(fake::Find(P("say \"hi\".txt.zel"))->bytes, Bytes{0xFE}));
  EXPECT_TRUE(SameBytes(fake::Find(P("say hi.txt.zel"))->bytes, Bytes{0x03}));

  const Status failure = RunConversion(P("\"missing\""), Quotes::ArePartOfNames);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->path, P("\"missing\""));
}

TEST_F(RunConversionTest, ConvertingTheOutputGivesTheInputBack) {
  const Bytes original{1, 2, 3, 250};
  fake::Add(P("a"), original);
  EXPECT_FALSE(RunConversion(P("a"), Quotes::AreSyntax));
  EXPECT_FALSE(RunConversion(P("a.zel"), Quotes::AreSyntax));
  EXPECT_TRUE(SameBytes(fake::Find(P("a.zel.zel"))->bytes, original));
}

TEST_F(RunConversionTest, CutsALongerOutputToTheNewContent) {
  fake::Add(P("a"), {0x10});
  fake::Add(P("a.zel"), Bytes(100, 0x55));
  EXPECT_FALSE(RunConversion(P("a"), Quotes::AreSyntax));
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
    const Status failure = RunConversion(P(c.tail), Quotes::AreSyntax);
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
  const Status failure = RunConversion(P("a"), Quotes::AreSyntax);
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
    const Status failure = RunConversion(P("in"), Quotes::AreSyntax);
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
