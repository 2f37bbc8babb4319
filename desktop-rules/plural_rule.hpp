// Which of a translation's plural forms a number takes: the catalog's own
// rule (the C expression of n after "plural=" in its Plural-Forms header),
// evaluated here for the Windows program, whose string tables carry each
// rule beside the forms, as gettext evaluates it on Linux.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zel::rules {

// The form's index for `n` under `rule`; none where the rule is no such
// expression (n, decimal numbers, ! * / % + - < > <= >= == != && || ?: and
// parentheses, with C's precedence), or divides by zero.
std::optional<std::uint64_t> PluralForm(std::string_view rule, std::uint64_t n);

}  // namespace zel::rules
