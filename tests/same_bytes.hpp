#pragma once

#include <gtest/gtest.h>

#include <algorithm>

// Compares two byte sequences and, unlike EXPECT_EQ, says where they part
// instead of printing megabytes.
template <class Actual, class Expected>
::testing::AssertionResult SameBytes(const Actual& actual, const Expected& expected) {
  if (std::ranges::equal(actual, expected, [](auto a, auto b) {
        return static_cast<unsigned char>(a) == static_cast<unsigned char>(b);
      })) {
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
