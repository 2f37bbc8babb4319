#include "report.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <type_traits>

#include "hidden.hpp"

namespace zel {
namespace {

// The joiners, variation selectors and tag characters that scripts and
// emoji are built from, though they are default-ignorable: each is shown as
// itself where it builds on what stands before it, a character beyond ASCII
// shown as itself, and is not a repeat of that character. Anywhere else,
// as before a name's extension, it would only hide, and is escaped.
bool Builds(char32_t c, char32_t previous, bool previousShown) {
  const bool builder = c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
                       (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
  return builder && previousShown && previous >= 0x80 && previous != c;
}

template <typename Unit>
void AppendHex(std::basic_string<Unit>& text, char32_t value, int digits, bool upper) {
  const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    text += static_cast<Unit>(hex[(value >> shift) & 0xF]);
  }
}

// The length of the well-formed UTF-8 sequence that `bytes` starts with, and
// its code point; 0 where it starts with none (a stray continuation byte, an
// overlong form, an encoded surrogate, a value past U+10FFFF, a cut sequence).
std::size_t Utf8Sequence(std::string_view bytes, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (byte(i) < low || byte(i) > high) return 0;
    low = 0x80;
    high = 0xBF;
    code = code << 6 | (byte(i) & 0x3Fu);
  }
  return length;
}

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The shown path, in the platform's characters.
Path Shown(const Path& path) {
  using Units = std::conditional_t<sizeof(PathChar) == 1, char, char16_t>;
  const std::basic_string<Units> units(path.begin(), path.end());
  const std::basic_string<Units> shown = ShownPath(std::basic_string_view<Units>(units));
  return Path(shown.begin(), shown.end());
}

Path Widen(std::string_view ascii) { return Path(ascii.begin(), ascii.end()); }

// What failed, as a whole sentence for each outlet, with %s where the quoted
// path goes: a translator may put it anywhere, and the quotes stay zel's.
struct Sentences {
  const char* line;  // after "zel: ", before ": REASON"
  const char* box;   // a sentence of its own, above the reason
};

Sentences SentencesFor(Operation operation) {
  // Each note says where its message is read, since the line and the box of
  // one report are two messages that a translator sees far apart.
  switch (operation) {
    case Operation::NoFile:
      return {// TRANSLATORS: terminal line after "zel: ", when zel is started without a
              // file: a clause, no full stop. No placeholder.
              ZEL_TEXT("no file was given: start zel with the path of a file, or from a file's "
                       "context menu"),
              // TRANSLATORS: Windows message box, when zel.exe is started without a file. No
              // placeholder.
              ZEL_TEXT("No file was given. Start zel with the path of a file, or from a file's "
                       "context menu.")};
    case Operation::OpenInput:
      return {// TRANSLATORS: terminal line (and Linux notification) after "zel: ",
              // before ": " and the error's words: a clause, no full stop, under
              // 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("cannot open %s for reading"),
              // TRANSLATORS: Windows message box: a sentence above the error's words,
              // under 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("Cannot open %s for reading.")};
    case Operation::FolderInput:
      return {// TRANSLATORS: terminal line (and Linux notification) after "zel: ",
              // with nothing after it: a clause, no full stop, under 80
              // characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("will not convert %s: it is a folder"),
              // TRANSLATORS: Windows message box: a sentence with nothing below it,
              // under 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("Will not convert %s: it is a folder.")};
    case Operation::NotRegular:
      return {// TRANSLATORS: terminal line (and Linux notification) after "zel: ",
              // with nothing after it: a clause, no full stop, under 80
              // characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("will not convert %s: it is not a regular file"),
              // TRANSLATORS: Windows message box: a sentence with nothing below it,
              // under 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("Will not convert %s: it is not a regular file.")};
    case Operation::OpenOutput:
      return {// TRANSLATORS: terminal line (and Linux notification) after "zel: ",
              // before ": " and the error's words: a clause, no full stop, under
              // 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("cannot open %s for writing"),
              // TRANSLATORS: Windows message box: a sentence above the error's words,
              // under 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("Cannot open %s for writing.")};
    case Operation::SameFile:
      return {// TRANSLATORS: terminal line (and Linux notification) after "zel: ",
              // with nothing after it: a clause, no full stop, under 80
              // characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("will not write %s: it is the input file itself"),
              // TRANSLATORS: Windows message box: a sentence with nothing below it,
              // under 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("Will not write %s: it is the input file itself.")};
    case Operation::LinkedOutput:
      return {// TRANSLATORS: terminal line (and Linux notification) after "zel: ",
              // with nothing after it: a clause, no full stop, under 80
              // characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("will not write %s: it is a symbolic link"),
              // TRANSLATORS: Windows message box: a sentence with nothing below it,
              // under 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("Will not write %s: it is a symbolic link.")};
    case Operation::FolderOutput:
      return {// TRANSLATORS: terminal line (and Linux notification) after "zel: ",
              // with nothing after it: a clause, no full stop, under 80
              // characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("will not write %s: it is a folder"),
              // TRANSLATORS: Windows message box: a sentence with nothing below it,
              // under 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("Will not write %s: it is a folder.")};
    case Operation::ShortName:
      return {// TRANSLATORS: terminal line after "zel: ", Windows only, with nothing after
              // it: a clause, no full stop, under 80 characters besides the names. The first
              // %s is the name zel would write, whose last part is the Windows short (8.3) name
              // of another file: at most 8 characters, a dot and 3 more, such as PHOTOG~1.ZEL.
              // The second %s is that file's own long name. Both are already quoted. Write %1$s
              // and %2$s to put them in another order.
              ZEL_TEXT("will not write %s: it is another name of %s"),
              // TRANSLATORS: Windows message box: a sentence with nothing below it, under 80
              // characters besides the names. The first %s is the name zel would write, whose
              // last part is the Windows short (8.3) name of another file: at most 8 characters,
              // a dot and 3 more, such as PHOTOG~1.ZEL. The second %s is that file's own long
              // name. Both are already quoted. Write %1$s and %2$s to put them in another order.
              ZEL_TEXT("Will not write %s: it is another name of %s.")};
    case Operation::Read:
      return {// TRANSLATORS: terminal line (and Linux notification) after "zel: ",
              // before ": " and the error's words: a clause, no full stop, under
              // 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("cannot read %s"),
              // TRANSLATORS: Windows message box: a sentence above the error's words,
              // under 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("Cannot read %s.")};
    case Operation::Write:
      return {// TRANSLATORS: terminal line (and Linux notification) after "zel: ",
              // before ": " and the error's words: a clause, no full stop, under
              // 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("cannot write %s"),
              // TRANSLATORS: Windows message box: a sentence above the error's words,
              // under 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("Cannot write %s.")};
    case Operation::Close:
      return {// TRANSLATORS: terminal line (and Linux notification) after "zel: ",
              // before ": " and the error's words: a clause, no full stop, under
              // 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("cannot close %s"),
              // TRANSLATORS: Windows message box: a sentence above the error's words,
              // under 80 characters. %s: the file's name, quoted, any length.
              ZEL_TEXT("Cannot close %s.")};
    case Operation::Save:
      return {// TRANSLATORS: terminal line (and Linux notification) after "zel: ",
              // before ": " and the error's words: a clause, no full stop, under
              // 80 characters. %s: the name the finished copy could not take, quoted.
              ZEL_TEXT("cannot save %s"),
              // TRANSLATORS: Windows message box: a sentence above the error's words,
              // under 80 characters. %s: the name the finished copy could not take, quoted.
              ZEL_TEXT("Cannot save %s.")};
    case Operation::SwappedCopy:
      return {// TRANSLATORS: terminal line (and Linux notification) after "zel: ", with
              // nothing after it: a clause, no full stop. Another user of the folder
              // has put a file of theirs in the place of zel's unfinished copy. %s:
              // the name the finished copy would have taken, quoted.
              ZEL_TEXT("cannot save %s: another file took the place of the copy while it was "
                       "written"),
              // TRANSLATORS: Windows message box: a sentence with nothing below it.
              // Another user of the folder has put a file of theirs in the place of
              // zel's unfinished copy. %s: the name the finished copy would have
              // taken, quoted.
              ZEL_TEXT("Cannot save %s: another file took the place of the copy while it was "
                       "written.")};
    case Operation::Replaced:
      return {// TRANSLATORS: terminal line after "zel: ", a clause, Windows only: the copy
              // was saved, but the system gave it the place of another file that had come
              // to answer to the same name. The first %s is the name zel wrote, the second
              // the other file's own name, whose content is now lost; both are already
              // quoted. Write %1$s and %2$s to put them in another order.
              ZEL_TEXT("wrote %s in place of %s, another file that answered to that name"),
              // TRANSLATORS: Windows message box, as the terminal line above. The first %s
              // is the name zel wrote, the second the other file's own name; both are
              // already quoted. Write %1$s and %2$s to put them in another order.
              ZEL_TEXT("Wrote %s in place of %s, another file that answered to that name.")};
    case Operation::NameTooLong:
      return {// TRANSLATORS: terminal line (and Linux notification) after "zel: ": a clause,
              // no full stop, under 80 characters. %s: the name zel would write, quoted,
              // any length; the volume (disk) that holds it takes no name that long.
              ZEL_TEXT("the name %s is too long for this volume"),
              // TRANSLATORS: Windows message box: a sentence, under 80 characters. %s: the
              // name zel would write, quoted, any length.
              ZEL_TEXT("The name %s is too long for this volume.")};
  }
  return {"cannot use %s", "Cannot use %s."};  // no operation comes here
}

// The bidirectional marks that a report written right to left is built with,
// in the platform's characters.
Path Mark(char32_t code) {
  if constexpr (sizeof(PathChar) == 1) {
    const char utf8[] = {static_cast<char>(0xE0 | code >> 12),
                         static_cast<char>(0x80 | (code >> 6 & 0x3F)),
                         static_cast<char>(0x80 | (code & 0x3F))};
    return Path(utf8, utf8 + 3);
  } else {
    return Path(1, static_cast<PathChar>(code));
  }
}
constexpr char32_t kRightToLeftMark = 0x200F;
constexpr char32_t kLeftToRightIsolate = 0x2066;
constexpr char32_t kFirstStrongIsolate = 0x2068;
constexpr char32_t kPopDirectionalIsolate = 0x2069;

// The system's words keep their own direction inside the sentence (English
// words from a library without an Arabic translation, say), and take none of
// the sentence's punctuation with them.
Path WordsIsolated(const Path& words) {
  if (words.empty() || !ReadsRightToLeft()) return words;
  return Mark(kFirstStrongIsolate) + words + Mark(kPopDirectionalIsolate);
}

}  // namespace

// Right to left, a paragraph starts with a RIGHT-TO-LEFT MARK: a terminal, a
// notification or a box that takes the direction from the first strong
// character would otherwise read from the left whenever the translation
// starts with the name or with "zel".
Path Paragraph(const Path& text) {
  return ReadsRightToLeft() ? Mark(kRightToLeftMark) + text : text;
}

// A message with its placeholders filled in: %s and %u take the values in
// turn, and %1$s, %2$u and so on take them by number, so that a translation
// may put them in any order, or one twice; %% is a percent sign. What is
// filled in is never read for placeholders, so a name that holds "%s" stays
// as it is. Empty when the message asks for a value that there is not, or
// holds any other '%'.
std::optional<Path> Filled(const Path& message, std::initializer_list<Path> values) {
  Path text;
  std::size_t next = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] != '%') {
      text += message[i];
      continue;
    }
    if (++i == message.size()) return std::nullopt;
    if (message[i] == '%') {
      text += '%';
      continue;
    }
    std::size_t index = next++;
    if (message[i] >= '1' && message[i] <= '9' && i + 1 < message.size() && message[i + 1] == '$') {
      index = static_cast<std::size_t>(message[i] - '1');
      i += 2;
    }
    if (i == message.size() || (message[i] != 's' && message[i] != 'u')) return std::nullopt;
    if (index >= values.size()) return std::nullopt;
    text += values.begin()[index];
  }
  return text;
}

// The user's language's version of a message, filled in; English where the
// translation does not fit its values, rather than a garbled line.
Path Message(const char* english, std::initializer_list<Path> values) {
  if (std::optional<Path> text = Filled(Translated(english), values)) return *text;
  return Filled(Widen(english), values).value_or(Widen(english));
}

// The path in zel's quotes. In a right-to-left language the quoted path is
// isolated (U+2066 ... U+2069), so that its folders and the sentence's full
// stop read in their own order; the marks are zel's, outside the shown name,
// which shows any such mark of its own escaped.
Path Quoted(const Path& path, std::size_t longest) {
  Path quoted(1, PathChar{'\''});
  quoted += ShortenedPath(Shown(path), longest);
  quoted += PathChar{'\''};
  if (!ReadsRightToLeft()) return quoted;
  Path isolated = Mark(kLeftToRightIsolate);
  isolated += quoted;
  isolated += Mark(kPopDirectionalIsolate);
  return isolated;
}

namespace {

// The translated sentence with the quoted names in place of its %s.
Path Sentence(const char* english, const Failure& failure, std::size_t longest) {
  if (failure.other.empty()) return Message(english, {Quoted(failure.path, longest)});
  return Message(english, {Quoted(failure.path, longest), Quoted(failure.other, longest)});
}

// The length of the shown character or escape that `shown` starts with,
// which a shortened name never cuts in two: \x41, \u200b, \U000e0001, \\ or a whole
// UTF-8 sequence in bytes; <U+200B>, '' or a surrogate pair in UTF-16.
template <typename Char>
std::size_t Unit(std::basic_string_view<Char> shown) {
  std::size_t length = 1;
  if constexpr (sizeof(Char) == 1) {
    const auto lead = static_cast<unsigned char>(shown[0]);
    if (lead == '\\') {
      length = shown.size() < 2  ? 1
               : shown[1] == 'x' ? 4
               : shown[1] == 'u' ? 6
               : shown[1] == 'U' ? 10
                                 : 2;
    } else if (lead >= 0xC0) {
      length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    }
  } else if (shown[0] == Char{'<'}) {
    length = shown.find(Char{'>'}) + 1;  // 0 where there is none
  } else if (shown.size() > 1 && ((shown[0] == Char{'\''} && shown[1] == Char{'\''}) ||
                                  (IsHighSurrogate(shown[0]) && IsLowSurrogate(shown[1])))) {
    length = 2;
  }
  return std::clamp<std::size_t>(length, 1, shown.size());
}

// `shown` with what lies between its first `head` and its last `tail`
// characters put as an ellipsis, the cuts moved inwards to whole units.
template <typename Char>
std::basic_string<Char> Cut(std::basic_string_view<Char> shown, std::size_t head,
                            std::size_t tail) {
  std::size_t headEnd = 0, tailStart = shown.size();
  for (std::size_t at = 0; at < shown.size(); at += Unit(shown.substr(at))) {
    if (at <= head) headEnd = at;
    if (at >= shown.size() - std::min(tail, shown.size()) && tailStart == shown.size()) {
      tailStart = at;
    }
  }
  if (head >= shown.size()) headEnd = shown.size();
  std::basic_string<Char> text(shown.substr(0, headEnd));
  if constexpr (sizeof(Char) == 1) {
    text += "\xE2\x80\xA6";
  } else {
    text += u'\u2026';
  }
  text += shown.substr(std::max(tailStart, headEnd));
  return text;
}

}  // namespace

template <typename Char>
std::basic_string<Char> ShortenedPath(const std::basic_string<Char>& shown, std::size_t longest) {
  using View = std::basic_string_view<Char>;
  if (shown.size() <= longest) return shown;
  constexpr std::size_t kEllipsis = sizeof(Char) == 1 ? 3 : 1;
  const Char separators[] = {Char{'/'}, Char{sizeof(Char) == 1 ? '/' : '\\'}, Char{}};
  const std::size_t split = shown.find_last_of(separators) + 1;  // 0 where there is none
  const View folders = View(shown).substr(0, split), last = View(shown).substr(split);
  // The last component has what the folders leave it, and half at least;
  // cut, it keeps its start and its extension, or without one (or with a
  // longer one) its last quarter.
  const std::size_t forLast = std::max(longest / 2, longest - std::min(folders.size(), longest));
  std::basic_string<Char> end(last);
  if (last.size() > forLast) {
    const std::size_t dot = last.find_last_of(Char{'.'});
    const std::size_t extension = dot != View::npos && dot > 0 && last.size() - dot <= forLast / 4
                                      ? last.size() - dot
                                      : forLast / 4;
    end = Cut(last, forLast - kEllipsis - extension, extension);
  }
  // The folders keep their start, which says where the file is, and the
  // separator before the last component.
  const std::size_t forFolders = longest - std::min(end.size(), longest);
  if (folders.size() <= forFolders) return std::basic_string<Char>(folders) + end;
  if (forFolders <= kEllipsis + 1) return end;
  return Cut(folders, forFolders - kEllipsis - 1, 1) + end;
}
template std::string ShortenedPath(const std::string&, std::size_t);
template std::u16string ShortenedPath(const std::u16string&, std::size_t);
#ifdef _WIN32
template std::wstring ShortenedPath(const std::wstring&, std::size_t);
#endif

std::string ShownPath(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  char32_t previous = 0;
  bool previousShown = false;
  while (!bytes.empty()) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(bytes, code);
    if (length == 0) {
      shown += "\\x";
      AppendHex(shown, static_cast<unsigned char>(bytes[0]), 2, false);
      bytes.remove_prefix(1);
      previousShown = false;
      continue;
    }
    const bool hidden = Hidden(code) && !Builds(code, previous, previousShown);
    previous = code;
    previousShown = !hidden;
    if (code == '\\' || code == '\'') {
      shown += '\\';
      shown += static_cast<char>(code);
    } else if (code == '\n') {
      shown += "\\n";
    } else if (code == '\r') {
      shown += "\\r";
    } else if (code == '\t') {
      shown += "\\t";
    } else if (code < 0x80 && hidden) {
      shown += "\\x";
      AppendHex(shown, code, 2, false);
    } else if (hidden && code > 0xFFFF) {
      shown += "\\U";
      AppendHex(shown, code, 8, false);
    } else if (hidden) {
      shown += "\\u";
      AppendHex(shown, code, 4, false);
    } else {
      shown.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return shown;
}

std::u16string ShownPath(std::u16string_view units) {
  std::u16string shown;
  shown.reserve(units.size());
  char32_t previous = 0;
  bool previousShown = false;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::size_t start = i;
    char32_t code = units[i];
    if (IsHighSurrogate(code) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00u);
    }
    const bool hidden =
        IsSurrogate(code) || (Hidden(code) && !Builds(code, previous, previousShown));
    previous = code;
    previousShown = !hidden;
    if (code == u'\'') {
      shown += u"''";
    } else if (hidden) {
      shown += u"<U+";
      AppendHex(shown, code, code > 0xFFFF ? 5 + (code > 0xFFFFF) : 4, true);
      shown += u'>';
    } else {
      shown.append(units.substr(start, i + 1 - start));
    }
  }
  return shown;
}

bool ReadsRightToLeft() {
  // TRANSLATORS: never shown. Translate as "default:RTL" for a language
  // written right to left, where it makes every report read from the right;
  // else "default:LTR".
  return Translated(ZEL_TEXT("default:LTR")) == Widen("default:RTL");
}

Path Reason(const char* frame, const Path& words, std::uint32_t code) {
  // %1$ and %2$ count in the order of the English frame's placeholders.
  const Path number = Widen(std::to_string(code));
  const std::string_view english(frame);
  if (english.find("%u") < english.find("%s"))
    return Message(frame, {number, WordsIsolated(words)});
  return Message(frame, {WordsIsolated(words), number});
}

// Right to left, the reason is isolated as a whole as well: its frame may be
// translated while the system's words in it are not, and the isolate takes
// its direction from the frame's first letter.
Path ReportLine(const Failure& failure, const Path& reason, std::size_t longestName) {
  Path line = Widen("zel: ") + Sentence(SentencesFor(failure.operation).line, failure, longestName);
  if (!reason.empty()) line += Widen(": ") + WordsIsolated(reason);
  return Paragraph(line) + Widen("\n");
}

// The reason below the sentence is a paragraph of its own, which needs its
// own mark.
Path BoxText(const Failure& failure, const Path& reason, std::size_t longestName) {
  Path text = Paragraph(Sentence(SentencesFor(failure.operation).box, failure, longestName));
  if (!reason.empty()) text += Widen("\n\n") + Paragraph(WordsIsolated(reason));
  return text;
}

}  // namespace zel
