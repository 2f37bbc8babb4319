// Times zel-desktop.exe and zel.exe from inside Windows (Wine), as Explorer
// starts them, and reads their peak working set, for bench/desktop-windows.
//
//   zel_desktop_probe desktop PROGRAM LIST  the whole list handed over in a
//                                           section, as zel-menu.dll does
//   zel_desktop_probe sendto PROGRAM LIST   every name an argument, as Send To
//   zel_desktop_probe loop PROGRAM LIST     PROGRAM started once a name, waited for
//
// LIST holds one name a line, in UTF-8. Prints one line: the milliseconds
// from the first start to the last end, the processes' worst exit status, and
// the largest peak working set of any of them in KiB, read with
// GetProcessMemoryInfo while each runs and once more before its handle closes,
// and how many starts had to be tried again.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "handover.hpp"

namespace {

std::wstring Wide(const std::string& utf8) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::vector<std::wstring> ReadList(const wchar_t* file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::wstring> names;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(Wide(line));
  }
  return names;
}

int retries = 0;

struct Outcome {
  DWORD status = 0;
  SIZE_T peakBytes = 0;
};

SIZE_T PeakOf(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  return GetProcessMemoryInfo(process, &counters, sizeof counters) ? counters.PeakWorkingSetSize
                                                                   : 0;
}

// Starts `commandLine`, inheriting only `inherit` where it is given, and
// waits for its end, reading its peak working set meanwhile.
Outcome RunOne(std::wstring commandLine, HANDLE inherit = nullptr) {
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  std::vector<unsigned char> list;
  DWORD flags = 0;
  if (inherit) {
    SIZE_T bytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &bytes);
    list.resize(bytes);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &bytes);
    UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                              &inherit, sizeof inherit, nullptr, nullptr);
    flags = EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION started{};
  Outcome outcome;
  // Wine refuses a start now and then (error 1359, an internal error) when
  // thousands follow one another: tried again, and counted.
  bool startedOk = false;
  for (int attempt = 0; attempt < 3 && !startedOk; ++attempt) {
    startedOk = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inherit != nullptr,
                               flags, nullptr, nullptr, &startup.StartupInfo, &started);
    if (!startedOk) ++retries;
  }
  if (!startedOk) {
    std::fwprintf(stderr, L"zel_desktop_probe: cannot start %ls: error %lu\n", commandLine.c_str(),
                  GetLastError());
    outcome.status = 0xFFFFFFFF;
    return outcome;
  }
  CloseHandle(started.hThread);
  // A short process ends before the first look: its last figures are read
  // before its handle closes, while Windows still keeps them.
  while (WaitForSingleObject(started.hProcess, 20) == WAIT_TIMEOUT)
    outcome.peakBytes = std::max(outcome.peakBytes, PeakOf(started.hProcess));
  outcome.peakBytes = std::max(outcome.peakBytes, PeakOf(started.hProcess));
  GetExitCodeProcess(started.hProcess, &outcome.status);
  CloseHandle(started.hProcess);
  if (inherit) DeleteProcThreadAttributeList(startup.lpAttributeList);
  return outcome;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// The section that zel-menu.dll fills: the program's to close.
HANDLE Section(const std::vector<std::wstring>& names) {
  std::vector<zel::handover::Item> items;
  for (const std::wstring& name : names) items.push_back({zel::handover::Kind::File, name});
  const auto bytes = static_cast<std::uint64_t>(zel::handover::BytesFor(items));
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE section =
      CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE,
                         static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes), nullptr);
  if (section == nullptr) return nullptr;
  if (void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0)) {
    zel::handover::Write(items, static_cast<unsigned char*>(view));
    UnmapViewOfFile(view);
  }
  return section;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fwprintf(stderr, L"usage: zel_desktop_probe desktop|sendto|loop PROGRAM LIST\n");
    return 2;
  }
  const std::wstring mode = argv[1], program = argv[2];
  const std::vector<std::wstring> names = ReadList(argv[3]);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  Outcome worst;
  const auto take = [&](const Outcome& one) {
    worst.status = std::max(worst.status, one.status);
    worst.peakBytes = std::max(worst.peakBytes, one.peakBytes);
  };
  if (mode == L"desktop") {
    // Made before the clock starts, as Explorer's thread makes it before the
    // program runs; its handle travels on the command line, as the DLL's does.
    const HANDLE section = Section(names);
    if (section == nullptr) return 2;
    QueryPerformanceCounter(&start);
    take(RunOne(Quoted(program) + L" --selection " +
                    std::to_wstring(reinterpret_cast<std::uintptr_t>(section)),
                section));
    QueryPerformanceCounter(&end);
    CloseHandle(section);
  } else if (mode == L"sendto") {
    std::wstring commandLine = Quoted(program);
    for (const std::wstring& name : names) commandLine += L" " + Quoted(name);
    if (commandLine.size() >= 32767) {
      std::fwprintf(stderr, L"zel_desktop_probe: %zu characters are too many for a command line\n",
                    commandLine.size());
      return 2;
    }
    QueryPerformanceCounter(&start);
    take(RunOne(commandLine));
    QueryPerformanceCounter(&end);
  } else if (mode == L"loop") {
    QueryPerformanceCounter(&start);
    for (const std::wstring& name : names) take(RunOne(Quoted(program) + L" " + Quoted(name)));
    QueryPerformanceCounter(&end);
  } else {
    std::fwprintf(stderr, L"zel_desktop_probe: no mode %ls\n", mode.c_str());
    return 2;
  }
  const double ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart);
  std::printf("ms=%.1f status=%lu peak_kib=%zu retries=%d\n", ms, worst.status,
              worst.peakBytes / 1024, retries);
  return 0;
}
