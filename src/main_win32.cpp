// zel.exe's entry point: the argument tail as Windows passes it, one
// conversion, and its failure reported in a box.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#define _WIN32_WINNT 0x0601  // Windows 7
#include <windows.h>

#include <algorithm>
#include <string_view>

#include "platform.hpp"
#include "report_win32.hpp"
#include "run_driver.hpp"

namespace zel {
namespace {

// Everything after the program's name, as Windows passes it: the name is
// quoted (up to the next quote) or runs to the first blank, and the blanks
// after it belong to neither.
Path ArgumentTail(std::wstring_view commandLine) {
  std::size_t at = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    at = commandLine.find(L'"', 1);
    at = at == std::wstring_view::npos ? commandLine.size() : at + 1;
  } else {
    at = std::min(commandLine.find_first_of(L" \t"), commandLine.size());
  }
  at = std::min(commandLine.find_first_not_of(L" \t", at), commandLine.size());
  return Path(commandLine.substr(at));
}

}  // namespace

}  // namespace zel

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (const zel::Status failure =
          zel::RunConversion(zel::ArgumentTail(GetCommandLineW()), zel::Quotes::AreSyntax)) {
    zel::Report(*failure, zel::SystemOutlets());
    return 1;
  }
  return 0;
}
