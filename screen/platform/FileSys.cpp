#include "screen/platform/FileSys.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace FileSys {
namespace {

constexpr int OpCount = 7;  // FaultOp::None .. FaultOp::Rename

FaultPlan Plan;
long Calls[OpCount] = {};
long long ReadBytesSoFar = 0;
long long WrittenBytesSoFar = 0;
bool SizeSignalIgnored = false;

// The outcome the fault plan gives the call of op that is being made now.
enum class Injected { None, Short, Fail };

Injected NextCall(FaultOp op, int& err) {
  long n = ++Calls[static_cast<int>(op)];
  if (Plan.failOp != op || Plan.failAt <= 0) return Injected::None;
  bool hit = Plan.persistent ? n >= Plan.failAt : n == Plan.failAt;
  if (!hit) return Injected::None;
  switch (Plan.failKind) {
    case FaultKind::Short:
      err = EIO;
      return (op == FaultOp::Read || op == FaultOp::Write) ? Injected::Short : Injected::Fail;
    case FaultKind::Eio:
      err = EIO;
      return Injected::Fail;
    case FaultKind::Enospc:
      err = ENOSPC;
      return Injected::Fail;
  }
  return Injected::None;
}

// How many of n bytes the byte budget still lets through.
size_t BudgetAllows(long long budget, long long usedSoFar, size_t n) {
  if (budget < 0) return n;
  long long left = budget - usedSoFar;
  if (left <= 0) return 0;
  return static_cast<unsigned long long>(left) < n ? static_cast<size_t>(left) : n;
}

void PauseAfterWrite() {
  if (Plan.writeDelayMs <= 0) return;
  timespec t{Plan.writeDelayMs / 1000, (Plan.writeDelayMs % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

std::string FolderOf(const std::string& name) {
  size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

std::string BaseOf(const std::string& name) {
  size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Opens a file that must be a regular file (never blocks on a FIFO, never
// accepts a folder or a device). Returns the descriptor or -1.
int OpenRegular(const std::string& name, int accessMode) {
  int fd = ::open(name.c_str(), accessMode | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Flushes the folder holding `name`, so a rename inside it is on disk.
bool SyncFolderOf(const std::string& name) {
  int dfd = ::open(FolderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  int err = 0;
  bool ok = NextCall(FaultOp::Fsync, err) == Injected::None;
  if (ok) {
    ok = fsync(dfd) == 0;
    // Folders on some file systems cannot be flushed; the rename stands.
    if (!ok && errno == EINVAL) ok = true;
  } else {
    errno = err;
  }
  ::close(dfd);
  return ok;
}

// rename(2) that refuses an existing target.
bool RenameExclusive(const std::string& from, const std::string& to) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  int r = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
  int r = static_cast<int>(
      syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
#endif
  if (r == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename without replacing: a hard link fails on an
  // existing target, and the old name is removed only after it succeeded.
  struct stat st;
  if (lstat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (link(from.c_str(), to.c_str()) != 0) return false;
  if (unlink(from.c_str()) != 0) {
    int e = errno;
    unlink(to.c_str());
    errno = e;
    return false;
  }
  return true;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Ends a save that cannot be completed: the temporary file goes, the
// target is not touched.
void AbandonSave(File& f) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  if (!f.tempPath.empty()) unlink(f.tempPath.c_str());
  f.tempPath.clear();
  f.saving = false;
  f.done = false;
}

// A name for the temporary file beside `target` that does not exist yet
// (the template's X's are replaced; the file itself is not created).
std::string TempTemplate(const std::string& target) {
  std::string base = BaseOf(target);
  if (base.size() > 200) base.resize(200);
  size_t slash = target.find_last_of('/');
  std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  return prefix + "." + base + ".XXXXXX";
}

// Gives the unnamed temporary file of a save a name in its folder.
bool NameUnnamedTemp(File& f) {
  std::string fdPath = "/proc/self/fd/" + std::to_string(f.fd);
  static unsigned long counter = 0;
  static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TempTemplate(f.path);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long v = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(getpid()) << 20) ^ (++counter * 7919u);
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
      name[i] = digits[v % 62];
      v /= 62;
    }
    if (linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      f.tempPath = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool CloseSave(File& f) {
  if (f.writeFailed) {
    AbandonSave(f);
    return false;
  }
  // Permissions and owner of the file being replaced; a new file gets the
  // usual mode of a created file.
  struct stat old;
  if (stat(f.path.c_str(), &old) == 0) {
    fchmod(f.fd, old.st_mode & 07777);
    if (fchown(f.fd, old.st_uid, old.st_gid) != 0) {
      // Another owner cannot be kept by an ordinary user; the file is ours.
    }
  } else {
    fchmod(f.fd, NewFileMode());
  }
  int err = 0;
  if (NextCall(FaultOp::Fsync, err) != Injected::None || fsync(f.fd) != 0) {
    AbandonSave(f);
    return false;
  }
  if (f.tempPath.empty() && !NameUnnamedTemp(f)) {
    AbandonSave(f);
    return false;
  }
  Injected closeFault = NextCall(FaultOp::Close, err);
  int closed = ::close(f.fd);
  f.fd = -1;
  if (closeFault != Injected::None || closed != 0) {
    AbandonSave(f);
    return false;
  }
  if (NextCall(FaultOp::Rename, err) != Injected::None ||
      ::rename(f.tempPath.c_str(), f.path.c_str()) != 0) {
    AbandonSave(f);
    return false;
  }
  f.tempPath.clear();
  f.saving = false;
  // The new content is in place now; a folder that cannot be flushed means
  // the replacement may not survive a crash, which counts as a failed save.
  f.done = SyncFolderOf(f.path);
  return f.done;
}

// Opens the temporary file of a save of `target`. Where the file system
// allows it the file has no name until Close, so a program killed in the
// middle of a save leaves nothing behind.
bool OpenTemp(File& f) {
  if (!Plan.namedTemp && access("/proc/self/fd", X_OK) == 0) {
    size_t slash = f.path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string(".")
                         : slash == 0               ? std::string("/")
                                                    : f.path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      f.fd = fd;
      return true;
    }
  }
  std::string temp = TempTemplate(f.path);
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  f.fd = fd;
  f.tempPath = temp;
  return true;
}

}  // namespace

bool OpenExisting(File& f, const std::string& name) {
  f = File{};
  f.path = name;
  int err = 0;
  if (NextCall(FaultOp::Open, err) != Injected::None) {
    errno = err;
    return false;
  }
  int fd = OpenRegular(name, O_RDWR);
  if (fd >= 0) {
    f.writable = true;
  } else {
    fd = OpenRegular(name, O_RDONLY);
  }
  if (fd < 0) return false;
  f.fd = fd;
  f.done = true;
  return true;
}

bool OpenForSave(File& f, const std::string& name) {
  if (!SizeSignalIgnored) {
    // A file-size limit must give a short write, not end the program.
    signal(SIGXFSZ, SIG_IGN);
    SizeSignalIgnored = true;
  }
  f = File{};
  f.path = name;
  int err = 0;
  if (NextCall(FaultOp::Open, err) != Injected::None) {
    errno = err;
    return false;
  }
  if (name.empty()) {
    errno = ENOENT;
    return false;
  }
  // A save through a symbolic link replaces the file the link points to.
  struct stat st;
  if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(name.c_str(), nullptr);
    if (real != nullptr) {
      f.path = real;
      free(real);
    }
  }
  if (stat(f.path.c_str(), &st) == 0) {
    // Only a regular file that may be written can be replaced.
    if (!S_ISREG(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (access(f.path.c_str(), W_OK) != 0) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  // The temporary file lives in the target's folder, so the final rename
  // stays inside one file system.
  if (!OpenTemp(f)) return false;
  f.saving = true;
  f.writable = true;
  f.done = true;
  return true;
}

size_t Read(File& f, void* buf, size_t n) {
  int err = 0;
  Injected fault = NextCall(FaultOp::Read, err);
  if (f.fd < 0 || n == 0) return 0;
  if (fault == Injected::Fail) {
    errno = err;
    return 0;
  }
  size_t want = BudgetAllows(Plan.readBudget, ReadBytesSoFar, n);
  if (fault == Injected::Short) want = want / 2;
  auto* p = static_cast<unsigned char*>(buf);
  size_t moved = 0;
  while (moved < want) {
    ssize_t r = ::read(f.fd, p + moved, want - moved);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    moved += static_cast<size_t>(r);
  }
  ReadBytesSoFar += static_cast<long long>(moved);
  return moved;
}

size_t Write(File& f, const void* buf, size_t n) {
  int err = 0;
  Injected fault = NextCall(FaultOp::Write, err);
  size_t moved = 0;
  if (f.fd >= 0 && f.writable && fault != Injected::Fail) {
    size_t want = BudgetAllows(Plan.writeBudget, WrittenBytesSoFar, n);
    if (fault == Injected::Short) want = want / 2;
    const auto* p = static_cast<const unsigned char*>(buf);
    while (moved < want) {
      ssize_t w = ::write(f.fd, p + moved, want - moved);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      moved += static_cast<size_t>(w);
    }
    WrittenBytesSoFar += static_cast<long long>(moved);
  } else if (fault == Injected::Fail) {
    errno = err;
  }
  if (moved < n) f.writeFailed = true;
  PauseAfterWrite();
  return moved;
}

bool Rewind(File& f) {
  if (f.fd < 0) return false;
  return lseek(f.fd, 0, SEEK_SET) == 0;
}

bool Truncate(File& f) {
  if (f.fd < 0 || !f.writable) return false;
  off_t pos = lseek(f.fd, 0, SEEK_CUR);
  if (pos < 0) return false;
  int r;
  do {
    r = ftruncate(f.fd, pos);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return false;
  if (pos == 0) f.writeFailed = false;
  return true;
}

void SetNewName(File& f, const std::string& newName) { f.newName = newName; }

bool Close(File& f) {
  if (f.fd < 0) {
    f.done = false;
    return false;
  }
  if (f.saving) {
    bool ok = CloseSave(f);
    if (ok && !f.newName.empty()) {
      ok = RenameNoReplace(f.path, f.newName);
      if (ok) SyncFolderOf(f.newName);
    }
    f.newName.clear();
    f.done = ok;
    return ok;
  }
  int err = 0;
  Injected closeFault = NextCall(FaultOp::Close, err);
  int closed = ::close(f.fd);
  f.fd = -1;
  bool ok = closeFault == Injected::None && closed == 0;
  if (ok && !f.newName.empty()) {
    ok = RenameNoReplace(f.path, f.newName);
    if (ok) SyncFolderOf(f.newName);
  }
  f.newName.clear();
  f.done = ok;
  return ok;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  int err = 0;
  if (NextCall(FaultOp::Rename, err) != Injected::None) {
    errno = err;
    return false;
  }
  return RenameExclusive(from, to);
}

bool Exists(const std::string& name) {
  int fd = OpenRegular(name, O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void SetFaults(const FaultPlan& plan) {
  Plan = plan;
  for (long& c : Calls) c = 0;
  ReadBytesSoFar = 0;
  WrittenBytesSoFar = 0;
}

long CallCount(FaultOp op) { return Calls[static_cast<int>(op)]; }

void Reset() { SetFaults(FaultPlan{}); }

}  // namespace FileSys
