// What a Windows failure report says, and where it goes. The outlets are
// replaced here to read the box; the program's own are tested end to end.
#include "report_win32.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel {
namespace {

struct Shown {
  std::vector<std::wstring> lines, boxes;
  ReportOutlets Outlets(bool visible) {
    return {visible, [this](const std::wstring& line) { lines.push_back(line); },
            [this](const std::wstring& text) { boxes.push_back(text); }};
  }
};

TEST(ReportTest, ABoxOnlyWhereAUserCanSeeItAndStandardErrorAlways) {
  const Failure missing{Operation::OpenInput, L"C:\\in\\photo.jpg", 2};
  Shown desktop;
  Report(missing, desktop.Outlets(true));
  ASSERT_EQ(desktop.lines.size(), 1u);
  EXPECT_EQ(
      desktop.lines[0].rfind(L"zel: cannot open 'C:\\in\\photo.jpg' for reading: Error 2: ", 0),
      0u);
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(desktop.boxes[0].rfind(L"Cannot open 'C:\\in\\photo.jpg' for reading.\n\nError 2: ", 0),
            0u);

  Shown service;
  Report(missing, service.Outlets(false));
  EXPECT_EQ(service.lines, desktop.lines);
  EXPECT_TRUE(service.boxes.empty()) << "a box nobody can see is never closed";
}

TEST(ReportTest, ThePathIsShownEscapedInTheLineAndTheBox) {
  Shown shown;
  Report({Operation::SameFile, L"C:\\a\nb\x1b[2J\u202e'\xd800.zel", 0}, shown.Outlets(true));
  EXPECT_EQ(shown.lines,
            std::vector<std::wstring>{
                L"zel: will not write 'C:\\a<U+000A>b<U+001B>[2J<U+202E>''<U+D800>.zel': "
                L"it is the input file itself\n"});
  EXPECT_EQ(shown.boxes, std::vector<std::wstring>{
                             L"Will not write 'C:\\a<U+000A>b<U+001B>[2J<U+202E>''<U+D800>.zel': "
                             L"it is the input file itself."});
}

}  // namespace
}  // namespace zel
