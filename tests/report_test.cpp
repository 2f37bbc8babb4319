// How a failure report shows a path, for both kinds of names whatever the
// platform: bytes (POSIX) and UTF-16 (Windows).
#include "report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fake_platform.hpp"

namespace zel {
namespace {

using fake::P;

// The names a reader must see as they are, in several scripts and with the
// joiners, variation selectors, modifiers and tag characters that emoji use.
constexpr std::string_view kPrintable[] = {
    "plain name.txt", "caf\u00e9 cr\u00e8me.txt",
    "\u65e5\u672c\u8a9e \u03a9 \u041f\u0440\u0438\u0432\u0435\u0442.txt",
    "\u0645\u0631\u062d\u0628\u0627 \u05e9\u05dc\u05d5\u05dd",                    // Arabic, Hebrew
    "\u0928\u092e\u0938\u094d\u0924\u0947 \u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35",  // Devanagari,
                                                                                  // Thai
    "\U0001F469\u200D\U0001F4BB \u2764\uFE0F \U0001F44D\U0001F3FD",
    "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",
    "\u0645\u06cc\u200c\u062e\u0648\u0627\u0645 \uFFFD",  // a ZWNJ in Persian
    "/home/user/My Files/a b.txt", "C:\\Data\\a.txt"};

TEST(ShownPathTest, BytesShowAsAShellDollarQuoteBody) {
  for (const std::string_view name : kPrintable) {
    if (name.find('\\') == std::string_view::npos) {
      EXPECT_EQ(ShownPath(name), name);
    }
  }
  const std::pair<std::string_view, std::string_view> cases[] = {
      // C0 and DEL.
      {"new\nline", R"(new\nline)"},
      {"a\rb\tc", R"(a\rb\tc)"},
      {"\x1b[31mred\x1b[0m", R"(\x1b[31mred\x1b[0m)"},
      {"\x01\x1f\x7f", R"(\x01\x1f\x7f)"},
      // C1, as single bytes and encoded.
      {"r\x9b"
       "2K\x9b"
       "1Gzel: done",
       R"(r\x9b2K\x9b1Gzel: done)"},
      {"r\xc2\x9b"
       "2K",
       R"(r\u009b2K)"},
      {"one\xc2\x85two", R"(one\u0085two)"},
      // Bytes that are not UTF-8 text, each shown on its own.
      {"caf\xe9.txt", R"(caf\xe9.txt)"},
      {"\x80", R"(\x80)"},
      {"\xc0\xaf", R"(\xc0\xaf)"},
      {"\xed\xa0\x80", R"(\xed\xa0\x80)"},
      {"\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},
      {"\xff\xfe", R"(\xff\xfe)"},
      {"cut \xe6\x97", R"(cut \xe6\x97)"},
      {"\xe6\x97\xa5\xe6\x97", "\xe6\x97\xa5\\xe6\\x97"},
      // What changes how the line reads.
      {"e\u202egpj.exe", R"(e\u202egpj.exe)"},
      {"\u2066\u2067\u2068\u2069", R"(\u2066\u2067\u2068\u2069)"},
      {"\u200e\u200f\u061c\u202a\u202b\u202c\u202d",
       R"(\u200e\u200f\u061c\u202a\u202b\u202c\u202d)"},
      {"a\u200bb\ufeffc\u00add", R"(a\u200bb\ufeffc\u00add)"},
      {"\u180e\u2060\u2064\ufff9\ufffb", R"(\u180e\u2060\u2064\ufff9\ufffb)"},
      {"line\u2028para\u2029", R"(line\u2028para\u2029)"},
      // The escape character and the closing quote.
      {R"(\x1b)", R"(\\x1b)"},
      {"notes.txt' for reading: Permission denied (error 13) / retry 'x",
       R"(notes.txt\' for reading: Permission denied (error 13) / retry \'x)"},
      {R"(C:\Data\a.txt)", R"(C:\\Data\\a.txt)"},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(ShownPath(path), shown) << shown;
}

TEST(ShownPathTest, Utf16KeepsBackslashesAndShowsTheRestAsCodePoints) {
  for (const std::string_view name : kPrintable) {
    // The same names, as Windows holds them.
    std::u16string units;
    for (std::size_t i = 0; i < name.size();) {
      char32_t c = static_cast<unsigned char>(name[i]);
      const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      c &= extra ? 0x3Fu >> extra : 0x7Fu;
      for (int k = 1; k <= extra; ++k) c = c << 6 | (name[i + k] & 0x3Fu);
      i += 1 + static_cast<std::size_t>(extra);
      if (c >= 0x10000) {
        units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        units += static_cast<char16_t>(c);
      }
    }
    EXPECT_EQ(ShownPath(units), units) << name;
  }
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {u"new\nline", u"new<U+000A>line"},
      {u"\x1b[2J\x7f", u"<U+001B>[2J<U+007F>"},
      {u"one\u0085two\u009b", u"one<U+0085>two<U+009B>"},
      {u"e\u202egpj.exe", u"e<U+202E>gpj.exe"},
      {u"\u2066\u200e\u200b\ufeff\u2028\u00ad",
       u"<U+2066><U+200E><U+200B><U+FEFF><U+2028><U+00AD>"},
      // Lone surrogates and a real U+FFFD: three names, three texts.
      {u"l\xd800m", u"l<U+D800>m"},
      {u"l\xdc00m", u"l<U+DC00>m"},
      {u"l\ufffdm", u"l\ufffdm"},
      {u"end\xd83d", u"end<U+D83D>"},
      {u"Bob's files", u"Bob''s files"},
      {u"notes.txt' for reading / retry 'x", u"notes.txt'' for reading / retry ''x"},
      {u"C:\\u202e\\x1b.txt", u"C:\\u202e\\x1b.txt"},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(ShownPath(path), shown);
}

// Reads a shown text back the way a shell reads the body of $'...'; empty
// when it holds anything that ShownPath never writes.
std::optional<std::string> ReadBack(std::string_view shown) {
  std::string bytes;
  const auto hex = [&](std::size_t at, std::size_t digits) -> std::optional<unsigned> {
    if (at + digits > shown.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      const char c = shown[i];
      if (c >= '0' && c <= '9')
        value = value * 16 + unsigned(c - '0');
      else if (c >= 'a' && c <= 'f')
        value = value * 16 + unsigned(c - 'a' + 10);
      else
        return std::nullopt;
    }
    return value;
  };
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\'') return std::nullopt;  // a bare quote would end the text
    if (shown[i] != '\\') {
      bytes += shown[i];
      continue;
    }
    if (++i == shown.size()) return std::nullopt;
    switch (shown[i]) {
      case '\\':
      case '\'':
        bytes += shown[i];
        break;
      case 'n':
        bytes += '\n';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'x': {
        const auto value = hex(i + 1, 2);
        if (!value) return std::nullopt;
        bytes += static_cast<char>(*value);
        i += 2;
        break;
      }
      case 'u': {
        const auto value = hex(i + 1, 4);
        if (!value) return std::nullopt;
        if (*value < 0x800) {
          bytes += static_cast<char>(0xC0 | *value >> 6);
        } else {
          bytes += static_cast<char>(0xE0 | *value >> 12);
          bytes += static_cast<char>(0x80 | (*value >> 6 & 0x3F));
        }
        bytes += static_cast<char>(0x80 | (*value & 0x3F));
        i += 4;
        break;
      }
      case 'U': {
        const auto value = hex(i + 1, 8);
        if (!value || *value < 0x10000) return std::nullopt;
        bytes += static_cast<char>(0xF0 | *value >> 18);
        bytes += static_cast<char>(0x80 | (*value >> 12 & 0x3F));
        bytes += static_cast<char>(0x80 | (*value >> 6 & 0x3F));
        bytes += static_cast<char>(0x80 | (*value & 0x3F));
        i += 8;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return bytes;
}

bool IsUtf8WithNothingHidden(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The hidden code points have two- and three-byte forms.
    const std::string_view one = text.substr(i, length);
    if (one >= "\xc2\x80" && one <= "\xc2\x9f") return false;
    for (const std::string_view hidden :
         {"\u00ad", "\u061c", "\u180e", "\u200b", "\u200e", "\u200f", "\u2028", "\u2029", "\u202a",
          "\u202b", "\u202c", "\u202d", "\u202e", "\u2060", "\u2061", "\u2062", "\u2063", "\u2064",
          "\u2066", "\u2067", "\u2068", "\u2069", "\ufeff", "\ufff9", "\ufffa", "\ufffb"}) {
      if (one == hidden) return false;
    }
    i += length;
  }
  return true;
}

// The table of what is never seen, generated from the Unicode data, against
// a few code points of each kind it holds, and the neighbours it must not.
TEST(ShownPathTest, EveryInvisibleCharacterShowsAsItsCodePoint) {
  const char32_t hidden[] = {
      0x034F,  0x115F,  0x17B4,  0x180F,  0x206A,  0x206F,   0x3164, 0xFFA0,  // ignorable
      0x1BCA0, 0x1D173, 0xE0001, 0xE0FFF, 0x2065,                             // ignorable
      0x13430, 0x110BD, 0x0600,                                               // format
      0xFFFE,  0xFFFF,  0xFDD0,  0xFDEF,  0x1FFFE, 0x10FFFF,                  // noncharacters
      0x0085,  0x2028,  0x2029,                                               // control, separators
  };
  const char32_t seen[] = {0x034E, 0x17B6, 0x3163, 0xFFFD, 0x1BC9F, 0x1342E, 0xFDCF, 0x1D172};
  const auto utf16 = [](char32_t c) {
    if (c <= 0xFFFF) return std::u16string(1, static_cast<char16_t>(c));
    return std::u16string{static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                          static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
  };
  const auto utf8 = [&](char32_t c) {
    std::string bytes;
    if (c < 0x800) {
      bytes = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c <= 0xFFFF) {
      bytes = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
               static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      bytes = {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
               static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return bytes;
  };
  // Appended, not added: GCC's -O3 warns of an overlap in a + b + c.
  const auto join = [](auto text, const auto&... parts) {
    (text.append(parts), ...);
    return text;
  };
  char hex[16];
  for (const char32_t c : hidden) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << unsigned(c));
    std::snprintf(hex, sizeof hex, c > 0xFFFF ? "%05X" : "%04X", unsigned(c));
    const std::string upper = hex;
    EXPECT_EQ(ShownPath(join(std::u16string(u"a"), utf16(c), u".pdf")),
              join(std::u16string(u"a<U+"), std::u16string(upper.begin(), upper.end()), u">.pdf"));
    std::snprintf(hex, sizeof hex, c > 0xFFFF ? "\\U%08x" : "\\u%04x", unsigned(c));
    EXPECT_EQ(ShownPath(join(std::string("a"), utf8(c), ".pdf")),
              join(std::string("a"), hex, ".pdf"));
  }
  for (const char32_t c : seen) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << unsigned(c));
    const std::u16string units = join(std::u16string(u"a"), utf16(c));
    const std::string bytes = join(std::string("a"), utf8(c));
    EXPECT_EQ(ShownPath(units), units);
    EXPECT_EQ(ShownPath(bytes), bytes);
  }
}

// A joiner, a variation selector or a tag character shows as itself only
// where it builds on the character before it: never before an extension,
// never doubled, never first.
TEST(ShownPathTest, JoinersAndSelectorsShowOnlyWhereTheyBuildSomething) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"report\u200d\u200d.pdf", u"report<U+200D><U+200D>.pdf"},
      {u"\ufe0fx", u"<U+FE0F>x"},
      {u"\u65e5\u200d\u200d", u"\u65e5\u200d<U+200D>"},
      {u"\U0001F3F3\uFE0F\u200D\U0001F308", u"\U0001F3F3\uFE0F\u200D\U0001F308"},
      {u"\u845B\U000E0100", u"\u845B\U000E0100"},
      {u"a\U000E0067.pdf", u"a<U+E0067>.pdf"},
  };
  for (const auto& [name, shown] : cases) {
    EXPECT_EQ(ShownPath(name), shown);
  }
  // "report.pdf" and the same name with invisible characters before its
  // extension are never the same text.
  EXPECT_NE(ShownPath(u"report\u034f\u17b4\u3164\u2065\U0001D173.pdf"), u"report.pdf");
  EXPECT_EQ(ShownPath("report\u200c.pdf"), "report\\u200c.pdf");
}

