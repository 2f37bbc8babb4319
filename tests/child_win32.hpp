// Starts zel.exe through CreateProcessW with an exact command line, so that
// argument tails are tested as Windows passes them, and collects its report
// on standard error, its exit status and its peak memory.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <psapi.h>
#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "wine_text.hpp"

namespace zel::test {

inline std::wstring ProgramPath() { return WindowsPath(ZEL_PROGRAM); }

// Runs `work` with this thread's file system redirection turned off, so that a
// 32-bit test sees System32 as zel and a 64-bit program do. Elsewhere there is
// nothing to turn off.
template <class Work>
void WithPathsAsGiven(Work work) {
  void* previous = nullptr;
  const bool turnedOff = Wow64DisableWow64FsRedirection(&previous) != FALSE;
  work();
  if (turnedOff) Wow64RevertWow64FsRedirection(previous);
}

struct Outcome {
  bool hung = false;  // still running at the deadline, and killed
  DWORD status = 0xFFFFFFFF;
  std::string out, err;
  std::size_t peakBytes = 0;  // peak working set
};

class Child {
 public:
  // Starts zel.exe in `folder` with exactly `commandLine`, whose first word
  // can name the program any way at all; on `desktop` ("station\\desktop")
  // when one is named.
  Child(const std::filesystem::path& folder, std::wstring commandLine, std::wstring desktop = {}) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outWrite, errWrite;
    if (!CreatePipe(&out_, &outWrite, &inherit, 0) || !CreatePipe(&err_, &errWrite, &inherit, 0)) {
      return;
    }
    SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    if (!desktop.empty()) startup.lpDesktop = desktop.data();
    PROCESS_INFORMATION process{};
    const std::wstring program = ProgramPath();
    // Wine now and then fails to create a process on a loaded machine; zel
    // has not run then, so trying again tests nothing less.
    for (int attempt = 0; attempt < 3 && !process_; ++attempt) {
      if (attempt > 0) Sleep(200);
      if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         folder.c_str(), &startup, &process)) {
        process_ = process.hProcess;
        CloseHandle(process.hThread);
      } else {
        startError_ = GetLastError();
      }
    }
    CloseHandle(outWrite);
    CloseHandle(errWrite);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Ends the child at once, wherever it is.
  void Kill() {
    if (process_) TerminateProcess(process_, 0xDEAD);
  }

  // Waits for the child's end, sampling its working set meanwhile (Wine
  // keeps no figures for a process that has ended), and reads what it printed.
  // A child still running after `deadlineMs` is killed.
  Outcome Wait(DWORD deadlineMs = INFINITE) {
    Outcome outcome;
    if (process_) {
      const ULONGLONG start = GetTickCount64();
      do {
        if (deadlineMs != INFINITE && GetTickCount64() - start > deadlineMs) {
          outcome.hung = true;
          TerminateProcess(process_, 0xDEAD);
        }
        PROCESS_MEMORY_COUNTERS memory{};
        if (K32GetProcessMemoryInfo(process_, &memory, sizeof memory)) {
          outcome.peakBytes = std::max<std::size_t>(
              {outcome.peakBytes, memory.PeakWorkingSetSize, memory.WorkingSetSize});
        }
      } while (WaitForSingleObject(process_, 5) == WAIT_TIMEOUT);
      GetExitCodeProcess(process_, &outcome.status);
      CloseHandle(process_);
    }
    // A report is one short line: it fits in the pipe while zel runs.
    outcome.out = Drain(out_);
    outcome.err = Drain(err_);
    if (!process_)
      outcome.err += "(zel.exe did not start: error " + std::to_string(startError_) + ")";
    return outcome;
  }

 private:
  static std::string Drain(HANDLE pipe) {
    std::string text;
    char chunk[4096];
    DWORD n = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0) text.append(chunk, n);
    CloseHandle(pipe);
    return text;
  }

  HANDLE process_ = nullptr;
  DWORD startError_ = 0;
  HANDLE out_ = nullptr, err_ = nullptr;
};

inline Outcome RunZel(const std::filesystem::path& folder, const std::wstring& commandLine) {
  return Child(folder, commandLine).Wait();
}

// The SID of the user running the tests, as SDDL.
inline std::wstring CurrentUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  char buffer[256];
  DWORD size = 0;
  std::wstring sid;
  wchar_t* text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

// How many of zel's new files are in `folder`, where a finished run leaves none.
inline int Temporaries(const std::filesystem::path& folder) {
  std::wstring pattern = folder.wstring() + L"\\~zel*";
  if (pattern.rfind(L"\\\\", 0) != 0) pattern = L"\\\\?\\" + pattern;  // past MAX_PATH too
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 1;
  while (FindNextFileW(search, &found)) ++count;
  FindClose(search);
  return count;
}

// Removes `folder` and all it holds; std::filesystem stops at MAX_PATH.
inline void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(folder + L"\\" + name);
      } else {
        DeleteFileW((folder + L"\\" + name).c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

// A fresh folder per test, removed afterwards.
class ZelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int count = 0;
    dir = std::filesystem::temp_directory_path() /
          ("zel-e2e-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
    RemoveTree(L"\\\\?\\" + dir.wstring());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { RemoveTree(L"\\\\?\\" + dir.wstring()); }

  // Runs zel and expects a silent success.
  void Convert(const std::wstring& commandLine) {
    const Outcome o = RunZel(dir, commandLine);
    EXPECT_EQ(o.status, 0u) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(Temporaries(dir), 0);
  }

  std::filesystem::path dir;
};

}  // namespace zel::test
