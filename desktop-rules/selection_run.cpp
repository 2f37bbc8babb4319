#include "selection_run.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "report.hpp"

namespace zel::rules {
namespace {

Path Number(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  return Path(digits.begin(), digits.end());
}

Path Zel() { return Path{'z', 'e', 'l', ':', ' '}; }

}  // namespace

Path BaseName(const Path& path) {
  // A Windows name may separate its folders either way.
  const Path separators = sizeof(PathChar) == 1 ? Path{'/'} : Path{'/', '\\'};
  const std::size_t last = path.find_last_of(separators);
  return last == Path::npos ? path : path.substr(last + 1);
}

SelectionRun::SelectionRun(std::vector<Path> names, Failures failures, Display& display,
                           const Clock& clock, std::function<std::uint64_t(std::size_t)> sizeOf)
    : names_(std::move(names)),
      failures_(failures),
      display_(display),
      clock_(clock),
      sizeOf_(std::move(sizeOf)),
      started_(clock.NowMs()) {}

std::optional<std::size_t> SelectionRun::Next() {
  inHand_ = false;
  if (cancelled_ || next_ >= names_.size()) return std::nullopt;
  inHand_ = true;
  furthest_ = 0;
  return next_++;
}

void SelectionRun::Converted() {
  if (!inHand_ || cancelled_) return;  // a cancelled file is no copy: the end says so
  inHand_ = false;
  ++made_;
}

void SelectionRun::Failed(const Path& report, int status) {
  if (cancelled_) return;  // a cancelled run is no failure
  inHand_ = false;
  reports_.push_back(report);
  status_ = status;
  if (failures_ == Failures::EachOfTheFirstThree && reports_.size() <= kMostNotified)
    display_.Failure(report);
}

void SelectionRun::Cancel() { cancelled_ = true; }

void SelectionRun::Tick(const std::function<std::uint64_t()>& read) {
  if (clock_.NowMs() - started_ >= kQuietMs && inHand_ && !cancelled_) ShowProgress(read());
}

// How far the selection has come: the files before the one in hand, whole,
// and what is done of that one, against the sizes of the selection's files.
void SelectionRun::ShowProgress(std::uint64_t readOfCurrent) {
  if (sizes_.empty()) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      sizes_.push_back(sizeOf_(i));
      bytes_ += sizes_.back();
    }
  }
  const std::size_t current = next_ - 1;
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < current; ++i) done += sizes_[i];
  // The furthest the conversion has come, which never falls back, even where
  // a file is read once more from the start.
  furthest_ = std::max(furthest_, readOfCurrent);
  done += std::min(furthest_, sizes_[current]);
  const std::uint64_t total = names_.size();
  const auto percent =
      static_cast<unsigned>(bytes_ > 0 ? done * 100 / bytes_ : current * 100 / total);
  const Path name = Quoted(BaseName(names_[current]), kLongestShownName);
  Path body;
  if (total == 1) {
    // TRANSLATORS: notification of a long conversion of one file, updated
    // as it goes on. %1$s: the file's name, quoted; %2$s: how much is
    // done, in digits; %% is the percent sign, after the number as your
    // language writes a percentage: "%s\u00A0%%" (a space that never
    // breaks) where it puts a space there, "%s%%" where it puts none.
    body = Message(ZEL_TEXT("Inverting bits: %s, %s%%"), {name, Number(percent)});
  } else {
    // TRANSLATORS: notification of a long conversion of several files,
    // updated as it goes on. %1$s: the name of the file being converted,
    // quoted; %2$s: its place in the selection; %3$s: how many files the
    // selection holds, which the plural follows; %4$s: how much of the
    // selection is done, in digits; %% is the percent sign, written as
    // in the message for one file.
    body = Counted("Inverting bits: %s, %s of %s file, %s%%",
                   "Inverting bits: %s, %s of %s files, %s%%", total,
                   {name, Number(current + 1), Number(total), Number(percent)});
  }
  shown_ = true;
  display_.Show({Paragraph(body), name, percent, done, bytes_, current, total});
}

// The amounts once the first `handled` files of the selection are done with.
Progress SelectionRun::Reached(std::size_t handled) const {
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < handled && i < sizes_.size(); ++i) done += sizes_[i];
  const std::uint64_t total = names_.size();
  const auto percent =
      static_cast<unsigned>(bytes_ > 0 ? done * 100 / bytes_ : handled * 100 / total);
  return {{}, {}, percent, done, bytes_, handled, total};
}

// What was done: on Linux the failures beyond the first three counted, and
// the progress, where it was shown, replaced with the end; where something
// failed, the failures' own notifications say so instead. On Windows the
// progress goes, and one summary tells every failure.
int SelectionRun::Finish() {
  inHand_ = false;
  const std::uint64_t total = names_.size();
  const std::uint64_t failed = reports_.size();
  if (failures_ == Failures::EachOfTheFirstThree && failed > kMostNotified) {
    const std::uint64_t more = failed - kMostNotified;
    // TRANSLATORS: a desktop notification after "zel: ", shown after those
    // of the first three files that could not be converted: a clause, no
    // full stop. %s: how many more could not be, in digits. Each file's
    // own report is still written on standard error.
    const Path count = Counted("%s more file could not be converted",
                               "%s more files could not be converted", more, {Number(more)});
    display_.Failure(Paragraph(Zel() + count));
  }
  if (shown_) {
    // A cancel stops the file in hand; every other end has been through all.
    const Progress reached = Reached(cancelled_ ? next_ - 1 : names_.size());
    if (cancelled_) {
      const Path text =
          // TRANSLATORS: notification, once a long conversion has been
          // cancelled. %1$s: how many copies were made, which the plural
          // follows; %2$s: how many files were chosen. Both in digits.
          Counted("Cancelled: %s copy of %s was made", "Cancelled: %s copies of %s were made",
                  made_, {Number(made_), Number(total)});
      display_.Done(Paragraph(text), true, reached);
    } else if (failed > 0) {
      display_.Close(reached);
    } else if (total == 1) {
      // TRANSLATORS: notification, when a long conversion of one file is
      // done. %s: the copy's name, quoted.
      const char* sentence = ZEL_TEXT("%s is ready");
      const Path copy = Quoted(BaseName(names_[0]) + Path{'.', 'z', 'e', 'l'}, kLongestShownName);
      display_.Done(Paragraph(Message(sentence, {copy})), false, reached);
    } else {
      // TRANSLATORS: notification, when a long conversion of several files
      // is done. %s: how many copies were made, in digits.
      const Path ready = Counted("%s copy is ready", "%s copies are ready", made_, {Number(made_)});
      display_.Done(Paragraph(ready), false, reached);
    }
  }
  if (failures_ == Failures::OneSummary && failed > 0) {
    const Path title =
        // TRANSLATORS: Windows: the title of the one summary shown once a
        // selection of several files is done, when some could not be converted;
        // each file's report follows it. %1$s: how many could not be; %2$s: how
        // many files were chosen, which the plural follows. Both in digits.
        Counted("%s of %s file could not be converted", "%s of %s files could not be converted",
                total, {Number(failed), Number(total)});
    display_.Summary(Paragraph(title), reports_);
  }
  return status_;
}

}  // namespace zel::rules