TEST(ShownPathTest, AnyBytesShowAsOneSafeLineThatGivesThemBack) {
  // Bytes drawn mostly from the troublesome ones: controls, lead and
  // continuation bytes, the escape character and the quote.
  const std::string_view alphabet =
      "a\\'\n\x1b\x7f\x80\x85\x9b\xa0\xad\xbf\xc0\xc2\xd8\xe0\xe2\xed\xef\xf0\xf4\xf8\xff"
      "\x80\x80\x9f\xbb\xbf\x81\xae";
  std::mt19937 random(7);
  for (int n = 0; n < 20000; ++n) {
    std::string path(random() % 12, '\0');
    for (char& c : path) c = alphabet[random() % alphabet.size()];
    const std::string shown = ShownPath(path);
    ASSERT_TRUE(IsUtf8WithNothingHidden(shown)) << shown;
    ASSERT_EQ(ReadBack(shown), path) << shown;
  }
}

TEST(ShownPathTest, AnyUtf16NameShowsAsOneSafeLineThatGivesItBack) {
  const std::u16string_view alphabet =
      u"a\\'\n\x1b\x7f\x85\u00ad\u202e\u2028\ufeff\ufffd\xd800\xdbff\xdc00\xdfff\u200d";
  std::mt19937 random(11);
  for (int n = 0; n < 20000; ++n) {
    std::u16string path(random() % 10, u'\0');
    for (char16_t& c : path) c = alphabet[random() % alphabet.size()];
    const std::u16string shown = ShownPath(path);
    std::u16string back;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const char16_t c = shown[i];
      ASSERT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x202E || c == 0x2028 ||
                   c == 0xFEFF || c == 0xAD)
          << "raw U+" << std::hex << unsigned(c);
      if (c == u'\'') {
        ASSERT_EQ(shown.at(i + 1), u'\'') << "a single quote is always doubled";
        back += c;
        ++i;
      } else if (c == u'<') {
        const std::size_t end = shown.find(u'>', i);
        ASSERT_NE(end, std::u16string::npos);
        ASSERT_GE(end - i, 7u) << "four hex digits at least";
        const auto code =
            static_cast<char32_t>(std::stoul(std::string(&shown[i + 3], &shown[end]), nullptr, 16));
        if (code > 0xFFFF) {
          back += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
          back += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
          back += static_cast<char16_t>(code);
        }
        i = end;
      } else {
        // A surrogate shown as itself is one half of a pair.
        if (c >= 0xD800 && c <= 0xDBFF) {
          ASSERT_TRUE(i + 1 < shown.size() && shown[i + 1] >= 0xDC00 && shown[i + 1] <= 0xDFFF);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
          ASSERT_TRUE(i > 0 && shown[i - 1] >= 0xD800 && shown[i - 1] <= 0xDBFF);
        }
        back += c;
      }
    }
    ASSERT_EQ(back, path);
  }
}

