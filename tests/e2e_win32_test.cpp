// The Windows program's behaviour, seen from outside: the files it leaves,
// its exit status and its report on standard error.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "child_win32.hpp"
#include "files.hpp"

namespace zel::test {
namespace {

// Convert itself checks the exit status, the silence and that no temporary is left. From the
// second pass on, in.bin.zel already exists, so the later inputs also replace an earlier copy,
// both by a longer and by a shorter one.
TEST_F(ZelTest, WritesTheComplementBesideTheInputSilently) {
  Bytes everyValue;
  for (int b = 0; b < 256; ++b) everyValue += static_cast<char>(b);
  // The length 3 is needed: the literal starts with a zero byte, where a plain C string would end.
  for (const Bytes& in : {Bytes{}, Bytes("\x00\x41\xFF", 3), Bytes("\x7F"), everyValue,
                          RandomBytes(256 * 1024 + 1), RandomBytes(3 * 1000 * 1000)}) {
    SCOPED_TRACE(in.size());
    Write(dir / "in.bin", in);
    Convert(L"zel.exe in.bin");
    EXPECT_TRUE(SameBytes(Read(dir / "in.bin.zel"), Complemented(in)));
    EXPECT_TRUE(SameBytes(Read(dir / "in.bin"), in));
  }
}

// The suffix is added again, not taken off, so the second run writes photo.jpg.zel.zel and the
// original photo.jpg cannot be mistaken for the result.
TEST_F(ZelTest, ConvertingTheOutputGivesTheInputBack) {
  const Bytes original = RandomBytes(70000);
  Write(dir / "photo.jpg", original);
  Convert(L"zel.exe photo.jpg");
  Convert(L"zel.exe photo.jpg.zel");
  EXPECT_TRUE(SameBytes(Read(dir / "photo.jpg.zel.zel"), original));
}

// CreateProcessW is given the program's path separately, so the first word of each line need not
// name a real file. What follows that word is one path: blanks before it go, quotes go wherever
// they stand, and blanks inside or after it stay. So "zel.exe"quoted.txt, with no blank between,
// names quoted.txt, and "Data"\a.txt names Data\a.txt.
TEST_F(ZelTest, TakesTheCommandLineAfterTheProgramNameAsOnePathWithoutQuotes) {
  fs::create_directories(dir / "Data");
  fs::create_directories(dir / "other");
  const std::wstring absolute = (dir / "other" / "abs.txt").wstring();
  const struct {
    std::wstring commandLine, input;
  } cases[] = {
      {L"\"zel.exe\" \"My File.txt\"", L"My File.txt"},
      {L"zel.exe \"My File.txt\"", L"My File.txt"},
      {L"\"C:\\Program Files\\zel\\zel.exe\" \"My File.txt\"", L"My File.txt"},
      {L"C:\\Tools\\zel.exe My File.txt", L"My File.txt"},
      {L"\"zel.exe\"quoted.txt", L"quoted.txt"},
      {L"zel.exe \"Data\"\\a.txt", L"Data\\a.txt"},
      {L"zel.exe a.txt b.txt", L"a.txt b.txt"},
      {L"zel.exe \t  spaced.txt", L"spaced.txt"},
      {L"zel.exe trailing.txt ", L"trailing.txt "},
      {L"zel.exe \u041f\u0440\u0438\u0432\u0435\u0442.txt",
       L"\u041f\u0440\u0438\u0432\u0435\u0442.txt"},
      {L"zel.exe \u65e5\u672c\u8a9e.txt", L"\u65e5\u672c\u8a9e.txt"},
      {L"zel.exe \U0001F600.bin", L"\U0001F600.bin"},
      {L"zel.exe \"" + absolute + L"\"", absolute},
      {L"zel.exe photo.jpg.zel", L"photo.jpg.zel"},
  };
  for (const auto& c : cases) {
    // The trace takes narrow text, so the wide command line is turned into UTF-8 first.
    SCOPED_TRACE(Utf8(c.commandLine));
    const fs::path input = fs::path(c.input).is_absolute() ? fs::path(c.input) : dir / c.input;
    if (c.input.back() == L' ') {
      // Win32 drops trailing blanks from file names: the tail keeps them, and
      // the file system finds the same file.
      Write(dir / c.input.substr(0, c.input.size() - 1), "zel");
    } else {
      Write(input, "zel");
    }
    Convert(c.commandLine);
    // For the input with a trailing blank this is "trailing.txt .zel": the blank is no longer at
    // the end, so Win32 keeps it in the output's name.
    const fs::path output = input.wstring() + L".zel";
    EXPECT_TRUE(fs::exists(output));
    EXPECT_TRUE(SameBytes(Read(output), Complemented("zel")));
  }
}

// Names past MAX_PATH, with and without \\?\, and the copy's rename among
// them: the new file is named from the same folder as the output.
TEST_F(ZelTest, ConvertsFilesByLongNamesAndByNamesAsTheSystemGivesThem) {
  // Each pass adds a separator and 50 letters, so the path gets past MAX_PATH (260) while each
  // single name stays well under the 255 characters a file system allows.
  fs::path deep = dir;
  while (deep.wstring().size() < 300) deep /= std::wstring(50, L'd');
  fs::create_directories(deep);
  const struct {
    const char* name;
    std::wstring input;
  } cases[] = {
      {"\\\\?\\ and a short name", L"\\\\?\\" + (dir / "short.bin").wstring()},
      {"past MAX_PATH", (deep / "long.bin").wstring()},
      {"\\\\?\\ and past MAX_PATH", L"\\\\?\\" + (deep / "both.bin").wstring()},
      // The system's own prefix, and the devices' one before a disk's path:
      // the copy is named in the same folder as the file opened.
      {"\\??\\", L"\\??\\" + (dir / "nt.bin").wstring()},
      {"\\\\.\\ and a drive", L"\\\\.\\" + (dir / "dotted.bin").wstring()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.input, "zel");
    Convert(L"zel.exe \"" + c.input + L"\"");
    EXPECT_TRUE(SameBytes(Read(c.input + L".zel"), Complemented("zel")));
    // Convert has looked for temporaries in `dir` only; the deep cases make their copy in another
    // folder, so the input's own folder is searched too.
    EXPECT_EQ(Temporaries(fs::path(c.input).parent_path()), 0);
  }
}

// Windows sends a 32-bit process that asks for System32 to SysWOW64 instead. Files of one name but
// different contents go into both folders, and the copy's bytes and place then tell which one zel
// opened. The test needs the right to write into the system's folders.
TEST_F(ZelTest, ConvertsTheSystem32FileNamedNotItsSysWow64Twin) {
  wchar_t windows[MAX_PATH];
  ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const fs::path system32 = fs::path(windows) / L"System32";
  const fs::path syswow64 = fs::path(windows) / L"SysWOW64";
  // The process id keeps runs at the same time from using each other's files.
  const std::wstring name = L"zel-e2e-" + std::to_wstring(GetCurrentProcessId()) + L".bin";
  bool twins = false;
  WithPathsAsGiven([&] {
    twins = fs::is_directory(syswow64);
    if (!twins) return;
    Write(system32 / name, "native");
    Write(syswow64 / name, "wow64");
  });
  // The skip stands out here because GTEST_SKIP returns from the function it is in: inside the
  // lambda it would leave only the lambda, and the test would go on.
  if (!twins) GTEST_SKIP() << "no SysWOW64 folder: this Windows redirects nothing";

  Convert(L"zel.exe \"" + (system32 / name).wstring() + L"\"");
  WithPathsAsGiven([&] {
    EXPECT_TRUE(SameBytes(Read(system32 / (name + L".zel")), Complemented("native")));
    EXPECT_FALSE(fs::exists(syswow64 / (name + L".zel")));
    EXPECT_TRUE(SameBytes(Read(syswow64 / name), Bytes("wow64")));
    // TearDown removes only `dir`, so these files must go here. The checks above are EXPECTs,
    // which let a failed test still reach this loop. Removing a name that does not exist is no
    // error.
    for (const fs::path& folder : {system32, syswow64}) {
      fs::remove(folder / name);
      fs::remove(folder / (name + L".zel"));
    }
  });
}

// The copy takes the output's name from whatever had it, and never writes
// into that file: another name of it keeps its bytes.
TEST_F(ZelTest, TakesTheOutputsNameFromWhatHadItWithoutWritingIntoIt) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> arrange;
  } cases[] = {
      {"a shorter file", [](auto& d) { Write(d / "a.zel", "xy"); }},
      {"a longer file", [](auto& d) { Write(d / "a.zel", Bytes(100000, 'x')); }},
      {"a hard link to another file",
       [](auto& d) {
         Write(d / "other", "precious");
         // `a.zel` and `other` are now two names of one file, so a write into the first would show
         // in the second.
         ASSERT_TRUE(CreateHardLinkW((d / "a.zel").c_str(), (d / "other").c_str(), nullptr))
             << GetLastError();
       }},
      {"a hidden file",
       [](auto& d) {
         Write(d / "a.zel", "hidden");
         SetFileAttributesW((d / "a.zel").c_str(), FILE_ATTRIBUTE_HIDDEN);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, since they all use the names `a` and `a.zel`.
    fs::remove_all(dir);
    fs::create_directory(dir);
    Write(dir / "a", "abcd");
    c.arrange(dir);
    Convert(L"zel.exe a");
    EXPECT_TRUE(SameBytes(Read(dir / "a.zel"), Complemented("abcd")));
    // The new file does not inherit the old one's hidden attribute. If the attributes cannot be
    // read, the call returns all bits set and this check fails too.
    EXPECT_EQ(GetFileAttributesW((dir / "a.zel").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    if (fs::exists(dir / "other")) {
      EXPECT_EQ(Read(dir / "other"), "precious");
    }
  }
}

// Each case arranges a folder, runs zel once and compares the start of its report. Whatever the
// case, the status is 1, standard output stays empty, the report is one line, the input `a` keeps
// its bytes and no temporary is left; `check` adds what is particular to the case.
TEST_F(ZelTest, AFailureIsReportedOnStandardErrorAndLeavesWhatItPromises) {
  const Bytes input = RandomBytes(5000);
  const auto withInput = [&](auto& d) { Write(d / "a", input); };
  // For cases that arrange nothing: a refused name must not make a file either.
  const auto nothing = [](auto& d) { EXPECT_TRUE(fs::is_empty(d)); };
  // Starts with the quote that closes the name, so it is added straight after one: 'NUL and this
  // make the whole report.
  const std::string notRegular = "': it is not a regular file\n";
  const struct {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    std::wstring commandLine;
    std::string report;  // the start of it: the system's words differ between versions
    std::function<void(const fs::path&)> check;  // what is left on disk
  } cases[] = {
      {"missing input", [](auto&) {}, L"zel.exe missing.txt",
       "zel: cannot open 'missing.txt' for reading: Error 2: ", nothing},
      {"empty tail", [](auto&) {}, L"zel.exe",
       "zel: no file was given: start zel with the path of a file, or from a file's context "
       "menu\n",
       nothing},
      {"tail of blanks and quotes", [](auto&) {}, L"\"zel.exe\"   \"\"  ",
       "zel: no file was given: ", nothing},
      {"folder input", [](auto& d) { fs::create_directory(d / "folder"); }, L"zel.exe folder",
       "zel: will not convert 'folder': it is a folder\n",
       [](auto& d) { EXPECT_FALSE(fs::exists(d / "folder.zel")); }},
      {"the current folder", [](auto&) {}, L"zel.exe .",
       "zel: will not convert '.': it is a folder\n", nothing},
      {"folder output",
       [&](auto& d) {
         withInput(d);
         fs::create_directory(d / "a.zel");
       },
       L"zel.exe a", "zel: will not write 'a.zel': it is a folder\n",
       [](auto& d) { EXPECT_TRUE(fs::is_empty(d / "a.zel")); }},
      {"output is a hard link to the input",
       [&](auto& d) {
         withInput(d);
         // Both names lead to the same bytes, so reading `a.zel` afterwards also shows that the
         // input was not written over.
         fs::create_hard_link(d / "a", d / "a.zel");
       },
       L"zel.exe a", "zel: will not write 'a.zel': it is the input file itself\n",
       [&](auto& d) { EXPECT_TRUE(SameBytes(Read(d / "a.zel"), input)); }},
      {"read-only output",
       [&](auto& d) {
         withInput(d);
         Write(d / "a.zel", "kept");
         // Error 5 is access denied: Windows does not let a read-only file be replaced.
         SetFileAttributesW((d / "a.zel").c_str(), FILE_ATTRIBUTE_READONLY);
       },
       L"zel.exe a", "zel: cannot save 'a.zel': Error 5: ",
       [](auto& d) {
         EXPECT_EQ(Read(d / "a.zel"), "kept");
         // DeleteFileW refuses a read-only file, so the attribute is cleared to let the folder be
         // emptied afterwards.
         SetFileAttributesW((d / "a.zel").c_str(), FILE_ATTRIBUTE_NORMAL);
       }},
      // Devices answer to their names in every folder; none is read, and a
      // serial port or a console keeps zel waiting on nothing.
      {"NUL", [](auto&) {}, L"zel.exe NUL", "zel: will not convert 'NUL" + notRegular, nothing},
      {"nul.txt", [](auto&) {}, L"zel.exe nul.txt", "zel: will not convert 'nul.txt" + notRegular,
       nothing},
      {"AUX", [](auto&) {}, L"zel.exe AUX", "zel: will not convert 'AUX" + notRegular, nothing},
      {"COM1", [](auto&) {}, L"zel.exe COM1", "zel: will not convert 'COM1" + notRegular, nothing},
      {"CON", [](auto&) {}, L"zel.exe CON", "zel: will not convert 'CON" + notRegular, nothing},
      {"CONIN$", [](auto&) {}, L"zel.exe CONIN$", "zel: will not convert 'CONIN$" + notRegular,
       nothing},
      {"CONOUT$", [](auto&) {}, L"zel.exe CONOUT$", "zel: will not convert 'CONOUT$" + notRegular,
       nothing},
      {"a pipe", [](auto&) {}, L"zel.exe \\\\.\\pipe\\zel-none",
       "zel: will not convert '\\\\.\\pipe\\zel-none" + notRegular, nothing},
      // The same devices by the names that pass Win32's folders by.
      {"\\\\?\\NUL", [](auto&) {}, L"zel.exe \\\\?\\NUL",
       "zel: will not convert '\\\\?\\NUL" + notRegular, nothing},
      {"\\\\?\\COM1", [](auto&) {}, L"zel.exe \\\\?\\COM1",
       "zel: will not convert '\\\\?\\COM1" + notRegular, nothing},
      {"\\??\\CON", [](auto&) {}, L"zel.exe \\??\\CON",
       "zel: will not convert '\\??\\CON" + notRegular, nothing},
      {"\\\\?\\GLOBALROOT", [](auto&) {}, L"zel.exe \\\\?\\GLOBALROOT\\Device\\Null",
       "zel: will not convert '\\\\?\\GLOBALROOT\\Device\\Null" + notRegular, nothing},
      {"a drive itself", [](auto&) {}, L"zel.exe \\\\.\\C:",
       "zel: will not convert '\\\\.\\C:" + notRegular, nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directory(dir);
    c.arrange(dir);
    // A deadline far beyond any run: a device that blocks would hang the suite.
    const Outcome o = Child(dir, c.commandLine).Wait(60000);
    // A killed child fails the status check as well, with 0xDEAD; this one says why.
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.status, 1u);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.substr(0, c.report.size()), c.report) << o.err;
    // The first line break must be the last character. An empty report would pass here, because
    // npos equals size() - 1 when the size is 0; the comparison above is what catches it.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    // Only some cases make an input named `a`.
    if (fs::exists(dir / "a")) {
      EXPECT_TRUE(SameBytes(Read(dir / "a"), input));
    }
    c.check(dir);
    EXPECT_EQ(Temporaries(dir), 0);
  }
}

// A symbolic link in the output's place, to a file or a folder, existing or
// not, is refused before anything changes. Making one takes Windows'
// developer mode or an administrator; Wine 8 makes none, though it says it did.
TEST_F(ZelTest, ALinkInTheOutputsPlaceIsRefusedAndLeftAsItWas) {
  const Bytes input = RandomBytes(1000);
  Write(dir / "photo.jpg", input);
  Write(dir / "victim.txt", "precious");
  fs::create_directory(dir / "folder");
  // The targets are relative, so Windows looks them up from the link's own folder, which is `dir`.
  const struct {
    const wchar_t* target;
    DWORD flags;
  } cases[] = {{L"victim.txt", 0}, {L"missing.txt", 0}, {L"folder", SYMBOLIC_LINK_FLAG_DIRECTORY}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.target));
    const std::wstring link = (dir / "photo.jpg.zel").wstring();
    const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // The first try works without administrator rights in developer mode. A system that does not
    // know the flag rejects it, so the second try leaves it out and relies on the user's
    // privilege.
    if (!CreateSymbolicLinkW(link.c_str(), c.target, c.flags | unprivileged) &&
        !CreateSymbolicLinkW(link.c_str(), c.target, c.flags)) {
      GTEST_SKIP() << "cannot make a symbolic link here: error " << GetLastError();
    }
    // This reads the attributes of the link itself, not of its target, so the link to missing.txt
    // passes as well.
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      GTEST_SKIP() << "this system reports a symbolic link made, but made none";
    }
    // RunZel and not Convert, which would expect success.
    const Outcome o = RunZel(dir, L"zel.exe photo.jpg");
    EXPECT_EQ(o.status, 1u);
    EXPECT_EQ(o.err, "zel: will not write 'photo.jpg.zel': it is a symbolic link\n");
    // Following the link would show in one of these three: victim.txt changed, missing.txt made,
    // or something put into the folder.
    EXPECT_EQ(Read(dir / "victim.txt"), "precious");
    EXPECT_FALSE(fs::exists(dir / "missing.txt"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_TRUE(SameBytes(Read(dir / "photo.jpg"), input));
    // A link to a folder is removed as a folder and a link to a file as a file; both calls take
    // away the link and leave its target. It must go before the next pass, since a link cannot be
    // made where the name is taken.
    if (c.flags & SYMBOLIC_LINK_FLAG_DIRECTORY) {
      RemoveDirectoryW(link.c_str());
    } else {
      DeleteFileW(link.c_str());
    }
  }
}

}  // namespace
}  // namespace zel::test
