// Makes the real zel meet a failing system call at the call that matters, or
// stops it there so that a test can act in that instant. The end-to-end tests
// load it into zel with LD_PRELOAD and say what to do in ZEL_FAULT, a
// comma-separated list of CALL:WHAT[:AFTER]:
//   CALL   read, write, close, fsync, renameat, linkat, fchown, fchmod,
//          fsetxattr; tmpfile: an openat that asks for an unnamed file; or
//          open: an openat that opens a file for reading, not just looks;
//   WHAT   an error number, which the call gives once, having done nothing
//          (close does close first, as Linux does when a close fails); or
//          stop: zel stops itself with SIGSTOP on that call, which then goes
//          on as usual once it is continued;
//   AFTER  for read and write: only once this many bytes have passed.
// Only zel's own input and copy meet a fault: writes to standard error, and
// closes of descriptors not open for writing, pass through.
// Each fault that fires is written, as ZEL_FAULT gave it and on a line of its
// own, to the descriptor whose number ZEL_FAULT_LOG holds: a fault whose call
// never came leaves no line, so a test can tell it from one zel survived.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Fault {
  std::string item;  // as ZEL_FAULT gave it
  std::string call;
  int error = 0;  // 0: stop
  unsigned long long after = 0;
  bool done = false;
};

std::vector<Fault>& Faults() {
  static std::vector<Fault> faults = [] {
    std::vector<Fault> list;
    const char* text = std::getenv("ZEL_FAULT");
    std::string all = text ? text : "";
    for (std::size_t start = 0; start < all.size();) {
      std::size_t end = all.find(',', start);
      if (end == std::string::npos) end = all.size();
      const std::string item = all.substr(start, end - start);
      start = end + 1;
      const std::size_t colon = item.find(':');
      if (colon == std::string::npos) continue;
      Fault fault;
      fault.item = item;
      fault.call = item.substr(0, colon);
      const std::string what = item.substr(colon + 1);
      fault.error = what.rfind("stop", 0) == 0 ? 0 : std::atoi(what.c_str());
      if (const std::size_t more = what.find(':'); more != std::string::npos) {
        fault.after = std::strtoull(what.c_str() + more + 1, nullptr, 10);
      }
      list.push_back(fault);
    }
    return list;
  }();
  return faults;
}

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// Before the fault acts: a test that finds zel stopped can read it already.
void Record(const Fault& fault) {
  const char* log = std::getenv("ZEL_FAULT_LOG");
  if (!log || !*log) return;
  const std::string line = fault.item + "\n";
  [[maybe_unused]] const ssize_t ignored =
      Next<ssize_t(int, const void*, size_t)>("write")(std::atoi(log), line.data(), line.size());
}

// The error that `call` is to give now, or 0 to go on, having stopped first
// where that is what was asked.
int Due(const char* call, unsigned long long passed = 0) {
  for (Fault& fault : Faults()) {
    if (fault.done || fault.call != call || passed < fault.after) continue;
    fault.done = true;
    Record(fault);
    if (fault.error == 0) kill(getpid(), SIGSTOP);
    return fault.error;
  }
  return 0;
}

unsigned long long bytesRead = 0, bytesWritten = 0;

int OpenAt(int dirfd, const char* path, int flags, mode_t mode) {
  const bool reads = (flags & O_ACCMODE) == O_RDONLY && (flags & (O_PATH | O_DIRECTORY)) == 0;
  const char* call = (flags & O_TMPFILE) == O_TMPFILE ? "tmpfile" : reads ? "open" : nullptr;
  if (call) {
    if (const int error = Due(call)) {
      errno = error;
      return -1;
    }
  }
  // The large-file form, which the name openat stands for here anyway.
  return Next<int(int, const char*, int, ...)>("openat64")(dirfd, path, flags, mode);
}

mode_t ModeArgument(int flags, va_list& arguments) {
  const bool hasMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return hasMode ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

#define FAIL_IF_DUE(...)                    \
  if (const int error = Due(__VA_ARGS__)) { \
    errno = error;                          \
    return -1;                              \
  }

// The same names and types as the C library's, which declares some of them
// as never throwing.
extern "C" {

ssize_t read(int fd, void* buffer, size_t size) {
  FAIL_IF_DUE("read", bytesRead);
  const ssize_t got = Next<ssize_t(int, void*, size_t)>("read")(fd, buffer, size);
  if (got > 0) bytesRead += static_cast<unsigned long long>(got);
  return got;
}

ssize_t write(int fd, const void* bytes, size_t size) {
  if (fd != STDERR_FILENO) FAIL_IF_DUE("write", bytesWritten);
  const ssize_t put = Next<ssize_t(int, const void*, size_t)>("write")(fd, bytes, size);
  if (put > 0 && fd != STDERR_FILENO) bytesWritten += static_cast<unsigned long long>(put);
  return put;
}

int close(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  const bool copy = flags >= 0 && (flags & O_ACCMODE) == O_WRONLY;
  const int closed = Next<int(int)>("close")(fd);
  if (copy) FAIL_IF_DUE("close");
  return closed;
}

int fsync(int fd) {
  FAIL_IF_DUE("fsync");
  return Next<int(int)>("fsync")(fd);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
  FAIL_IF_DUE("renameat");
  return Next<int(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept {
  FAIL_IF_DUE("linkat");
  return Next<int(int, const char*, int, const char*, int)>("linkat")(fromDir, from, toDir, to,
                                                                      flags);
}

int fchown(int fd, uid_t owner, gid_t group) noexcept {
  FAIL_IF_DUE("fchown");
  return Next<int(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

int fchmod(int fd, mode_t mode) noexcept {
  FAIL_IF_DUE("fchmod");
  return Next<int(int, mode_t)>("fchmod")(fd, mode);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) noexcept {
  FAIL_IF_DUE("fsetxattr");
  return Next<int(int, const char*, const void*, size_t, int)>("fsetxattr")(fd, name, value, size,
                                                                            flags);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenAt(dirfd, path, flags, mode);
}

}  // extern "C"
