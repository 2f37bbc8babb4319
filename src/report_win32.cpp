// The Windows failure report.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#define _WIN32_WINNT 0x0601  // Windows 7
#include "report_win32.hpp"

#include <windows.h>

#include <string>

#include "report.hpp"

namespace zel {
namespace {

// "Error 2: The system cannot find the file specified.", in the system's own
// words, which FormatMessage gives in the user's language.
std::wstring ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length ? std::wstring(text, length)
                                // TRANSLATORS: Windows: in place of the system's words for
                                // an error that it has none for, after "Error %u: " (terminal
                                // line, message box). A few words.
                                : Translated(ZEL_TEXT("Unknown error"));
  LocalFree(text);
  message.erase(message.find_last_not_of(L" \r\n") + 1);
  // TRANSLATORS: Windows: ends the terminal line after ": ", and stands below
  // the message box's sentence. %u: the error's number; %s: the system's
  // words for it, a sentence. Write %1$u and %2$s to put them in another
  // order. Short.
  return Reason(ZEL_TEXT("Error %u: %s"), message, code);
}

bool WindowStationVisible() {
  USEROBJECTFLAGS flags{};
  const HWINSTA station = GetProcessWindowStation();
  // Where the question cannot be asked, behave as on any desktop.
  if (station == nullptr ||
      !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
    return true;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// Standard error, when the starter gave zel one, so that scripts, tests and
// consoles see the report too.
void WriteToStandardError(const std::wstring& line) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  DWORD mode = 0;
  if (GetConsoleMode(err, &mode)) {
    // A console shows UTF-16 in any script; UTF-8 bytes would appear in its code page.
    WriteConsoleW(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return;
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), size,
                      nullptr, nullptr);
  WriteFile(err, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

void ShowBox(const std::wstring& text) {
  UINT style = MB_OK | MB_ICONERROR | MB_SETFOREGROUND;
  // A language written right to left reads so in the box too.
  if (ReadsRightToLeft()) style |= MB_RTLREADING | MB_RIGHT;
  MessageBoxW(nullptr, text.c_str(), L"zel", style);
}

// A box grows with its longest line, and a name has no blanks to break it
// at: past this many characters it would be wider than a 1024-pixel screen.
constexpr std::size_t kLongestBoxName = 200;

// The start that says where a name is (its drive, share or first folders),
// and its last component whole; the middle is what goes.
std::wstring BoxName(const std::wstring& path) {
  if (path.size() <= kLongestBoxName) return path;
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring last = slash == std::wstring::npos ? path : path.substr(slash);
  // The start keeps room for a \\?\UNC\server\share\ at least.
  constexpr std::size_t kShortestStart = 40;
  std::size_t start = kLongestBoxName > last.size() + kShortestStart
                          ? kLongestBoxName - last.size() - 1
                          : kShortestStart;
  if (start + last.size() >= path.size()) return path;
  // Never half a character.
  if (start > 0 && path[start - 1] >= 0xD800 && path[start - 1] <= 0xDBFF) --start;
  return path.substr(0, start) + L"\u2026" + last;
}

}  // namespace

ReportOutlets SystemOutlets() { return {WindowStationVisible(), WriteToStandardError, ShowBox}; }

void Report(const Failure& failure, const ReportOutlets& outlets) {
  const std::wstring reason = failure.code != 0 ? ErrorText(failure.code) : L"";
  outlets.standardError(ReportLine(failure, reason));
  if (!outlets.visible) return;
  // Standard error keeps whole names: a line can be as long as it needs.
  Failure shortened = failure;
  shortened.path = BoxName(failure.path);
  shortened.other = BoxName(failure.other);
  outlets.box(BoxText(shortened, reason));
}

}  // namespace zel
