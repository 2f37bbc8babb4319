// The rules of a selection, as both desktop programs follow them, driven by a
// fake clock and a fake display that records every call.
#include "selection_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "report.hpp"

namespace zel {

// English throughout, as a catalog without translations gives it.
Path Translated(const char* english) {
  return Path(english, english + std::char_traits<char>::length(english));
}

Path rules::Counted(const char* one, const char* many, std::uint64_t n,
                    std::initializer_list<Path> values) {
  const char* english = n == 1 ? one : many;
  return Filled(Translated(english), values).value_or(Path());
}

namespace rules {
namespace {

Path P(const std::string& text) { return Path(text.begin(), text.end()); }
// UTF-8, whatever the platform's characters are (the names here are all in the BMP).
std::string S(const Path& text) {
  std::string utf8;
  for (const PathChar c : text) {
    const auto code = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<PathChar>>(c));
    if (sizeof(PathChar) == 1 || code < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | code >> 6);
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | code >> 12);
      utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

class FakeClock final : public Clock {
 public:
  std::uint64_t NowMs() const override { return now; }
  std::uint64_t now = 1000;  // any start
};

// Every call, one line each, in order.
class FakeDisplay final : public Display {
 public:
  void Failure(const Path& report) override { calls.push_back("failure " + S(report)); }
  void Show(const Progress& p) override {
    calls.push_back("show " + S(p.body) + " [" + S(p.name) + " " + std::to_string(p.bytesDone) +
                    "/" + std::to_string(p.bytes) + " file " + std::to_string(p.filesDone) + "/" +
                    std::to_string(p.files) + "]");
  }
  void Done(const Path& body, bool cancelled, const Progress& reached) override {
    calls.push_back(std::string(cancelled ? "cancelled " : "done ") + S(body) + Amounts(reached));
  }
  void Close(const Progress& reached) override { calls.push_back("close" + Amounts(reached)); }
  void Summary(const Path& title, const std::vector<Path>& reports) override {
    calls.push_back("summary " + S(title));
    for (const Path& report : reports) summarized.push_back(S(report));
  }
  std::vector<std::string> calls, summarized;

