// The rules of the catalogs in po/, each evaluated for the numbers that tell
// its forms apart, as gettext's own evaluation picks them.
#include "plural_rule.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace {

using zel::rules::PluralForm;

TEST(PluralRule, EachCatalogsRulePicksItsForms) {
  struct Case {
    const char* rule;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> formOf;  // n, its form
  };
  const Case cases[] = {
      {"0", {{0, 0}, {1, 0}, {5, 0}}},                 // ja, ko, zh_CN, zh_TW
      {"(n != 1)", {{0, 1}, {1, 0}, {2, 1}, {5, 1}}},  // de, es, it
      {"(n > 1)", {{0, 0}, {1, 0}, {2, 1}, {5, 1}}},   // fr, pt_BR
      // ru
      {"(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2)",
       {{1, 0}, {2, 1}, {5, 2}, {11, 2}, {12, 2}, {21, 0}, {22, 1}, {111, 2}, {1001, 0}}},
      // pl
      {"(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2)",
       {{0, 2}, {1, 0}, {2, 1}, {5, 2}, {12, 2}, {21, 2}, {22, 1}, {112, 2}}},
      // ar
      {"(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5)",
       {{0, 0}, {1, 1}, {2, 2}, {5, 3}, {10, 3}, {11, 4}, {99, 4}, {100, 5}, {102, 5}, {103, 3}}},
      // The operators that no catalog here has, each as C has it.
      {"!(n - 2) + n * 2 / 3 % 4", {{2, 2}, {3, 2}, {6, 0}}},
      {"n<2 ? n>=1 : n<=5 ? 7 : 9", {{0, 0}, {1, 1}, {4, 7}, {6, 9}}},
  };
  for (const Case& c : cases) {
    for (const auto& [n, form] : c.formOf) {
      EXPECT_EQ(PluralForm(c.rule, n), std::optional<std::uint64_t>(form))
          << c.rule << " with n = " << n;
    }
  }
}

TEST(PluralRule, WhatIsNoRuleGivesNone) {
  for (const char* rule :
       {"", "(n != 1", "n != 1)", "n ? 1", "x", "n %", "n / 0", "nplurals=2", "n = 1", "n 1"}) {
    EXPECT_EQ(PluralForm(rule, 3), std::nullopt) << rule;
  }
}

}  // namespace
