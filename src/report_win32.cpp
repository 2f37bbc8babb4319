// The Windows failure report.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#define _WIN32_WINNT 0x0601  // Windows 7
#include "report_win32.hpp"

#include <windows.h>

#include <algorithm>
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

// The line as bytes, and where they go: kept apart from the caller's frame,
// since a write that never returns keeps them for as long as zel runs.
struct PendingLine {
  HANDLE to;
  std::string utf8;
};

DWORD WINAPI WriteLine(void* parameter) {
  const auto* line = static_cast<const PendingLine*>(parameter);
  DWORD written = 0;
  WriteFile(line->to, line->utf8.data(), static_cast<DWORD>(line->utf8.size()), &written, nullptr);
  delete line;
  return 0;
}

void ShowBox(const std::wstring& text) {
  UINT style = MB_OK | MB_ICONERROR | MB_SETFOREGROUND;
  // A language written right to left reads so in the box too.
  if (ReadsRightToLeft()) style |= MB_RTLREADING | MB_RIGHT;
  MessageBoxW(nullptr, text.c_str(), L"zel", style);
}

// How wide `text` is in the font that boxes are written in, in pixels; -1
// where it cannot be measured. The font's calls are GDI32's, which USER32
// loads in every process that shows a box: taken from it as it is loaded,
// they cost zel.exe no import of its own.
int BoxTextWidth(const std::wstring& text) {
  const HMODULE gdi = GetModuleHandleW(L"gdi32.dll");
  if (gdi == nullptr) return -1;
  const auto call = [&]<class Function>(Function*, const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(gdi, name)));
  };
  const auto createFont = call(&CreateFontIndirectW, "CreateFontIndirectW");
  const auto select = call(&SelectObject, "SelectObject");
  const auto measure = call(&GetTextExtentPoint32W, "GetTextExtentPoint32W");
  const auto remove = call(&DeleteObject, "DeleteObject");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!createFont || !select || !measure || !remove ||
      !SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return -1;
  }
  const HDC screen = GetDC(nullptr);
  const HFONT font = createFont(&metrics.lfMessageFont);
  const HGDIOBJ previous = select(screen, font);
  SIZE size{};
  const bool measured = measure(screen, text.data(), static_cast<int>(text.size()), &size) != FALSE;
  select(screen, previous);
  remove(font);
  ReleaseDC(nullptr, screen);
  return measured ? size.cx : -1;
}

// A box grows with its longest line, and a name may have no blanks to break
// it at: each name is cut, once shown with its escapes, to what three
// quarters of the screen can show, which leaves room for the icon and the
// margins. Where nothing can be measured, 120 characters fit any screen.
std::size_t LongestBoxName(const std::wstring& path) {
  if (path.empty()) return std::wstring::npos;
  const std::u16string shown = ShownPath(std::u16string(path.begin(), path.end()));
  const int widest = GetSystemMetrics(SM_CXSCREEN) * 3 / 4;
  const auto fits = [&](std::size_t longest) {
    const std::u16string cut = ShortenedPath(shown, longest);
    const int width = BoxTextWidth(L"''" + std::wstring(cut.begin(), cut.end()));
    return width >= 0 && width <= widest;
  };
  if (fits(shown.size())) return std::wstring::npos;
  constexpr std::size_t kShortest = 16;
  if (widest <= 0 || BoxTextWidth(L"x") < 0) return 120;
  std::size_t low = kShortest, high = shown.size();  // low fits, or is as short as it gets
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    (fits(middle) ? low : high) = middle;
  }
  return low;
}

// Standard error names each path in this many characters at most: a line
// of a few KiB, which a pipe that is read only after zel ends still holds.
constexpr std::size_t kLongestLineName = 1000;

}  // namespace

// Standard error, when the starter gave zel one, so that scripts, tests and
// consoles see the report too. A pipe that its reader drains only once zel
// has ended holds a few KiB at most: past that a write would wait for ever.
// The line is written by a thread of its own, which zel stops waiting for
// after two seconds, so that the box comes and zel ends regardless.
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
  auto* pending = new PendingLine{err, std::string(static_cast<std::size_t>(size), '\0')};
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), pending->utf8.data(),
                      size, nullptr, nullptr);
  const HANDLE writer = CreateThread(nullptr, 0, WriteLine, pending, 0, nullptr);
  if (writer == nullptr) {
    WriteLine(pending);
    return;
  }
  if (WaitForSingleObject(writer, 2000) == WAIT_TIMEOUT) CancelSynchronousIo(writer);
  CloseHandle(writer);
}

ReportOutlets SystemOutlets() { return {WindowStationVisible(), WriteToStandardError, ShowBox}; }

ReportTexts TextsOf(const Failure& failure) {
  const std::wstring reason = failure.code != 0 ? ErrorText(failure.code) : L"";
  return {ReportLine(failure, reason, kLongestLineName),
          BoxText(failure, reason,
                  std::min(LongestBoxName(failure.path), LongestBoxName(failure.other)))};
}

void Report(const Failure& failure, const ReportOutlets& outlets) {
  const std::wstring reason = failure.code != 0 ? ErrorText(failure.code) : L"";
  outlets.standardError(ReportLine(failure, reason, kLongestLineName));
  if (!outlets.visible) return;
  outlets.box(BoxText(failure, reason,
                      std::min(LongestBoxName(failure.path), LongestBoxName(failure.other))));
}

}  // namespace zel
