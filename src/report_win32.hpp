// How a failure reaches the user on Windows: one line on standard error and,
// where a user can see it, a box.
#pragma once

#include <functional>
#include <string>

#include "platform.hpp"

namespace zel {

// What a report is shown on. The program uses the system's outlets; tests
// pass their own to read what a box would say.
struct ReportOutlets {
  // Whether a window of this process can be seen: false in a service, in a
  // scheduled task with no user logged on, in a remote shell without a desktop.
  bool visible = true;
  std::function<void(const std::wstring& line)> standardError;
  std::function<void(const std::wstring& text)> box;
};

ReportOutlets SystemOutlets();

// A failure's report as zel.exe gives it: the line for standard error, with
// its newline, and the box's text, each name cut as that outlet cuts it.
struct ReportTexts {
  std::wstring line, box;
};
ReportTexts TextsOf(const Failure& failure);

// Writes a report's line on standard error, where the starter gave one,
// waiting two seconds at most for a reader who never reads.
void WriteToStandardError(const std::wstring& line);

// A box nobody can see would never be closed, and zel would never end: where
// no window can be seen, standard error alone carries the report.
void Report(const Failure& failure, const ReportOutlets& outlets);

}  // namespace zel
