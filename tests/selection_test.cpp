// The desktop launcher's reading of what a menu entry passes: the forms, the
// `--`, and which entries are refused before zel is started.
#include "selection.hpp"

#include <gtest/gtest.h>

namespace zel::desktop {

void PrintTo(const Entry& entry, std::ostream* out) {
  *out << static_cast<int>(entry.kind) << ":" << testing::PrintToString(entry.text);
}

namespace {

using Kind = Entry::Kind;

struct Case {
  std::vector<std::string> arguments;
  std::vector<Entry> entries;
};

TEST(Selection, FormsAndTheirEntries) {
  const std::string lost = "/f/caf\xEF\xBF\xBD.txt";
  const Case cases[] = {
      {{}, {}},
      {{"--"}, {}},
      // The form is read only before `--`; after it, a name like a form is a file.
      {{"--", "--uris"}, {{Kind::Path, "--uris"}}},
      {{"--uris", "--", "--uris"}, {{Kind::NotLocal, "--uris"}}},
      {{"a", "--", "--uris"}, {{Kind::Path, "a"}, {Kind::Path, "--"}, {Kind::Path, "--uris"}}},
      {{"--uris", "--lossy-paths", lost},
       {{Kind::NotLocal, "--lossy-paths"}, {Kind::NotLocal, lost}}},
      // A path passes byte for byte, however it reads.
      {{"--", "/f/a b\n%41", "\xFF"}, {{Kind::Path, "/f/a b\n%41"}, {Kind::Path, "\xFF"}}},
      {{"--lossy-paths", "--", "/f/plain", lost},
       {{Kind::Path, "/f/plain"}, {Kind::LostBytes, lost}}},
      {{"--", lost}, {{Kind::Path, lost}}},
      {{"--uris", "--", "file:///f/caf%C3%A9%20x", "file://localhost/f/%FF", "trash:///f"},
       {{Kind::Path, "/f/caf\xC3\xA9 x"}, {Kind::Path, "/f/\xFF"}, {Kind::NotLocal, "trash:///f"}}},
      // Quoted for a shell or bare, any number in one argument.
      {{"--uri-words", "--", "'file:///f/it'\\''s' file:///f/b\t'file:///f/c'  "},
       {{Kind::Path, "/f/it's"}, {Kind::Path, "/f/b"}, {Kind::Path, "/f/c"}}},
      {{"--uri-words", "--", "", " "}, {}},
      {{"--uri-words", "--", "' file:///f/a"}, {{Kind::NotLocal, "'"}, {Kind::Path, "/f/a"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadSelection(c.arguments), c.entries) << testing::PrintToString(c.arguments);
  }
}

// URIs that name a file only when read loosely, each beside a file that a
// loose reading would take it for; and hosts other than this computer.
TEST(Selection, LooseUrisNameNoFile) {
  for (const char* uri : {"file:///f/x%4",
                          "file:///f/x%4G",
                          "file:///f/100%.txt",
                          "file:///f/a\nb",
                          "file:///f/a\tb",
                          "file:///f/a\x1b"
                          "b",
                          "file:///f/a\x7f"
                          "b",
                          "file:///f/a b",
                          "file:///f/a%2Fb",
                          "file:///f/a%2fb",
                          "file:///f/a%00b",
                          "file:///f/q?y",
                          "file:///f/n#f",
                          "file:///f/n%20m#f",
                          "file://host/f/a",
                          "file:/f/a",
                          "FILE:///f/a",
                          "file://",
                          "/f/a",
                          ""}) {
    EXPECT_EQ(LocalPath(uri), "") << testing::PrintToString(std::string(uri));
  }
  EXPECT_EQ(LocalPath("file:///"), "/");  // a folder, which zel refuses
  EXPECT_EQ(LocalPath("file:///f/%2541"), "/f/%41");
  EXPECT_EQ(LocalPath("file://localhost/f/%e2%80%ae"), "/f/\xE2\x80\xAE");
}

// Every byte between two names, unescaped: GLib always escapes the control
// characters (0x00-0x1F, 0x7F), the space, '?' and '#', so a URI that holds
// one names no file; every other byte passes as itself, the bytes beside
// those ranges included. '%' starts an escape, and '/' divides the path.
TEST(Selection, EachByteOfAUri) {
  for (int byte = 0; byte < 0x100; ++byte) {
    const char c = static_cast<char>(byte);
    if (c == '%' || c == '/') continue;
    const std::string uri = std::string("file:///f/a") + c + "b";
    const bool refused = byte <= 0x20 || byte == 0x7F || c == '?' || c == '#';
    EXPECT_EQ(LocalPath(uri), refused ? "" : std::string("/f/a") + c + "b")
        << "byte 0x" << std::hex << byte;
  }
}

}  // namespace
}  // namespace zel::desktop