// A shown name cut to a length keeps its ends (its last component's
// extension, or its last quarter), never halves an escape or a character,
// and is never longer than asked.
TEST(ShortenedPathTest, CutsTheMiddleAtWholeEscapesAndKeepsTheEnds) {
  const std::string folders = "/home/ana/" + std::string(300, 'd') + "/";
  const std::string zeroWidth = ShownPath("\u200b");  // \u200b: six characters
  const struct {
    const char* name;
    std::string shown;
    std::size_t longest;
    std::string expected;
  } bytes[] = {
      {"short enough", "/home/ana/a.txt", 15, "/home/ana/a.txt"},
      {"long folders", folders + "photo.jpg", 100, folders.substr(0, 87) + "\u2026/photo.jpg"},
      {"a long last component keeps its start and its extension",
       "/srv/" + std::string(250, 'n') + ".tar.gz", 60,
       "/srv/" + std::string(49, 'n') + "\u2026.gz"},
      {"escapes are whole",
       [&] {
         std::string many;
         for (int i = 0; i < 50; ++i) many += zeroWidth;
         return many + ".pdf";
       }(),
       40, zeroWidth + zeroWidth + zeroWidth + zeroWidth + zeroWidth + "\u2026.pdf"},
      {"characters are whole",
       [] {
         std::string many;
         for (int i = 0; i < 100; ++i) many += "\u65e5";
         return many;
       }(),
       20, "\u65e5\u65e5\u65e5\u65e5\u2026\u65e5"},
  };
  for (const auto& c : bytes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShortenedPath(c.shown, c.longest), c.expected);
    EXPECT_LE(ShortenedPath(c.shown, c.longest).size(), c.longest);
  }
  std::u16string smileys;
  for (int i = 0; i < 100; ++i) smileys += u"\U0001F600";
  std::u16string invisible;
  for (int i = 0; i < 150; ++i) invisible += u"<U+200B>";
  const struct {
    const char* name;
    std::u16string shown;
    std::size_t longest;
    std::u16string expected;
  } units[] = {
      {"surrogate pairs are whole", smileys, 21,
       smileys.substr(0, 14) + u"\u2026" + smileys.substr(0, 4)},
      {"<U+HHHH> is whole", u"C:\\" + invisible + u".pdf", 40,
       u"C:\\" + invisible.substr(0, 32) + u"\u2026.pdf"},
      {"a doubled quote is whole", u"D:\\" + std::u16string(40, u'\'') + u"\\x", 20,
       u"D:\\" + std::u16string(14, u'\'') + u"\u2026\\x"},
  };
  for (const auto& c : units) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShortenedPath(c.shown, c.longest), c.expected);
    EXPECT_LE(ShortenedPath(c.shown, c.longest).size(), c.longest);
  }
  // Names made of escapes of every kind, in folders and not, cut at every
  // length: each piece left between the ellipses is a run of whole escapes
  // of the shown name, after the piece before it; the first is the name's
  // start, and the last, unless the cut ends in an ellipsis, its end.
  for (const std::string& name :
       {std::string("\x01\xff\u200b\U000e0001\\'\n\x7f\xc0") + std::string(40, '\x1b') +
            "\xe2\x80\xae\t\xf0\x9f.\x80",
        "/\x01\x02\x03/" + std::string(30, '\xfe') + "/\x04\u2066\u2069\r\xff\xff\xff\xff"}) {
    const std::string shown = ShownPath(name);
    std::vector<std::string_view> escapes;
    for (std::size_t at = 0; at < shown.size(); at += escapes.back().size()) {
      const char kind = shown[at] == '\\' ? shown.at(at + 1) : '/';  // '/' and '.' as they are
      escapes.push_back(std::string_view(shown).substr(at, kind == '/'   ? 1
                                                           : kind == 'x' ? 4
                                                           : kind == 'u' ? 6
                                                           : kind == 'U' ? 10
                                                                         : 2));
    }
    for (std::size_t longest = 16; longest <= shown.size(); ++longest) {
      const std::string cut = ShortenedPath(shown, longest);
      SCOPED_TRACE(cut);
      EXPECT_LE(cut.size(), longest);
      // starts[e]: the piece may start at escape e; ends[e]: it ends before e.
      std::vector<bool> starts(escapes.size() + 1, false), ends;
      starts[0] = true;
      std::string_view piece;
      for (std::size_t from = 0; from <= cut.size(); from += piece.size() + 3) {
        piece = std::string_view(cut).substr(from, cut.find("\u2026", from) - from);
        ends.assign(escapes.size() + 1, false);
        for (std::size_t first = 0; first <= escapes.size(); ++first) {
          if (!starts[first]) continue;
          std::string_view rest = piece;
          std::size_t e = first;
          for (; e < escapes.size() && rest.rfind(escapes[e], 0) == 0 && !rest.empty(); ++e) {
            rest.remove_prefix(escapes[e].size());
          }
          if (rest.empty()) ends[e] = true;
        }
        ASSERT_TRUE(std::find(ends.begin(), ends.end(), true) != ends.end())
            << "a piece starts or ends inside an escape: " << piece;
        // The next piece starts at or after where this one may end.
        for (std::size_t e = 0; e <= escapes.size(); ++e)
          starts[e] = ends[e] || (e > 0 && starts[e - 1]);
      }
      EXPECT_TRUE(piece.empty() || ends.back()) << "the name's end is kept";
    }
  }
}