 private:
  // The amounts at the end, where a job shows them: percent, bytes, files.
  static std::string Amounts(const Progress& p) {
    return " at " + std::to_string(p.percent) + "% " + std::to_string(p.bytesDone) + "/" +
           std::to_string(p.bytes) + " file " + std::to_string(p.filesDone) + "/" +
           std::to_string(p.files);
  }
};

std::vector<Path> Names(std::initializer_list<const char*> names) {
  std::vector<Path> paths;
  for (const char* name : names) paths.push_back(P(name));
  return paths;
}

struct Fixture {
  explicit Fixture(std::vector<Path> names, Failures failures, std::uint64_t size = 100)
      : run(std::move(names), failures, display, clock, [this, size](std::size_t i) {
          ++sized;
          static_cast<void>(i);
          return size;
        }) {}
  FakeClock clock;
  FakeDisplay display;
  int sized = 0;
  SelectionRun run;
};

constexpr auto kLinux = Failures::EachOfTheFirstThree;
constexpr auto kWindows = Failures::OneSummary;

TEST(SelectionRun, GivesEachFileOnceInTheOrderSelected) {
  Fixture f(Names({"c", "a", "b"}), kLinux);
  std::vector<std::size_t> order;
  while (auto next = f.run.Next()) {
    order.push_back(*next);
    f.run.Converted();
  }
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_FALSE(f.run.Next());
  EXPECT_EQ(f.run.Finish(), 0);
}

// Within two seconds without a failure, nothing at all is shown, and no file
// is measured; on either desktop.
TEST(SelectionRun, AQuickSelectionShowsNothing) {
  for (const Failures failures : {kLinux, kWindows}) {
    Fixture f(Names({"a", "b"}), failures);
    bool asked = false;
    while (f.run.Next()) {
      f.clock.now += 999;
      f.run.Tick([&] { return asked = true, std::uint64_t{0}; });
      f.run.Converted();
    }
    EXPECT_EQ(f.run.Finish(), 0);
    EXPECT_TRUE(f.display.calls.empty()) << f.display.calls.front();
    EXPECT_FALSE(asked);
    EXPECT_EQ(f.sized, 0);
  }
}

// From two seconds on, the progress: the file in hand, its place, and the
// bytes done of the whole selection, which never fall back.
TEST(SelectionRun, ProgressAfterTheQuietTimeCountsTheSelectionsBytes) {
  Fixture f(Names({"/f/one", "/f/two", "/f/three"}), kLinux);
  ASSERT_TRUE(f.run.Next());
  f.run.Converted();
  ASSERT_TRUE(f.run.Next());
  f.clock.now += kQuietMs - 1;
  f.run.Tick([] { return std::uint64_t{50}; });
  EXPECT_TRUE(f.display.calls.empty());
  f.clock.now += 1;
  f.run.Tick([] { return std::uint64_t{50}; });
  f.run.Tick([] { return std::uint64_t{20}; });   // read again from the start
  f.run.Tick([] { return std::uint64_t{500}; });  // a file that grew counts as its size
  const std::vector<std::string> shown = {
      "show Inverting bits: 'two', 2 of 3 files, 50% ['two' 150/300 file 1/3]",
      "show Inverting bits: 'two', 2 of 3 files, 50% ['two' 150/300 file 1/3]",
      "show Inverting bits: 'two', 2 of 3 files, 66% ['two' 200/300 file 1/3]"};
  EXPECT_EQ(f.display.calls, shown);
  EXPECT_EQ(f.sized, 3);  // each file measured once
  f.run.Converted();
  ASSERT_TRUE(f.run.Next());
  f.run.Converted();
  EXPECT_EQ(f.run.Finish(), 0);
  EXPECT_EQ(f.display.calls.back(), "done 3 copies are ready at 100% 300/300 file 3/3");
}

TEST(SelectionRun, OneLongFileSaysItsPercentAndItsCopyByName) {
  Fixture f(Names({"/f/a very long name that a notification would have to wrap twice over.iso"}),
            kLinux, 0);
  ASSERT_TRUE(f.run.Next());
  f.clock.now += kQuietMs;
  f.run.Tick([] { return std::uint64_t{0}; });
  f.run.Converted();
  EXPECT_EQ(f.run.Finish(), 0);
  ASSERT_EQ(f.display.calls.size(), 2u);
  // Cut as zel cuts a name, with its extension kept; no bytes: by files.
  EXPECT_EQ(f.display.calls[0].rfind("show Inverting bits: 'a very long name", 0), 0u);
  EXPECT_NE(f.display.calls[0].find("\u2026"), std::string::npos) << f.display.calls[0];
  EXPECT_NE(f.display.calls[0].find(".iso', 0%"), std::string::npos) << f.display.calls[0];
  EXPECT_EQ(f.display.calls[1].rfind("done 'a very long name", 0), 0u);
  EXPECT_TRUE(f.display.calls[1].ends_with(".zel' is ready at 100% 0/0 file 1/1"))
      << f.display.calls[1];
}

// Linux: each of the first three failures at once, one count of the rest at
// the end, and the status of the last failure.
TEST(SelectionRun, OnLinuxTheFirstThreeFailuresAndACountOfTheRest) {
  Fixture f(Names({"a", "b", "c", "d", "e", "f"}), kLinux);
  int code = 0;
  while (auto next = f.run.Next()) {
    if (*next == 2) {
      f.run.Converted();
      continue;
    }
    f.run.Failed(P("report " + std::to_string(*next)), ++code);
  }
  EXPECT_EQ(f.display.calls,
            (std::vector<std::string>{"failure report 0", "failure report 1", "failure report 3"}));
  EXPECT_EQ(f.run.Finish(), 5);
  EXPECT_EQ(f.display.calls.size(), 4u);
  EXPECT_EQ(f.display.calls.back(), "failure zel: 2 more files could not be converted");
  EXPECT_TRUE(f.display.summarized.empty());
}

// Windows: no failure shown as it comes; one summary at the end with every
// report, in order, however many there are.
TEST(SelectionRun, OnWindowsOneSummaryWithEveryReport) {
  std::vector<Path> names;
  for (int i = 0; i < 200; ++i) names.push_back(P(std::to_string(i)));
  Fixture f(names, kWindows);
  while (auto next = f.run.Next()) {
    if (*next == 7) {
      f.run.Converted();
      continue;
    }
    f.run.Failed(P("report " + std::to_string(*next)));
  }
  EXPECT_TRUE(f.display.calls.empty());
  EXPECT_EQ(f.run.Finish(), 1);
  EXPECT_EQ(f.display.calls,
            (std::vector<std::string>{"summary 199 of 200 files could not be converted"}));
  ASSERT_EQ(f.display.summarized.size(), 199u);
  EXPECT_EQ(f.display.summarized.front(), "report 0");
  EXPECT_EQ(f.display.summarized[7], "report 8");
  EXPECT_EQ(f.display.summarized.back(), "report 199");
}

// A long run that failed: the progress goes, and the failures speak.
TEST(SelectionRun, ALongRunWithAFailureClosesItsProgress) {
  for (const Failures failures : {kLinux, kWindows}) {
    Fixture f(Names({"a", "b"}), failures);
    ASSERT_TRUE(f.run.Next());
    f.clock.now += kQuietMs;
    f.run.Tick([] { return std::uint64_t{1}; });
    f.run.Failed(P("gone"));
    ASSERT_TRUE(f.run.Next());
    f.run.Converted();
    EXPECT_EQ(f.run.Finish(), 1);
    const std::vector<std::string> linux = {
        "show Inverting bits: 'a', 1 of 2 files, 0% ['a' 1/200 file 0/2]", "failure gone",
        "close at 100% 200/200 file 2/2"};
    const std::vector<std::string> windows = {
        "show Inverting bits: 'a', 1 of 2 files, 0% ['a' 1/200 file 0/2]",
        "close at 100% 200/200 file 2/2", "summary 1 of 2 files could not be converted"};
    EXPECT_EQ(f.display.calls, failures == kLinux ? linux : windows);
  }
}

// Cancel: the file in hand is neither a copy nor a failure, no file starts
// after it, and the end says how many copies were made.
TEST(SelectionRun, CancelStartsNoFurtherFileAndCountsTheCopiesMade) {
  for (const Failures failures : {kLinux, kWindows}) {
    Fixture f(Names({"a", "b", "c"}), failures);
    ASSERT_TRUE(f.run.Next());
    f.run.Converted();
    ASSERT_TRUE(f.run.Next());
    f.clock.now += kQuietMs;
    f.run.Tick([] { return std::uint64_t{10}; });
    f.run.Cancel();
    f.run.Tick([] { return std::uint64_t{90}; });  // shows nothing more
    f.run.Failed(P("stopped"));                    // what the stopped file says
    f.run.Converted();
    EXPECT_FALSE(f.run.Next());
    EXPECT_EQ(f.run.Finish(), 0);
    ASSERT_EQ(f.display.calls.size(), 2u);
    EXPECT_EQ(f.display.calls[1],
              "cancelled Cancelled: 1 copy of 3 was made at 33% 100/300 file 1/3");
  }
}

TEST(SelectionRun, BaseNameTakesEitherSeparatorOnWindowsOnly) {
  EXPECT_EQ(S(BaseName(P("/a/b/c.txt"))), "c.txt");
  EXPECT_EQ(S(BaseName(P("plain"))), "plain");
  EXPECT_EQ(S(BaseName(P("C:\\d\\e.txt"))), sizeof(PathChar) == 1 ? "C:\\d\\e.txt" : "e.txt");
}

}  // namespace
}  // namespace rules
}  // namespace zel
