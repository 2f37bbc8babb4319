// The report's names against any input (libFuzzer). Each input is a name
// twice: as bytes, as POSIX holds it, and as UTF-16 units, two bytes each,
// as Windows holds it. Each shown text is read back as its reader reads it,
// which holds the report to what it promises: one line; no raw control,
// quote or invisible character; the very name given back, so that no two
// names read alike; and, cut to a length, no longer than it and never cut
// inside an escape or a character. A broken promise aborts with what broke.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "hidden.hpp"
#include "report.hpp"

namespace zel {
// A report's names are never translated; only its words would be.
Path Translated(const char* english) { return Path(english); }
}  // namespace zel

namespace {

// A hidden code point may show as itself only where it builds on the
// character shown as itself before it: a joiner, a variation selector or a
// tag character after a character beyond ASCII, and not a repeat of it.
bool MayShowRaw(char32_t c, char32_t previousRaw) {
  const bool builder = c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
                       (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
  return !zel::Hidden(c) || (builder && previousRaw >= 0x80 && previousRaw != c);
}

template <typename Char>
[[noreturn]] void Broken(const char* promise, const std::basic_string<Char>& shown) {
  std::fprintf(stderr, "report_paths: %s, in %zu units:", promise, shown.size());
  for (const Char c : shown) {
    std::fprintf(stderr, " %x", static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(c)));
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

// The value of `digits` hex digits at `at`, or -1 where they are not all
// there in the case given.
long Hex(std::u32string_view text, std::size_t at, std::size_t digits, bool upper) {
  if (at + digits > text.size()) return -1;
  long value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    const char32_t c = text[i];
    if (c >= '0' && c <= '9') {
      value = value * 16 + static_cast<long>(c - '0');
    } else if (c >= (upper ? 'A' : 'a') && c <= (upper ? 'F' : 'f')) {
      value = value * 16 + static_cast<long>(c - (upper ? 'A' : 'a') + 10);
    } else {
      return -1;
    }
  }
  return value;
}

void AppendUtf8(std::string& bytes, char32_t c) {
  if (c < 0x80) {
    bytes += static_cast<char>(c);
  } else if (c < 0x800) {
    bytes += static_cast<char>(0xC0 | c >> 6);
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes += static_cast<char>(0xE0 | c >> 12);
    bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | c >> 18);
    bytes += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The shown bytes as code points, each with the length of its UTF-8 form;
// a shown text that is not well-formed UTF-8 breaks the promise of text.
std::u32string Utf8(const std::string& shown, std::vector<std::size_t>* lengths) {
  std::u32string points;
  for (std::size_t i = 0; i < shown.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(shown[k]); };
    const unsigned char lead = byte(i);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    if (length == 0 || i + length > shown.size()) Broken("a shown text is UTF-8", shown);
    char32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) Broken("a shown text is UTF-8", shown);
      c = c << 6 | (byte(i + k) & 0x3Fu);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      Broken("a shown text is UTF-8", shown);
    }
    points += c;
    lengths->push_back(length);
    i += length;
  }
  return points;
}

// Reads shown bytes back as a shell reads the body of $'...', and holds
// each character shown as itself to the promises.
std::string ReadBack(const std::string& shown) {
  std::vector<std::size_t> lengths;
  const std::u32string points = Utf8(shown, &lengths);
  std::string bytes;
  char32_t previousRaw = 0;  // after an escape, none
  for (std::size_t i = 0, at = 0; i < points.size();) {
    const char32_t c = points[i];
    if (c == '\'') Broken("a quote is never shown raw", shown);
    if (c != '\\') {
      if (!MayShowRaw(c, previousRaw))
        Broken("no control or invisible character is shown raw", shown);
      bytes.append(shown, at, lengths[i]);
      previousRaw = c;
      at += lengths[i++];
      continue;
    }
    previousRaw = 0;
    const char32_t kind = i + 1 < points.size() ? points[i + 1] : 0;
    const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
    const long value = digits ? Hex(points, i + 2, digits, false) : 0;
    if (kind == '\\' || kind == '\'') {
      bytes += static_cast<char>(kind);
    } else if (kind == 'n' || kind == 'r' || kind == 't') {
      bytes += kind == 'n' ? '\n' : kind == 'r' ? '\r' : '\t';
    } else if (kind == 'x' && value >= 0) {
      bytes += static_cast<char>(value);
    } else if ((kind == 'u' && value >= 0) ||
               (kind == 'U' && value > 0xFFFF && value <= 0x10FFFF)) {
      if (value >= 0xD800 && value <= 0xDFFF) Broken("an escape stands for a character", shown);
      AppendUtf8(bytes, static_cast<char32_t>(value));
    } else {
      Broken("every backslash starts a whole escape", shown);
    }
    // An escape is ASCII, a byte a character.
    i += 2 + digits;
    at += 2 + digits;
  }
  return bytes;
}