TEST(ReportLineTest, KeepsItsWordsAndLayoutAroundTheShownPath) {
  const struct {
    Failure failure;
    std::string_view reason, line, box;
  } cases[] = {
      {{Operation::OpenInput, P("missing.txt"), 2},
       "ENOENT",
       "zel: cannot open 'missing.txt' for reading: ENOENT\n",
       "Cannot open 'missing.txt' for reading.\n\nENOENT"},
      {{Operation::OpenOutput, P("a.zel"), 21},
       "EISDIR",
       "zel: cannot open 'a.zel' for writing: EISDIR\n",
       "Cannot open 'a.zel' for writing.\n\nEISDIR"},
      {{Operation::SameFile, P("a.zel"), 0},
       "",
       "zel: will not write 'a.zel': it is the input file itself\n",
       "Will not write 'a.zel': it is the input file itself."},
      {{Operation::LinkedOutput, P("a.zel"), 0},
       "",
       "zel: will not write 'a.zel': it is a symbolic link\n",
       "Will not write 'a.zel': it is a symbolic link."},
      {{Operation::Read, P("in"), 5},
       "EIO",
       "zel: cannot read 'in': EIO\n",
       "Cannot read 'in'.\n\nEIO"},
      {{Operation::Write, P("in.zel"), 28},
       "ENOSPC",
       "zel: cannot write 'in.zel': ENOSPC\n",
       "Cannot write 'in.zel'.\n\nENOSPC"},
      {{Operation::Close, P("in.zel"), 5},
       "EIO",
       "zel: cannot close 'in.zel': EIO\n",
       "Cannot close 'in.zel'.\n\nEIO"},
      {{Operation::NoFile, P(""), 0},
       "",
       "zel: no file was given: start zel with the path of a file, or from a file's context menu\n",
       "No file was given. Start zel with the path of a file, or from a file's context menu."},
      {{Operation::NotRegular, P("/dev/zero"), 0},
       "",
       "zel: will not convert '/dev/zero': it is not a regular file\n",
       "Will not convert '/dev/zero': it is not a regular file."},
      {{Operation::Save, P("a.zel"), 1},
       "EPERM",
       "zel: cannot save 'a.zel': EPERM\n",
       "Cannot save 'a.zel'.\n\nEPERM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReportLine(c.failure, P(c.reason)), P(c.line));
    EXPECT_EQ(BoxText(c.failure, P(c.reason)), P(c.box));
  }
  // The path in the line is the shown one, on either platform.
  const Path line = ReportLine({Operation::OpenInput, P("a\nb'c"), 2}, P("ENOENT"));
  EXPECT_EQ(line.find(PathChar{'\n'}), line.size() - 1);
  EXPECT_EQ(line.find(P("a\nb")), Path::npos);
  // A limit holds for the name as shown, whose escapes are four or eight
  // times the characters they stand for: both names of a report, in the
  // line and in the box, are cut to it once shown.
  const Failure escapes{Operation::ShortName, P(std::string(200, '\x01') + ".zel"), 0,
                        P("/" + std::string(100, '\x1b'))};
  for (const std::size_t longest : {16u, 40u, 100u}) {
    SCOPED_TRACE(longest);
    for (const Path& text :
         {ReportLine(escapes, P(""), longest), BoxText(escapes, P(""), longest)}) {
      const std::size_t open = text.find(PathChar{'\''});
      const std::size_t close = text.find(PathChar{'\''}, open + 1);
      const std::size_t reopen = text.find(PathChar{'\''}, close + 1);
      const std::size_t reclose = text.find(PathChar{'\''}, reopen + 1);
      ASSERT_NE(reclose, Path::npos) << "two quoted names";
      EXPECT_LE(close - open - 1, longest);
      EXPECT_LE(reclose - reopen - 1, longest);
      EXPECT_NE(text.find(P(sizeof(PathChar) == 1 ? "\\x01" : "<U+0001>")), Path::npos);
      EXPECT_NE(text.find(P(".zel'")), Path::npos) << "the name keeps its end";
    }
  }
}

// A translation places the quoted path where its language wants it; the
// quotes, the escaping and, right to left, the isolation stay zel's.
TEST(ReportLineTest, TranslationsPlaceTheQuotedPathAnywhere) {
  struct Catalog {
    Catalog(std::map<std::string, std::string> entries) { fake::catalog = std::move(entries); }
    ~Catalog() { fake::catalog.clear(); }
  };
  const Failure failure{Operation::OpenInput, P("my %s file"), 2};
  {
    const Catalog catalog({{"cannot open %s for reading", "%s lässt sich nicht lesen"},
                           {"Cannot open %s for reading.", "%s lässt sich nicht lesen."}});
    EXPECT_EQ(ReportLine(failure, P("R")), P("zel: 'my %s file' lässt sich nicht lesen: R\n"));
    EXPECT_EQ(BoxText(failure, P("R")), P("'my %s file' lässt sich nicht lesen.\n\nR"));
  }
  {
    const Catalog catalog({{"default:LTR", "default:RTL"}, {"cannot read %s", "R %s L"}});
    const Path isolated = ReportLine({Operation::Read, P("a/b"), 0}, P(""));
    const Path open = sizeof(PathChar) == 1 ? P("\xE2\x81\xA6") : Path(1, PathChar(0x2066));
    const Path close = sizeof(PathChar) == 1 ? P("\xE2\x81\xA9") : Path(1, PathChar(0x2069));
    const Path mark = sizeof(PathChar) == 1 ? P("\xE2\x80\x8F") : Path(1, PathChar(0x200F));
    EXPECT_EQ(isolated, mark + P("zel: R ") + open + P("'a/b'") + close + P(" L\n"));
  }
  // Without a translation, English.
  EXPECT_EQ(ReportLine(failure, P("R")), P("zel: cannot open 'my %s file' for reading: R\n"));
  // The reason's frame, in either order; the system's words are not read for placeholders.
  EXPECT_EQ(Reason("%s (error %u)", P("a %u b"), 5), P("a %u b (error 5)"));
  EXPECT_EQ(Reason("Error %u: %s", P("Access denied."), 5), P("Error 5: Access denied."));
  const Catalog catalog({{"%s (error %u)", "Fehler %2$u: %1$s"}, {"default:LTR", "default:LTR"}});
  EXPECT_EQ(Reason("%s (error %u)", P("E/A-Fehler"), 5), P("Fehler 5: E/A-Fehler"));
}

// The code points of a report, from UTF-8 (POSIX) or UTF-16 (Windows).
std::u32string CodePoints(const Path& text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<std::make_unsigned_t<PathChar>>(text[i]);
    if constexpr (sizeof(PathChar) == 1) {
      const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      c &= more == 3 ? 0x07u : more == 2 ? 0x0Fu : more == 1 ? 0x1Fu : 0x7Fu;
      for (int k = 0; k < more && i + 1 < text.size(); ++k) {
        c = c << 6 | (static_cast<unsigned char>(text[++i]) & 0x3Fu);
      }
    }
    points += c;
  }
  return points;
}

