/*
 * Runs ComplementStream and ComplementBytes against a fake platform and compares the bytes left in
 * "out" with a complement worked out separately here. A test puts files into the fake, sets any
 * limits or failures on them, and only then streams "in" to "out". The fake's files are state
 * shared by the tests, so the fixture resets them before each one, and the tests that loop over
 * cases reset them again on each pass.
 */
#include "complement_stream.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "fake_platform.hpp"
#include "same_bytes.hpp"

namespace zel {
namespace {

using fake::Bytes;
using fake::P;

// Works on its own copy, so the caller still has the original to compare: 0x41 (65) becomes 190,
// which is 0xBE.
Bytes Complemented(Bytes bytes) {
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(255 - b);
  return bytes;
}

// The same seed gives the same bytes on every run and platform, so a failure can be repeated.
Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

class ComplementStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }

  // Streams `in` into `out` through freshly opened files.
  Status Stream() {
    File input = fake::OpenAt(P("in")), output = fake::OpenAt(P("out"));
    return ComplementStream(input, output);
  }
  // Find's result is used unchecked: call this only once "out" exists.
  Bytes Output() { return fake::Find(P("out"))->bytes; }
};

TEST_F(ComplementStreamTest, WritesTheComplementOfEveryByteAndNothingMore) {
  Bytes everyValue(256);
  std::iota(everyValue.begin(), everyValue.end(), 0);
  const struct {
    Bytes in, out;
  } cases[] = {
      {{}, {}},
      {{0x00, 0x41, 0xFF}, {0xFF, 0xBE, 0x00}},
      {{0x7F}, {0x80}},
      {everyValue, Complemented(everyValue)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    fake::Reset();
    fake::Add(P("in"), c.in);
    EXPECT_FALSE(Stream());
    EXPECT_TRUE(SameBytes(Output(), c.out));
  }
}

TEST_F(ComplementStreamTest, CopiesWholeFilesAroundTheBlockSizeThroughShortReadsAndWrites) {
  constexpr std::size_t kUnlimited = SIZE_MAX;
  const std::size_t sizes[] = {1, kBlockSize - 1, kBlockSize, kBlockSize + 1, 3 * kBlockSize + 5};
  // Three bytes a write means many writes for one block; 4093 against 4096 keeps the ends of reads
  // and writes from lining up.
  const std::pair<std::size_t, std::size_t> limits[] = {
      {kUnlimited, kUnlimited}, {1000, kUnlimited}, {kUnlimited, 3}, {4093, 4096}};
  for (const std::size_t size : sizes) {
    for (const auto& [maxRead, maxWrite] : limits) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", reads of at most " << maxRead
                                      << ", writes of at most " << maxWrite);
      fake::Reset();
      const Bytes in = RandomBytes(size, static_cast<unsigned>(size));
      fake::Add(P("in"), in)->maxRead = maxRead;
      fake::Add(P("out"))->maxWrite = maxWrite;
      EXPECT_FALSE(Stream());
      EXPECT_TRUE(SameBytes(Output(), Complemented(in)));
    }
  }
}

// A page-aligned block is what keeps the kernel's copies at full speed on
// every processor; a timing would not show it everywhere, the address does.
TEST_F(ComplementStreamTest, ReadsIntoAndWritesFromThePageAlignedStartOfItsBlock) {
  constexpr std::uintptr_t kPage = 4096;
  fake::Add(P("in"), RandomBytes(3 * kBlockSize + 5, 1));
  EXPECT_FALSE(Stream());
  for (const char* name : {"in", "out"}) {
    SCOPED_TRACE(name);
    const auto& addresses = fake::Find(P(name))->transferAddresses;
    // Three whole blocks and 5 bytes take four writes, but five reads: the last one finds the end
    // of the file. The string_view makes this compare text, not pointers.
    EXPECT_EQ(addresses.size(), name == std::string_view("in") ? 5u : 4u);
    for (const std::uintptr_t address : addresses) EXPECT_EQ(address % kPage, 0u);
  }
  // Each read asks for a whole block: a shorter one would cost a system call
  // more per block and misalign every block after it.
  for (const std::size_t size : fake::Find(P("in"))->readSizes) EXPECT_EQ(size, kBlockSize);
}

TEST_F(ComplementStreamTest, AFailureAtByteKKeepsWhatCameBeforeAndReachesTheCaller) {
  const std::size_t size = 2 * kBlockSize + 10;
  const Bytes in = RandomBytes(size, 7);
  for (const bool failRead : {true, false}) {
    // At k == size a read still fails, since the read that would find the end hits the failure; a
    // write never gets that far.
    for (const std::size_t k :
         {std::size_t{0}, std::size_t{1}, kBlockSize - 1, kBlockSize, kBlockSize + 1, size}) {
      SCOPED_TRACE(testing::Message() << (failRead ? "read" : "write") << " fails at byte " << k);
      fake::Reset();
      auto input = fake::Add(P("in"), in);
      auto output = fake::Add(P("out"));
      auto& failing = failRead ? input : output;
      failing->failAt = k;
      failing->failCode = fake::kNoSpace;

      const Status failure = Stream();
      if (!failRead && k == size) {  // the whole file fitted before the failing byte
        EXPECT_FALSE(failure);
      } else {
        // ASSERT, because the lines below look inside the failure.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->operation, failRead ? Operation::Read : Operation::Write);
        EXPECT_EQ(failure->path, P(failRead ? "in" : "out"));
        EXPECT_EQ(failure->code, fake::kNoSpace);
      }
      // Exactly k bytes must arrive, even when k falls inside a block: at kBlockSize + 1, one
      // block and one byte.
      EXPECT_TRUE(
          SameBytes(Output(), Complemented(Bytes(in.begin(), in.begin() + static_cast<long>(k)))));
    }
  }
}

// 255 - (255 - b) is b. The check halfway keeps a function that does nothing from passing.
TEST(ComplementBytesTest, UndoesItself) {
  const Bytes original = RandomBytes(1000, 1);
  Bytes bytes = original;
  ComplementBytes(bytes);
  EXPECT_EQ(bytes, Complemented(original));
  ComplementBytes(bytes);
  EXPECT_EQ(bytes, original);
}

}  // namespace
}  // namespace zel
