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

TEST_F(RunConversionTest, ReplacesWhatHadTheOutputsNameWithoutWritingIntoIt) {
  fake::Add(P("a"), {0x10});
  const auto planted = fake::Add(P("a.zel"), Bytes(100, 0x55));
  EXPECT_FALSE(RunConversion(P("a"), Quotes::AreSyntax));
  EXPECT_TRUE(SameBytes(fake::Find(P("a.zel"))->bytes, Bytes{0xEF}));
  EXPECT_NE(fake::Find(P("a.zel")), planted);
  EXPECT_TRUE(SameBytes(planted->bytes, Bytes(100, 0x55)));
}

// The desktop programs follow each copy block by block; one stopped midway
// leaves nothing of it, and an older copy keeps its bytes.
TEST_F(RunConversionTest, ACopyStoppedMidwayLeavesNothingAndOnlyItsCallerKnowsWhy) {
  const Bytes input(3 * kBlockSize + 5, 0x0F);
  fake::Add(P("big"), input);
  fake::Add(P("big.zel"), Bytes{0x01});
  std::vector<std::uint64_t> told;
  const Status stopped = RunConversion(P("big"), Quotes::ArePartOfNames, [&](std::uint64_t copied) {
    told.push_back(copied);
    return told.size() < 2;
  });
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->code, 0u);
  EXPECT_EQ(told, (std::vector<std::uint64_t>{kBlockSize, 2 * kBlockSize}));
  EXPECT_TRUE(SameBytes(fake::Find(P("big.zel"))->bytes, Bytes{0x01}));
  EXPECT_TRUE(SameBytes(fake::Find(P("big"))->bytes, input));

  told.clear();
  EXPECT_FALSE(RunConversion(P("big"), Quotes::ArePartOfNames, [&](std::uint64_t copied) {
    told.push_back(copied);
    return true;
  }));
  EXPECT_EQ(told.back(), input.size());
  EXPECT_EQ(fake::Find(P("big.zel"))->bytes.size(), input.size());
}

TEST_F(RunConversionTest, AnInputThatCannotBeConvertedLeavesNoOutput) {
  fake::Add(P("folder"))->directory = true;
  fake::Add(P("fifo"))->regular = false;
  const struct {
    std::string_view tail;
    Quotes quotes;
    Operation operation;
    std::string_view path;
    std::uint32_t code;
  } cases[] = {
      {"missing.txt", Quotes::AreSyntax, Operation::OpenInput, "missing.txt", fake::kNoEntry},
      {"", Quotes::AreSyntax, Operation::NoFile, "", 0},
      {"", Quotes::ArePartOfNames, Operation::NoFile, "", 0},
      {"\"\"", Quotes::AreSyntax, Operation::NoFile, "", 0},
      {" \" \t\" ", Quotes::AreSyntax, Operation::NoFile, "  \t ", 0},
      // A POSIX name may be a blank.
      {" ", Quotes::ArePartOfNames, Operation::OpenInput, " ", fake::kNoEntry},
      {"folder", Quotes::AreSyntax, Operation::FolderInput, "folder", 0},
      {"fifo", Quotes::ArePartOfNames, Operation::NotRegular, "fifo", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    const Status failure = RunConversion(P(c.tail), c.quotes);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->operation, c.operation);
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

// Whatever fails, what had the output's name keeps it, byte for byte, and
// no part of the copy is left under any name.
TEST_F(RunConversionTest, AFailureChangesNothingAndNamesTheOutput) {
  const Bytes in(10, 0x0F);
  const Bytes old{0xAA, 0xBB};
  const struct {
    const char* name;
    void (*arrange)(fake::FakeFile& there, fake::FakeFile& made);
    Operation operation;
    bool code;
  } cases[] = {
      {"folder there", [](fake::FakeFile& f, fake::FakeFile&) { f.directory = true; },
       Operation::FolderOutput, false},
      {"link there", [](fake::FakeFile& f, fake::FakeFile&) { f.symlink = true; },
       Operation::LinkedOutput, false},
      {"write", [](fake::FakeFile&, fake::FakeFile& m) { m.failAt = 4; }, Operation::Write, true},
      {"close", [](fake::FakeFile&, fake::FakeFile& m) { m.closeFailCode = fake::kIoError; },
       Operation::Close, true},
      {"save", [](fake::FakeFile&, fake::FakeFile&) { fake::saveFailCode = fake::kIoError; },
       Operation::Save, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    fake::Add(P("in"), in);
    const auto there = fake::Add(P("in.zel"), old);
    fake::nextNewFile = std::make_shared<fake::FakeFile>();
    c.arrange(*there, *fake::nextNewFile);
    const Status failure = RunConversion(P("in"), Quotes::AreSyntax);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->operation, c.operation);
    EXPECT_EQ(failure->path, P("in.zel"));
    EXPECT_EQ(failure->code != 0, c.code);
    EXPECT_EQ(fake::Find(P("in.zel")), there);
    EXPECT_TRUE(SameBytes(there->bytes, old));
    EXPECT_TRUE(SameBytes(fake::Find(P("in"))->bytes, in));
  }
}

}  // namespace
}  // namespace zel