constexpr std::u32string_view kBidiControls =
    U"\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E"
    U"\u2066\u2067\u2068\u2069";

// The direction that a renderer which follows the first strong character
// (the paragraph rule of the bidirectional algorithm) gives each paragraph
// of `text`: 'R', 'L', or '-' where there is none. What an isolate holds is
// skipped, as that rule skips it. Latin letters and LRM are the strong
// left-to-right characters the reports here hold; RLM, Hebrew and Arabic
// the strong right-to-left ones.
std::string ParagraphDirections(const Path& text) {
  std::string directions;
  char found = 0;
  int isolates = 0;
  for (const char32_t c : CodePoints(text) + U"\n") {
    if (c == U'\n') {
      directions += found ? found : '-';
      found = 0;
      isolates = 0;
    } else if (c >= 0x2066 && c <= 0x2068) {
      ++isolates;
    } else if (c == 0x2069) {
      if (isolates > 0) --isolates;
    } else if (found || isolates > 0) {
      continue;
    } else if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == 0x200E) {
      found = 'L';
    } else if (c == 0x200F || (c >= 0x0590 && c <= 0x08FF)) {
      found = 'R';
    }
  }
  return directions;
}

// Written right to left, every paragraph of a report reads from the right in
// a terminal, a notification or a box that takes its direction from the
// first strong character, even where the translation starts with the name,
// a left-to-right word such as "zel", or the system's words; the name and the
// system's words are isolated. Left to right, a report holds no bidirectional
// control at all.
TEST(ReportLineTest, RightToLeftReportsReadFromTheRightAndLeftToRightOnesHoldNoControls) {
  // Translations in Latin letters, so that only zel's marks can make a
  // paragraph read from the right; UTF-16 builds read the fake catalog's
  // bytes one by one.
  const std::map<std::string, std::string> rtl = {
      {"default:LTR", "default:RTL"},
      {"cannot open %s for reading", "%s unreadable"},
      {"Cannot open %s for reading.", "%s unreadable."},
      {"will not write %s: it is another name of %s", "%2$s named %1$s"},
      {"Will not write %s: it is another name of %s.", "%2$s named %1$s."},
      {"%s (error %u)", "%s (error %u)"},
  };
  const std::map<std::string, std::string> ltr = {
      {"default:LTR", "default:LTR"},
      {"cannot open %s for reading", "%s kann nicht gelesen werden"},
      {"Cannot open %s for reading.", "%s kann nicht gelesen werden."},
  };
  const struct {
    Failure failure;
    const char* words;  // the system's, in English
  } cases[] = {
      {{Operation::OpenInput, P("notes.txt"), 2}, "No such file or directory"},
      {{Operation::OpenInput, P("a/b c"), 13}, "Permission denied"},
      {{Operation::ShortName, P("NOTES~1.ZEL"), 0, P("notes.zel")}, ""},
      {{Operation::Read, P("in"), 5}, "Input/output error"},
      {{Operation::NoFile, P(""), 0}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.failure.path.begin(), c.failure.path.end()));
    fake::catalog = rtl;
    Path reason = c.words[0] ? Reason("%s (error %u)", P(c.words), c.failure.code) : P("");
    Path line = ReportLine(c.failure, reason);
    Path box = BoxText(c.failure, reason);
    EXPECT_EQ(ParagraphDirections(line.substr(0, line.size() - 1)), "R");
    EXPECT_EQ(ParagraphDirections(box), reason.empty() ? "R" : "R-R");
    if (!reason.empty()) {
      // The reason, and the system's words inside it, each in an isolate of
      // its own that takes the direction of its first letter.
      const std::u32string points = CodePoints(line);
      EXPECT_EQ(points.substr(points.size() - 2), U"\u2069\n");
      EXPECT_NE(points.find(U": \u2068\u2068"), std::u32string::npos);
    }
    for (const auto& catalog : {ltr, std::map<std::string, std::string>{}}) {
      fake::catalog = catalog;
      reason = c.words[0] ? Reason("%s (error %u)", P(c.words), c.failure.code) : P("");
      line = ReportLine(c.failure, reason);
      box = BoxText(c.failure, reason);
      EXPECT_EQ(CodePoints(line).find_first_of(kBidiControls), std::u32string::npos);
      EXPECT_EQ(CodePoints(box).find_first_of(kBidiControls), std::u32string::npos);
      EXPECT_EQ(ParagraphDirections(line.substr(0, line.size() - 1)), "L");
    }
  }
  fake::catalog.clear();
}

