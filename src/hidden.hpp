// The code points that are never seen, or that change how a line reads:
// controls, format characters, the line and paragraph separators, every
// default-ignorable code point and every noncharacter, from the table that
// scripts/hidden-table generates. The report shows each escaped, and the
// fuzz target holds it to that.
#pragma once

namespace zel {

inline bool Hidden(char32_t c) {
  static constexpr struct {
    char32_t first, last;
  } kHidden[] = {
#include "hidden_table.inc"
  };
  for (const auto& range : kHidden) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

}  // namespace zel
