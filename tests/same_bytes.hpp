#pragma once

#include <gtest/gtest.h>

#include <cstring>

// Compares two byte sequences and, unlike EXPECT_EQ, says where they part
// instead of printing megabytes.
template <class Actual, class Expected>
::testing::AssertionResult SameBytes(const Actual& actual, const Expected& expected) {
  static_assert(sizeof(actual[0]) == 1 && sizeof(expected[0]) == 1);
  if (actual.size() == expected.size() &&
      (actual.empty() || std::memcmp(actual.data(), expected.data(), actual.size()) == 0)) {
    return ::testing::AssertionSuccess();
  }
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() &&
         static_cast<unsigned char>(actual[at]) == static_cast<unsigned char>(expected[at])) {
    ++at;
  }
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, first differing at byte " << at;
}
