// How Explorer's selection travels from zel-menu.dll to zel-desktop.exe: laid
// out in a section of memory that the DLL fills and the program inherits by
// its handle alone. No name is ever written on a command line, so none can be
// too long or quoted wrong, and nothing is left on a disk.
//
// The layout, in the machine's byte order: the eight bytes of kMagic; the
// section's bytes in use (8 bytes); the count of items (8 bytes); then each
// item: its kind (4 bytes), its name's length in UTF-16 units (4 bytes), and
// the name. No operating-system header: the tests read and write it as the
// two programs do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace zel::handover {

enum class Kind : std::uint32_t {
  File = 0,    // a file's path
  Folder = 1,  // a folder's path: refused, and reported as zel reports a folder
  NoPath = 2   // an item without one: its name as Explorer shows it, refused
};

struct Item {
  Kind kind;
  std::wstring name;
  bool operator==(const Item&) const = default;
};

inline constexpr char kMagic[8] = {'z', 'e', 'l', '-', 's', 'e', 'l', '1'};

inline std::size_t BytesFor(const std::vector<Item>& items) {
  std::size_t bytes = sizeof kMagic + 16;
  for (const Item& item : items) bytes += 8 + item.name.size() * sizeof(wchar_t);
  return bytes;
}

// Writes `items` at `to`, which holds BytesFor(items) bytes.
inline void Write(const std::vector<Item>& items, unsigned char* to) {
  const auto put = [&](const void* data, std::size_t size) {
    std::memcpy(to, data, size);
    to += size;
  };
  const std::uint64_t bytes = BytesFor(items), count = items.size();
  put(kMagic, sizeof kMagic);
  put(&bytes, sizeof bytes);
  put(&count, sizeof count);
  for (const Item& item : items) {
    const auto kind = static_cast<std::uint32_t>(item.kind);
    const auto length = static_cast<std::uint32_t>(item.name.size());
    put(&kind, sizeof kind);
    put(&length, sizeof length);
    put(item.name.data(), item.name.size() * sizeof(wchar_t));
  }
}

// The items laid out in the `size` bytes at `from`; none where the bytes are
// not such a layout, whole.
inline std::optional<std::vector<Item>> Read(const unsigned char* from, std::size_t size) {
  std::size_t at = 0;
  const auto take = [&](void* data, std::size_t n) {
    if (size - at < n) return false;
    std::memcpy(data, from + at, n);
    at += n;
    return true;
  };
  char magic[sizeof kMagic];
  std::uint64_t bytes = 0, count = 0;
  if (!take(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
      !take(&bytes, sizeof bytes) || bytes > size || !take(&count, sizeof count)) {
    return std::nullopt;
  }
  size = static_cast<std::size_t>(bytes);
  // Each item takes 8 bytes at least: a count beyond that is no layout.
  if (count > (size - at) / 8) return std::nullopt;
  std::vector<Item> items;
  items.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint32_t kind = 0, length = 0;
    if (!take(&kind, sizeof kind) || !take(&length, sizeof length) || kind > 2 ||
        length > (size - at) / sizeof(wchar_t)) {
      return std::nullopt;
    }
    std::wstring name(length, L'\0');
    take(name.data(), length * sizeof(wchar_t));
    items.push_back({static_cast<Kind>(kind), std::move(name)});
  }
  if (at != size) return std::nullopt;
  return items;
}

}  // namespace zel::handover