// Numbered placeholders let a translation put the names in its own order, or
// one twice; a translation that asks for what is not there gives English.
TEST(ReportLineTest, TranslationsMayReorderTheirPlaceholdersAndFallBackWhenMalformed) {
  const Failure failure{Operation::ShortName, P("a.zel"), 0, P("another.zelda")};
  const char* english = "will not write %s: it is another name of %s";
  const struct {
    std::string_view translation, line;
  } cases[] = {
      {"%s then %s", "zel: 'a.zel' then 'another.zelda'\n"},
      {"%2$s before %1$s", "zel: 'another.zelda' before 'a.zel'\n"},
      {"%1$s, %1$s and %2$s", "zel: 'a.zel', 'a.zel' and 'another.zelda'\n"},
      {"100%% %s %s", "zel: 100% 'a.zel' 'another.zelda'\n"},
      {"%s %s %s", "zel: will not write 'a.zel': it is another name of 'another.zelda'\n"},
      {"%3$s", "zel: will not write 'a.zel': it is another name of 'another.zelda'\n"},
      {"%d %s", "zel: will not write 'a.zel': it is another name of 'another.zelda'\n"},
      {"ends in %", "zel: will not write 'a.zel': it is another name of 'another.zelda'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.translation);
    fake::catalog = {{english, std::string(c.translation)}};
    EXPECT_EQ(ReportLine(failure, P("")), P(c.line));
  }
  fake::catalog.clear();
}

}  // namespace
}  // namespace zel
