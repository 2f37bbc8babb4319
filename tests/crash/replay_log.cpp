// Reads the log that the kernel's dm-log-writes target keeps of every write
// to a disk, and rebuilds the disk as it was at any entry of it:
//
//   replay_log LOG list
//     one line per entry: its index, its flags (1 flush, 2 FUA, 4 discard,
//     8 mark, 16 metadata), its first sector, its sector count and, for a
//     mark, its name;
//   replay_log LOG apply DEVICE FIRST LAST [SEED]
//     writes entries FIRST to LAST (both included) onto DEVICE, discards as
//     zeros; with SEED, each one only by a coin that SEED and its index
//     throw, as a disk's volatile cache may lose any of the writes since its
//     last flush. Says how many it wrote.
//
// The log: a header sector, then per entry a sector that describes it (a
// mark's name inside it), then the entry's data, whole sectors.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kMagic = 0x6a736677736872ULL;
constexpr std::uint64_t kMarkFlag = 8, kDiscardFlag = 4;

struct Entry {
  std::uint64_t index, sector, sectors, flags, dataAt;
  std::string mark;
};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "replay_log: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (n <= 0) {
      if (n == 0) errno = EIO;
      Die("cannot read the log");
    }
    bytes += n, size -= static_cast<std::size_t>(n), offset += static_cast<std::uint64_t>(n);
  }
}

std::uint64_t Le64(const unsigned char* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

std::vector<Entry> ReadEntries(int log, std::uint32_t& sectorSize) {
  unsigned char header[28];
  ReadAt(log, header, sizeof header, 0);
  if (Le64(header) != kMagic) {
    errno = EINVAL;
    Die("not a dm-log-writes log");
  }
  const std::uint64_t count = Le64(header + 16);
  sectorSize = static_cast<std::uint32_t>(header[24] | header[25] << 8 | header[26] << 16 |
                                          static_cast<std::uint32_t>(header[27]) << 24);
  std::vector<Entry> entries;
  std::vector<unsigned char> sector(sectorSize);
  std::uint64_t at = sectorSize;
  for (std::uint64_t i = 0; i < count; ++i) {
    ReadAt(log, sector.data(), sector.size(), at);
    Entry entry{i, Le64(&sector[0]), Le64(&sector[8]), Le64(&sector[16]), at + sectorSize, {}};
    const std::uint64_t dataLength = Le64(&sector[24]);
    at += sectorSize;
    if (entry.flags & kMarkFlag) {
      entry.mark.assign(reinterpret_cast<const char*>(&sector[32]),
                        ::strnlen(reinterpret_cast<const char*>(&sector[32]), sectorSize - 32));
    } else if (!(entry.flags & kDiscardFlag)) {
      // Data that the entry carries inline, else its sectors' contents.
      at += dataLength ? (dataLength + sectorSize - 1) / sectorSize * sectorSize
                       : entry.sectors * sectorSize;
    }
    entries.push_back(entry);
  }
  return entries;
}

// The same coin for the same seed and entry on every run.
bool Kept(std::uint64_t seed, std::uint64_t index) {
  std::uint64_t x = seed * 0x9e3779b97f4a7c15ULL ^ (index + 1) * 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 31;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 29;
  return (x & 1) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 2 ? argv[2] : "";
  if (!(argc == 3 && command == "list") && !(command == "apply" && (argc == 6 || argc == 7))) {
    std::fprintf(stderr, "usage: replay_log LOG list | LOG apply DEVICE FIRST LAST [SEED]\n");
    return 2;
  }
  const int log = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (log < 0) Die(argv[1]);
  std::uint32_t sectorSize = 0;
  const std::vector<Entry> entries = ReadEntries(log, sectorSize);
  if (command == "list") {
    for (const Entry& e : entries) {
      std::printf(
          "%llu %llu %llu %llu%s%s\n", static_cast<unsigned long long>(e.index),
          static_cast<unsigned long long>(e.flags), static_cast<unsigned long long>(e.sector),
          static_cast<unsigned long long>(e.sectors), e.mark.empty() ? "" : " ", e.mark.c_str());
    }
    return 0;
  }
  const int device = ::open(argv[3], O_WRONLY | O_CLOEXEC);
  if (device < 0) Die(argv[3]);
  const std::uint64_t first = std::strtoull(argv[4], nullptr, 10);
  const std::uint64_t last = std::strtoull(argv[5], nullptr, 10);
  const bool sampled = argc == 7;
  const std::uint64_t seed = sampled ? std::strtoull(argv[6], nullptr, 10) : 0;
  std::uint64_t written = 0, writes = 0;
  std::vector<unsigned char> data;
  for (const Entry& e : entries) {
    if (e.index < first || e.index > last || (e.flags & kMarkFlag) || e.sectors == 0) continue;
    ++writes;
    if (sampled && !Kept(seed, e.index)) continue;
    data.assign(e.sectors * sectorSize, 0);
    if (!(e.flags & kDiscardFlag)) ReadAt(log, data.data(), data.size(), e.dataAt);
    if (::pwrite(device, data.data(), data.size(), static_cast<off_t>(e.sector * sectorSize)) !=
        static_cast<ssize_t>(data.size())) {
      Die(argv[3]);
    }
    ++written;
  }
  if (::fsync(device) != 0) Die(argv[3]);
  std::printf("%llu of %llu\n", static_cast<unsigned long long>(written),
              static_cast<unsigned long long>(writes));
  return 0;
}
