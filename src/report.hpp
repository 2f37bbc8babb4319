// What zel tells the user when a run fails: one line for standard error and
// the text of a box. The platforms only fetch the system's words for the
// error and show these texts on their outlets.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform.hpp"

// Marks an English message of zel's for the translations' template
// (xgettext --keyword=ZEL_TEXT); the text itself is the message's key.
#define ZEL_TEXT(english) english

namespace zel {

// A path as a report shows it: one line, no character that a terminal takes
// as a control or that changes how the line reads, and never the same text
// for two different paths. Letters of any script and emoji show as themselves.
//
// Not shown as themselves: the controls, the format characters (the
// bidirectional controls among them), the line and paragraph separators,
// every default-ignorable code point and every noncharacter, from a table
// generated from the Unicode data (scripts/hidden-table). The joiners,
// variation selectors and tag characters that scripts and emoji are built
// from show as themselves only right after a character beyond ASCII that
// shows as itself, and not doubled: elsewhere they would only hide.
//
// Bytes (POSIX names) are shown as the body of a shell's $'...' string:
// \\ and \' for the escape character and the closing quote; \n, \r, \t and
// \xHH for the other C0 controls and DEL; \xHH for each byte that is not part
// of well-formed UTF-8; \uHHHH, or \UHHHHHHHH beyond U+FFFF, for the rest.
std::string ShownPath(std::string_view bytes);

// UTF-16 (Windows names), where the backslash separates folders and stays as
// it is: a single quote is doubled, and everything else that is not shown as
// itself, lone surrogates included, appears as <U+HHHH> (five or six digits
// beyond U+FFFF). No Windows name can hold '<' or '>', so no name reads like
// an escape.
std::u16string ShownPath(std::u16string_view units);

// A shown path cut to `longest` characters (of the platform's text) where it
// is longer: its middle goes for an ellipsis (U+2026), and it keeps the
// start of its folders, which says where it is, and its last component, or,
// where that alone is too long, the component's start and its extension.
// An escape or a character is never cut in two.
template <typename Char>
std::basic_string<Char> ShortenedPath(const std::basic_string<Char>& shown, std::size_t longest);

// Whether the user's language is written right to left: its report then
// isolates the path, and a box reads from the right.
bool ReadsRightToLeft();

// The text of a paragraph of its own in the user's language: right to left,
// it starts with a RIGHT-TO-LEFT MARK.
Path Paragraph(const Path& text);

// A message with its placeholders filled in: %s and %u take the values in
// turn, %1$s and %2$u by number; %% is a percent sign. Empty when the message
// asks for a value that there is not, or holds any other '%'.
std::optional<Path> Filled(const Path& message, std::initializer_list<Path> values);

// The user's language's version of one of zel's English messages, filled in;
// the English where the translation does not fit its values.
Path Message(const char* english, std::initializer_list<Path> values);

// A path as ShownPath shows it, shortened to `longest`, in zel's quotes;
// isolated in a language written right to left.
Path Quoted(const Path& path, std::size_t longest = Path::npos);

// The system's words for an error, framed with its number in the user's
// language. `frame` is the platform's English frame, such as "%s (error %u)".
Path Reason(const char* frame, const Path& words, std::uint32_t code);

// The line for standard error, with its newline:
//   zel: cannot open 'PATH' for reading: REASON
// `reason` is the system's account of failure.code, empty when zel itself
// refused to go on; then the line ends after the words.
// Each path is shortened to `longestName` characters, as ShortenedPath does.
Path ReportLine(const Failure& failure, const Path& reason, std::size_t longestName = Path::npos);

// The same report as a box's text: a sentence, then the reason below it.
//   Cannot open 'PATH' for reading.
//
//   REASON
Path BoxText(const Failure& failure, const Path& reason, std::size_t longestName = Path::npos);

}  // namespace zel
