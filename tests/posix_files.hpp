// What the POSIX end-to-end tests look at beyond a file's bytes.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <tuple>

namespace zel::test {

// The names in a folder, hidden ones included.
inline std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

inline struct stat StatOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

inline mode_t ModeOf(const std::filesystem::path& path) { return StatOf(path).st_mode & 07777; }

// An ACL in the kernel's form: version 2, then (tag, permissions, id) entries.
inline std::string Acl(
    std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
  std::string acl("\x02\x00\x00\x00", 4);
  for (const auto& [tag, permissions, id] : entries) {
    const auto put = [&](std::uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) acl += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return acl;
}
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08,
                        kMask = 0x10, kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

}  // namespace zel::test