// Reads shown UTF-16 back: '' for a quote, <U+HHHH> (five or six digits
// beyond U+FFFF) for what is not shown as itself, lone surrogates included.
std::u16string ReadBack(const std::u16string& shown) {
  const std::u32string units(shown.begin(), shown.end());
  std::u16string name;
  char32_t previousRaw = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t c = units[i];
    if (c == '\'') {
      if (i + 1 == units.size() || units[i + 1] != '\'') Broken("a quote is always doubled", shown);
      name += u'\'';
      previousRaw = c;
      ++i;
    } else if (c == '<') {
      const std::size_t end = shown.find(u'>', i);
      const std::size_t digits = end == std::u16string::npos ? 0 : end - i - 3;
      const long value = digits >= 4 && digits <= 6 && units[i + 1] == 'U' && units[i + 2] == '+'
                             ? Hex(units, i + 3, digits, true)
                             : -1;
      if (value < 0 || value > 0x10FFFF) Broken("every '<' starts a whole <U+HHHH>", shown);
      if (value > 0xFFFF) {
        name += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
        name += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
      } else {
        name += static_cast<char16_t>(value);
      }
      previousRaw = 0;
      i = end;
    } else {
      char32_t code = c;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
          units[i + 1] <= 0xDFFF) {
        code = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        name += shown[i++];
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        Broken("no lone surrogate is shown raw", shown);
      }
      if (!MayShowRaw(code, previousRaw))
        Broken("no control or invisible character is shown raw", shown);
      name += shown[i];
      previousRaw = code;
    }
  }
  return name;
}

// The length of the escape or character that `shown` has at `at`, as its
// reader reads it.
std::size_t UnitAt(const std::string& shown, std::size_t at) {
  const auto lead = static_cast<unsigned char>(shown[at]);
  if (lead == '\\') {
    const char kind = shown[at + 1];
    return kind == 'x' ? 4 : kind == 'u' ? 6 : kind == 'U' ? 10 : 2;
  }
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}
std::size_t UnitAt(const std::u16string& shown, std::size_t at) {
  const char16_t c = shown[at];
  if (c == u'<') return shown.find(u'>', at) + 1 - at;
  const bool pair = at + 1 < shown.size() &&
                    ((c == u'\'' && shown[at + 1] == u'\'') || (c >= 0xD800 && c <= 0xDBFF));
  return pair ? 2 : 1;
}

// A shown name cut to each length is no longer than it, and is pieces of the
// shown name joined by ellipses: each piece whole escapes and characters,
// each after the one before, the last to the name's end unless the cut ends
// in an ellipsis. A name may hold an ellipsis of its own, so every choice of
// the cut's ellipses as the joins is tried, each piece found at the first
// place it can stand, which leaves the most room for the pieces after it.
template <typename Char>
void CheckShortened(const std::basic_string<Char>& shown, const std::basic_string<Char>& ellipsis) {
  using String = std::basic_string<Char>;
  std::vector<char> whole(shown.size() + 1, 0);  // where an escape or a character starts
  for (std::size_t at = 0; at < shown.size(); at += UnitAt(shown, at)) whole[at] = 1;
  whole[shown.size()] = 1;
  // Where `piece` can end at the earliest, starting at `from` or after; npos
  // where it cannot.
  const auto earliestEnd = [&](const String& piece, std::size_t from) {
    for (std::size_t at = shown.find(piece, from); at != String::npos;
         at = shown.find(piece, at + 1)) {
      if (whole[at] && whole[at + piece.size()]) return at + piece.size();
    }
    return String::npos;
  };
  // From the box's shortest cut to the line's; below 16 a cut may end up
  // longer than asked, which no report asks for.
  constexpr std::size_t kLengths[] = {16, 17, 20, 27, 40, 64, 120, 1000};
  for (const std::size_t longest : kLengths) {
    const String cut = zel::ShortenedPath(shown, longest);
    if (cut.size() > longest) Broken("a shortened name is no longer than its limit", cut);
    if (shown.size() <= longest) {
      if (cut != shown) Broken("a name within its limit is not shortened", cut);
      continue;
    }
    // starts[i]: where the piece after the i-th join starts in the cut (the
    // 0th join is the cut's start); ends[i]: where the pieces before it end
    // in the shown name at the earliest, npos where they cannot.
    std::vector<std::size_t> starts{0}, joins;
    for (std::size_t at = cut.find(ellipsis); at != String::npos; at = cut.find(ellipsis, at + 1)) {
      joins.push_back(at);
      starts.push_back(at + ellipsis.size());
    }
    std::vector<std::size_t> ends(starts.size(), String::npos);
    ends[0] = 0;
    bool read = false;
    for (std::size_t j = 0; j <= joins.size(); ++j) {
      for (std::size_t i = 0; i < j; ++i) {
        if (ends[i] == String::npos || starts[i] > joins[j - 1]) continue;
        const std::size_t end =
            earliestEnd(cut.substr(starts[i], joins[j - 1] - starts[i]), ends[i]);
        if (end < ends[j]) ends[j] = end;
      }
      // The rest of the cut, after this join, as the last piece.
      const String last = cut.substr(starts[j]);
      const std::size_t at = shown.size() - last.size();
      if (ends[j] != String::npos &&
          (last.empty() ||
           (at >= ends[j] && whole[at] && shown.compare(at, last.size(), last) == 0))) {
        read = true;
      }
    }
    if (!read) Broken("a shortened name is whole escapes and characters, and keeps its end", cut);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string shown = zel::ShownPath(bytes);
  if (ReadBack(shown) != bytes) Broken("a shown name reads back as the very name", shown);
  CheckShortened(shown, std::string("\u2026"));

  // No Windows name holds '<' or '>', which is what keeps <U+HHHH> unique.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (units.back() == u'<' || units.back() == u'>') return -1;
  }
  const std::u16string shownUnits = zel::ShownPath(units);
  if (ReadBack(shownUnits) != units) Broken("a shown name reads back as the very name", shownUnits);
  CheckShortened(shownUnits, std::u16string(u"\u2026"));
  return 0;
}
