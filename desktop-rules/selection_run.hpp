// The rules that a selection follows on every desktop, the same for the Linux
// launcher (desktop/) and the Windows program (desktop-windows/): one file at
// a time in the order selected; nothing shown for a selection done within
// two seconds without a failure; after that its progress; and at the end one
// account of what was done. Failures are told as each desktop tells them:
// each of the first three as a notification of its own and a count of the
// rest on Linux, one summary of them all on Windows.
//
// No operating-system header and no system call: the programs drive a run
// with their own clock and show what it says on their own display, and the
// unit tests drive it with a fake of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform.hpp"

namespace zel::rules {

// The form of an English message with a plural that `n` takes in the user's
// language, filled in; marked for the translations' template
// (xgettext --keyword=Counted:1,2). Each desktop program defines it, as it
// defines Translated.
Path Counted(const char* one, const char* many, std::uint64_t n,
             std::initializer_list<Path> values);

// A selection done within this long shows nothing but its failures.
inline constexpr std::uint64_t kQuietMs = 2000;
// On Linux only this many failures are a notification each; one more counts the rest.
inline constexpr unsigned kMostNotified = 3;
// A name in the progress is cut to this many characters, as zel cuts a name in a box.
inline constexpr std::size_t kLongestShownName = 60;

enum class Failures {
  EachOfTheFirstThree,  // Linux: a notification each as they come, then a count of the rest
  OneSummary            // Windows: every report in one summary at the end
};

// How far a long selection has come.
struct Progress {
  Path body;  // the sentence that says so
  Path name;  // the file in hand, by its name as zel shows names
  unsigned percent;
  std::uint64_t bytesDone, bytes;  // of the selection's files, measured once
  std::uint64_t filesDone, files;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds from any fixed moment, never falling back.
  virtual std::uint64_t NowMs() const = 0;
};

// What the run shows. Each call is one the desktop has: a Windows display
// never hears of a failure before the summary, a Linux one never of a summary.
class Display {
 public:
  virtual ~Display() = default;
  // One failure's report, shown at once.
  virtual void Failure(const Path& report) = 0;
  // The progress, shown or updated in place.
  virtual void Show(const Progress& progress) = 0;
  // Replaces the progress with what was done; `cancelled` where the user
  // stopped it. `reached` holds the amounts at the end: every byte and file
  // where the selection went through, what was done before a cancel.
  virtual void Done(const Path& body, bool cancelled, const Progress& reached) = 0;
  // Takes the progress away, at the amounts `reached`: the failures speak instead.
  virtual void Close(const Progress& reached) = 0;
  // Every failure of the selection, once, after the last file: `title` counts
  // them, `reports` holds each in full, in order.
  virtual void Summary(const Path& title, const std::vector<Path>& reports) = 0;
};

class SelectionRun {
 public:
  // `sizeOf` gives the size of the file at a place in the selection, 0 where
  // it has none; it is asked once for each, and only when the progress is
  // first shown.
  SelectionRun(std::vector<Path> names, Failures failures, Display& display, const Clock& clock,
               std::function<std::uint64_t(std::size_t)> sizeOf);

  const std::vector<Path>& names() const { return names_; }
  // The place of the file to convert next, in the order selected; none once
  // every file has had its turn or the run is cancelled.
  std::optional<std::size_t> Next();
  // The file in hand became its copy.
  void Converted();
  // The file in hand, or one refused before its conversion, failed: `report`
  // says so in zel's words; the run's status becomes `status`.
  void Failed(const Path& report, int status = 1);
  // Stops the run: the file in hand counts neither way, and no other starts.
  void Cancel();
  bool cancelled() const { return cancelled_; }
  // Called as the work goes on, as often as the desktop likes. Once the quiet
  // time is over, shows how far the selection has come; `read` says how many
  // bytes of the file in hand are done, and is asked only then.
  void Tick(const std::function<std::uint64_t()>& read);
  // What was done, shown; gives the exit status: that of the last failure, or 0.
  int Finish();

 private:
  void ShowProgress(std::uint64_t readOfCurrent);
  Progress Reached(std::size_t handled) const;

  const std::vector<Path> names_;
  const Failures failures_;
  Display& display_;
  const Clock& clock_;
  const std::function<std::uint64_t(std::size_t)> sizeOf_;
  const std::uint64_t started_;
  std::size_t next_ = 0;  // the file after the one in hand
  bool inHand_ = false, cancelled_ = false, shown_ = false;
  std::uint64_t made_ = 0;
  std::vector<Path> reports_;
  int status_ = 0;
  std::vector<std::uint64_t> sizes_;
  std::uint64_t bytes_ = 0, furthest_ = 0;
};

// The last component of a path, after its last separator.
Path BaseName(const Path& path);

}  // namespace zel::rules
