// What a Windows failure report says, and where it goes. The outlets are
// replaced here to read the box; the program's own are tested end to end.
#include "report_win32.hpp"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fake_platform.hpp"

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

// An error the system has no words for (a code with the customer bit, which
// no system message has) is said to be unknown in the user's language too.
TEST(ReportTest, AnErrorWithoutTheSystemsWordsIsUnknownInTheUsersLanguage) {
  fake::catalog = {{"Unknown error", "Unbekannter Fehler"}, {"Error %u: %s", "Fehler %u: %s"}};
  Shown shown;
  Report({Operation::Read, L"C:\\in", 0x20000001}, shown.Outlets(true));
  fake::catalog.clear();
  ASSERT_EQ(shown.lines.size(), 1u);
  EXPECT_EQ(shown.lines[0], L"zel: cannot read 'C:\\in': Fehler 536870913: Unbekannter Fehler\n");
  ASSERT_EQ(shown.boxes.size(), 1u);
  EXPECT_EQ(shown.boxes[0], L"Cannot read 'C:\\in'.\n\nFehler 536870913: Unbekannter Fehler");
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

TEST(ReportTest, ALongNameIsShortenedInItsMiddleAndKeepsItsEnds) {
  const std::wstring start = L"\\\\?\\C:\\Users\\ana\\";
  const std::wstring last = L"\\" + std::wstring(40, L'x') + L"\U0001F600 photo.jpg.zel";
  std::wstring path = start;
  while (path.size() + last.size() < 1500) path += L"folder\\";
  path.resize(1500 - last.size(), L'y');
  path += last;
  ASSERT_EQ(path.size(), 1500u);
  const std::wstring sentences[] = {L"Cannot open '", L"' for reading."};
  Shown shown;
  Report({Operation::OpenInput, path, 0}, shown.Outlets(true));
  ASSERT_EQ(shown.boxes.size(), 1u);
  const std::wstring& box = shown.boxes[0];
  EXPECT_EQ(box.rfind(sentences[0] + start, 0), 0u) << "its start whole";
  const std::wstring end = L"\u2026" + last + sentences[1];
  ASSERT_GE(box.size(), end.size());
  EXPECT_EQ(box.substr(box.size() - end.size()), end) << "its last component whole";
  // Standard error keeps more of the name, and its ends too, in a line that
  // a pipe's few KiB hold.
  ASSERT_EQ(shown.lines.size(), 1u);
  const std::wstring& line = shown.lines[0];
  EXPECT_EQ(line.rfind(L"zel: cannot open '" + start, 0), 0u) << "its start whole";
  EXPECT_NE(line.find(L"\u2026" + last + L"' for reading"), std::wstring::npos) << "its end";
  EXPECT_GT(line.size(), box.size());
  EXPECT_LE(line.size(), 1100u);
}

TEST(ReportTest, BothNamesOfAShortNameReportAreShortenedInTheBox) {
  const std::wstring folder = L"C:\\" + std::wstring(400, L'f');
  Shown shown;
  Report({Operation::ShortName, folder + L"\\PHOTOG~1.zel", 0, folder + L"\\photograph.old.zel"},
         shown.Outlets(true));
  ASSERT_EQ(shown.boxes.size(), 1u);
  const std::wstring& box = shown.boxes[0];
  EXPECT_NE(box.find(L"\u2026\\PHOTOG~1.zel': it is another name of 'C:\\"), std::wstring::npos)
      << box;
  EXPECT_EQ(box.substr(box.size() - 22), L"\u2026\\photograph.old.zel'.") << box;
}

TEST(ReportTest, ANameThatFitsTheBoxIsShownWhole) {
  for (const std::wstring& path :
       {std::wstring(30, L'n'), std::wstring(L"C:\\Users\\ana\\Pictures\\holiday\\photo 2024.jpeg"),
        L"\\\\server\\share\\" + std::wstring(20, L'\u65e5') + L".txt"}) {
    Shown shown;
    Report({Operation::FolderInput, path, 0}, shown.Outlets(true));
    EXPECT_EQ(shown.boxes,
              std::vector<std::wstring>{L"Will not convert '" + path + L"': it is a folder."});
  }
}

// The box's text as the box lays it out, in its own font, in lines no wider
// than the screen: the rectangle grows past that only for a word too long
// to break.
RECT LaidOut(const std::wstring& text) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  EXPECT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  const HDC screen = GetDC(nullptr);
  const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  const HGDIOBJ previous = SelectObject(screen, font);
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), 0};
  DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &area,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(screen, previous);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  return area;
}

// Whatever the name, the box fits the screen: its longest line, and its
// height, which grows with every line a name's escapes would fill.
TEST(ReportTest, ABoxIsNoWiderThanTheScreenWhateverTheName) {
  std::wstring invisible;
  for (int i = 0; i < 150; ++i) invisible += L"\u200b";
  const struct {
    const char* name;
    std::wstring path;
    std::wstring kept;  // a part of the name that the box still shows
  } cases[] = {
      {"600 characters", std::wstring(600, L'W'), L"'WWW"},
      {"a last component of 255", L"C:\\w\\" + std::wstring(251, L'n') + L".jpeg", L"\u2026.jpeg'"},
      {"150 invisible characters", L"C:\\" + invisible + L".pdf", L"<U+200B>"},
      {"600 wide characters", L"C:\\" + std::wstring(600, L'\u65e5'), L"'C:\\\u65e5"},
  };
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  ASSERT_GT(screenWidth, 0);
  const int lineHeight = LaidOut(L"x").bottom;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shown shown;
    Report({Operation::OpenInput, c.path, 2}, shown.Outlets(true));
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_NE(shown.boxes[0].find(c.kept), std::wstring::npos) << shown.boxes[0].size();
    const RECT area = LaidOut(shown.boxes[0]);
    EXPECT_LE(area.right, screenWidth);
    EXPECT_LE(area.bottom, 8 * lineHeight) << "lines: " << area.bottom / lineHeight;
  }
}

}  // namespace
}  // namespace zel
