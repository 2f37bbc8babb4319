// The copy keeps the origin that Windows gave its input, and nothing else of
// the input's streams, through streams kept in memory.
#include "origin.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zel {
namespace {

// Streams held in a map keyed by the whole "file:stream" path, so the input's streams and the
// copy's lie side by side and a test can look at both afterwards.
class FakeStreams : public Streams {
 public:
  std::map<Path, std::string> streams;
  // A code set here wins over what `streams` holds, and a Write that fails this way stores
  // nothing.
  std::map<Path, std::uint32_t> failures;  // by stream, for Read and Write alike
  // Each Read is noted before its outcome is known, so failed and absent ones are listed too.
  std::vector<Path> read;

  std::uint32_t Read(const Path& stream, std::string& bytes) override {
    read.push_back(stream);
    if (const auto failure = failures.find(stream); failure != failures.end()) {
      return failure->second;
    }
    const auto found = streams.find(stream);
    if (found == streams.end()) return kAbsent;
    bytes = found->second;
    return 0;
  }
  std::uint32_t Write(const Path& stream, const std::string& bytes) override {
    if (const auto failure = failures.find(stream); failure != failures.end()) {
      return failure->second;
    }
    // emplace never replaces: a second Write to a stream keeps the first bytes and returns 80.
    if (!streams.emplace(stream, bytes).second) return 80;  // it exists
    return 0;
  }
};

const std::string kDownloaded = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=about:internet\r\n";

TEST(OriginTest, TheZoneIdentifierAloneIsCopiedWhole) {
  FakeStreams fake;
  fake.streams[L"C:\\in\\a.exe:Zone.Identifier"] = kDownloaded;
  fake.streams[L"C:\\in\\a.exe:Secret"] = "not for the copy";
  EXPECT_EQ(CopyOrigin(fake, L"C:\\in\\a.exe", L"C:\\in\\~zel1.tmp", L"a.exe", L"a.exe.zel"),
            std::nullopt);
  // Comparing the whole list shows that Secret was not even read, which the copy's streams alone
  // could not tell.
  EXPECT_EQ(fake.read, std::vector<Path>{L"C:\\in\\a.exe:Zone.Identifier"});
  EXPECT_EQ(fake.streams.at(L"C:\\in\\~zel1.tmp:Zone.Identifier"), kDownloaded);
  EXPECT_EQ(fake.streams.count(L"C:\\in\\~zel1.tmp:Secret"), 0u);
}

TEST(OriginTest, AnInputOfNoOriginOrOnAVolumeWithoutStreamsGivesTheCopyNone) {
  FakeStreams fake;
  // With no stream set, Read returns kAbsent, which must count as success here.
  EXPECT_EQ(CopyOrigin(fake, L"a.exe", L"~zel1.tmp", L"a.exe", L"a.exe.zel"), std::nullopt);
  EXPECT_TRUE(fake.streams.empty());
}

TEST(OriginTest, AFailureNamesTheFileAsTheReportsDo) {
  const struct {
    const char* name;
    Path failing;
    std::uint32_t code;
    // An absent stream is a failure only on the Write side, where kAbsent is reported as code 0.
    Failure failure;
  } cases[] = {
      {"the origin cannot be read",
       L"\\\\?\\C:\\in\\a.exe:Zone.Identifier",
       5,
       {Operation::Read, L"a.exe", 5}},
      {"the copy takes no stream",
       L"C:\\in\\~zel1.tmp:Zone.Identifier",
       112,
       {Operation::Write, L"a.exe.zel", 112}},
      {"the copy's volume keeps no streams",
       L"C:\\in\\~zel1.tmp:Zone.Identifier",
       Streams::kAbsent,
       {Operation::Write, L"a.exe.zel", 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStreams fake;
    // The origin is there in every case, as without it CopyOrigin would have nothing to write and
    // the Write failures would not be reached.
    fake.streams[L"\\\\?\\C:\\in\\a.exe:Zone.Identifier"] = kDownloaded;
    fake.failures[c.failing] = c.code;
    const Status failure =
        CopyOrigin(fake, L"\\\\?\\C:\\in\\a.exe", L"C:\\in\\~zel1.tmp", L"a.exe", L"a.exe.zel");
    // The checks below dereference the result, so an empty one must end the test here.
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->operation, c.failure.operation);
    EXPECT_EQ(failure->path, c.failure.path);
    EXPECT_EQ(failure->code, c.failure.code);
  }
}

}  // namespace
}  // namespace zel
