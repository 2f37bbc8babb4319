/*
 * Implements the program's file operations over an in-memory map, so that tests can drive them
 * without a disk. Opening a file adds a slot to a table, and the slot's index serves as the handle
 * through which reads, writes and closing find it again. An output starts as an open file with no
 * name. It enters the map only in PutInPlace, once the close and save codes have let it pass.
 * Failures come from fields on each file and from globals that a test sets beforehand.
 */
#include "fake_platform.hpp"

#include <algorithm>
#include <utility>

namespace zel::fake {
namespace {

struct OpenFile {
  std::shared_ptr<FakeFile> file;
  std::size_t position = 0;
};

std::map<Path, std::shared_ptr<FakeFile>> files;
std::vector<OpenFile> opened;  // indexed by handle; a closed one holds no file

// Closed slots stay in the table, so a handle is not given out again before Reset.
File Open(const Path& path, std::shared_ptr<FakeFile> file) {
  opened.push_back({std::move(file), 0});
  return File(static_cast<std::intptr_t>(opened.size() - 1), path);
}

OpenFile& Opened(const File& file) { return opened.at(static_cast<std::size_t>(file.handle())); }

// How much of `wanted` bytes a transfer at the current position may move
// before it reaches the failing byte; nullopt when it starts on it.
std::optional<std::size_t> Allowed(const OpenFile& open, std::size_t wanted) {
  // With failAt 10, position 6 and 8 bytes wanted, 4 may move; the next call starts at 10 and gets
  // nullopt.
  if (!open.file->failAt) return wanted;
  if (open.position >= *open.file->failAt) return std::nullopt;
  return std::min(wanted, *open.file->failAt - open.position);
}

}  // namespace

void Reset() {
  files.clear();
  opened.clear();
  nextNewFile.reset();
  saveFailCode = 0;
}

std::shared_ptr<FakeFile> Add(const Path& path, Bytes bytes) {
  auto file = std::make_shared<FakeFile>();
  file->bytes = std::move(bytes);
  files[path] = file;
  return file;
}

void Link(const Path& path, std::shared_ptr<FakeFile> file) { files[path] = std::move(file); }

std::shared_ptr<FakeFile> Find(const Path& path) {
  const auto it = files.find(path);
  return it == files.end() ? nullptr : it->second;
}

File OpenAt(const Path& path) {
  auto file = Find(path);
  return Open(path, file ? file : Add(path));
}

std::size_t OpenCount() {
  return static_cast<std::size_t>(
      std::count_if(opened.begin(), opened.end(), [](const OpenFile& o) { return o.file; }));
}

Path P(std::string_view ascii) { return Path(ascii.begin(), ascii.end()); }

}  // namespace zel::fake

namespace zel {
using namespace fake;

// Empties the slot instead of erasing it, since erasing would shift the handles of files opened
// later.
void File::Release() noexcept {
  if (handle_ != kClosed) opened.at(static_cast<std::size_t>(handle_)).file.reset();
}

void NewFile::Discard() noexcept {}

Status OpenInput(const Path& path, File& folder, File& input) {
  // Opened before any check, so the caller holds an open folder even when the input is refused.
  folder = Open(P("."), std::make_shared<FakeFile>());
  const auto file = Find(path);
  if (!file) return Failure{Operation::OpenInput, path, kNoEntry};
  if (file->directory) return Failure{Operation::FolderInput, path, 0};
  if (!file->regular) return Failure{Operation::NotRegular, path, 0};
  input = Open(path, file);
  return std::nullopt;
}

Status CreateOutput(const File& folder, const Path& path, const File& input, NewFile& output) {
  if (const auto existing = Find(path)) {
    if (existing->symlink) return Failure{Operation::LinkedOutput, path, 0};
    if (existing->directory) return Failure{Operation::FolderOutput, path, 0};
    // Compares the objects, not the paths, so a link to the input under another name is caught
    // too.
    if (existing == Opened(input).file) return Failure{Operation::SameFile, path, 0};
  }
  // The exchange leaves nextNewFile null, so a prepared file serves one output only.
  auto file = nextNewFile ? std::exchange(nextNewFile, nullptr) : std::make_shared<FakeFile>();
  output.file = Open(path, std::move(file));
  output.folder = folder.handle();
  return std::nullopt;
}

Status PutInPlace(NewFile& output) {
  File& file = output.file;
  const auto made = Opened(file).file;
  const std::uint32_t code = made->closeFailCode;
  // The slot is emptied before either code is looked at, so a failure leaves no open file; `made`
  // keeps the contents alive for the map.
  opened.at(static_cast<std::size_t>(file.Take())).file.reset();
  if (code != 0) return Failure{Operation::Close, file.path(), code};
  if (saveFailCode != 0) return Failure{Operation::Save, file.path(), saveFailCode};
  files[file.path()] = made;
  return std::nullopt;
}

Status ReadBlock(File& file, std::span<unsigned char> buffer, std::size_t& count) {
  OpenFile& open = Opened(file);
  open.file->transferAddresses.push_back(reinterpret_cast<std::uintptr_t>(buffer.data()));
  open.file->readSizes.push_back(buffer.size());
  const Bytes& bytes = open.file->bytes;
  const std::size_t left = bytes.size() - std::min(open.position, bytes.size());
  // At the end `left` is 0, so the read succeeds with a count of 0, unless failAt has been
  // reached.
  const auto allowed = Allowed(open, std::min({buffer.size(), open.file->maxRead, left}));
  if (!allowed) return Failure{Operation::Read, file.path(), open.file->failCode};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(open.position), *allowed, buffer.begin());
  open.position += *allowed;
  count = *allowed;
  return std::nullopt;
}

Status WriteBlock(File& file, std::span<const unsigned char> block, std::size_t& count) {
  OpenFile& open = Opened(file);
  open.file->transferAddresses.push_back(reinterpret_cast<std::uintptr_t>(block.data()));
  const auto allowed = Allowed(open, std::min(block.size(), open.file->maxWrite));
  if (!allowed) return Failure{Operation::Write, file.path(), open.file->failCode};
  Bytes& bytes = open.file->bytes;
  // Grows the file but never cuts it: 5 bytes at position 8 of a 10-byte file make it 13 long.
  bytes.resize(std::max(bytes.size(), open.position + *allowed));
  std::copy_n(block.begin(), *allowed, bytes.begin() + static_cast<std::ptrdiff_t>(open.position));
  open.position += *allowed;
  count = *allowed;
  return std::nullopt;
}

Path Translated(const char* english) {
  const auto found = fake::catalog.find(english);
  // Without a translation the English text itself is widened.
  return fake::P(found == fake::catalog.end() ? english : found->second);
}

}  // namespace zel
