// The POSIX platform layer and the process entry point.
//
// WARNING: only what POSIX systems need belongs here; all policy lives in the
// run driver and the complement stream.
#include <fcntl.h>
#include <langinfo.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <string>

#include "platform.hpp"
#include "report.hpp"
#include "run_driver.hpp"

namespace zel {
namespace {

// The translations' domain: the catalogs are named zel.mo.
constexpr char kDomain[] = "zel";

int Fd(const File& file) { return static_cast<int>(file.handle()); }

Failure SystemFailure(Operation operation, const Path& path) {
  return {operation, path, static_cast<std::uint32_t>(errno)};
}

// A single read or write moves at most this much, as Linux does anyway.
constexpr std::size_t kMaxTransfer = SSIZE_MAX & ~std::size_t{0xfff};

}  // namespace

void File::Release() noexcept {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

Status OpenInput(const Path& path, File& input) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemFailure(Operation::OpenInput, path);
  input = File(fd, path);

  // A directory opens fine but cannot be read; say so before any output exists.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SystemFailure(Operation::OpenInput, path);
  if (S_ISDIR(st.st_mode)) return Failure{Operation::OpenInput, path, EISDIR};
  return std::nullopt;
}

Status OpenOutput(const Path& path, const File& input, File& output) {
  struct stat in {};
  if (::fstat(Fd(input), &in) != 0) return SystemFailure(Operation::OpenOutput, path);

  // O_NOFOLLOW: the output's name is one the user never typed, so a link
  // there (planted, or unpacked from an archive) must not send the copy to
  // its target, nor create a dangling link's target.
  // No O_TRUNC: the file may be the input itself, reached through a hard link.
  // O_NONBLOCK: a FIFO with no reader fails with ENXIO instead of waiting for
  // one for ever; the writes that follow block as usual.
  // A new file takes the input's permission bits under the umask, as cp
  // gives them: a private file's copy stays private. Its owner may always
  // write it, so that the next run can write over it, even for an input that
  // is read-only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        (in.st_mode & 0777) | S_IWUSR);
  if (fd < 0) {
    const Failure failure = SystemFailure(Operation::OpenOutput, path);
    struct stat link {};
    if (errno == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return Failure{Operation::LinkedOutput, path, 0};
    }
    return failure;
  }
  output = File(fd, path);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return SystemFailure(Operation::OpenOutput, path);
  }

  struct stat out {};
  if (::fstat(fd, &out) != 0) return SystemFailure(Operation::OpenOutput, path);
  if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
    return Failure{Operation::SameFile, path, 0};
  }
  // Devices and pipes have no mode to narrow and no length to cut.
  if (!S_ISREG(out.st_mode)) return std::nullopt;

  // An existing output keeps its mode, less any read it grants to people
  // the input keeps out; the output's group may differ from the input's.
  mode_t mayRead = in.st_mode & S_IROTH ? S_IRGRP | S_IROTH : 0;
  if (in.st_mode & S_IRGRP && in.st_gid == out.st_gid) mayRead |= S_IRGRP;
  const mode_t excess = out.st_mode & (S_IRGRP | S_IROTH) & ~mayRead;
  if (excess != 0 && ::fchmod(fd, out.st_mode & 07777 & ~excess) != 0) {
    return SystemFailure(Operation::OpenOutput, path);
  }
  if (::ftruncate(fd, 0) != 0) return SystemFailure(Operation::OpenOutput, path);
  return std::nullopt;
}

Status ReadBlock(File& file, std::span<unsigned char> buffer, std::size_t& count) {
  const std::size_t size = std::min(buffer.size(), kMaxTransfer);
  ssize_t n;
  do n = ::read(Fd(file), buffer.data(), size);
  while (n < 0 && errno == EINTR);
  if (n < 0) return SystemFailure(Operation::Read, file.path());
  count = static_cast<std::size_t>(n);
  return std::nullopt;
}

Status WriteBlock(File& file, std::span<const unsigned char> block, std::size_t& count) {
  const std::size_t size = std::min(block.size(), kMaxTransfer);
  ssize_t n;
  do n = ::write(Fd(file), block.data(), size);
  while (n < 0 && errno == EINTR);
  if (n < 0) return SystemFailure(Operation::Write, file.path());
  // A write that moves nothing would never finish; no device should do it.
  if (n == 0) return Failure{Operation::Write, file.path(), EIO};
  count = static_cast<std::size_t>(n);
  return std::nullopt;
}

Path Translated(const char* english) { return dgettext(kDomain, english); }

Status Close(File& file) {
  // Linux releases the descriptor even when close fails, so never retry it.
  if (::close(static_cast<int>(file.Take())) != 0)
    return SystemFailure(Operation::Close, file.path());
  return std::nullopt;
}

namespace {

// The user's language, for the report alone: the locale and the catalog are
// read only once a run has failed. A locale whose characters are not UTF-8
// gets English, so that the line stays valid UTF-8. The catalogs live beside
// the program, in ../share/locale, wherever it was installed.
void UseTheUsersLanguage() {
  if (!std::setlocale(LC_ALL, "") || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_ALL, "C");
    return;
  }
  char program[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) return;
  std::string folder(program, static_cast<std::size_t>(length));
  folder.erase(folder.find_last_of('/') + 1);
  bindtextdomain(kDomain, (folder + "../share/locale").c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
}

void ReportFailure(const Failure& failure) {
  UseTheUsersLanguage();
  std::string reason;
  if (failure.code != 0) {
    const char* words = std::strerror(static_cast<int>(failure.code));
    // TRANSLATORS: the system's words for an error, then its number.
    reason = Reason(ZEL_TEXT("%s (error %u)"), words, failure.code);
  }
  const std::string line = ReportLine(failure, reason);
  // One write, so that the line is not torn between concurrent runs.
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

// Everything after the program's name, as one text: the words joined by
// single blanks. The shell has already taken its quoting out of them.
Path ArgumentTail(int argc, char** argv) {
  Path tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace
}  // namespace zel

int main(int argc, char** argv) {
  if (const zel::Status failure =
          zel::RunConversion(zel::ArgumentTail(argc, argv), zel::Quotes::ArePartOfNames)) {
    zel::ReportFailure(*failure);
    return 1;
  }
  return 0;
}
