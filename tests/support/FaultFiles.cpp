/*
 * Sits between the file layer and a real backend, counting selected calls and making them fail as
 * the current plan says. SetFaults remembers the backend in use, installs the table of wrapper
 * functions and clears the counters. From then on a counted call first asks NextCall for its
 * outcome, then either reports failure or forwards to the remembered backend, while reads and
 * writes are also held to a byte budget. Plan, counters and byte totals are shared by all handles
 * until the next SetFaults or Reset.
 */
#include "tests/support/FaultFiles.h"

#include <cerrno>
#include <ctime>
#include <string>

namespace FaultFiles {
namespace {

using FileSys::Handle;
using FileSys::NoHandle;

// Calls is indexed by the enum value, so an operation added after Rename needs a larger count
// here.
constexpr int OpCount = 7;  // FaultOp::None .. FaultOp::Rename

FaultPlan Plan;
long Calls[OpCount] = {};
// Bytes actually moved, summed over all handles, so one budget spans every file touched.
long long ReadBytesSoFar = 0;
long long WrittenBytesSoFar = 0;
const FileSys::Backend* Inner = nullptr;

// Falls back to the POSIX backend while no inner one has been remembered.
const FileSys::Backend& In() { return Inner != nullptr ? *Inner : FileSys::PosixBackend(); }

// The outcome the plan gives the call of op that is being made now.
enum class Injected { None, Short, Fail };

// Counts the call even when no fault is planned, which is what lets CallCount work with an empty
// plan. With failAt 3, only the third call is hit; with persistent, the third and all later ones.
// On a hit errno is set here, before the caller returns.
Injected NextCall(FaultOp op) {
  long n = ++Calls[static_cast<int>(op)];
  if (Plan.failOp != op || Plan.failAt <= 0) return Injected::None;
  bool hit = Plan.persistent ? n >= Plan.failAt : n == Plan.failAt;
  if (!hit) return Injected::None;
  switch (Plan.failKind) {
    case FaultKind::Short:
      errno = EIO;
      return (op == FaultOp::Read || op == FaultOp::Write) ? Injected::Short : Injected::Fail;
    case FaultKind::Eio:
      errno = EIO;
      return Injected::Fail;
    case FaultKind::Enospc:
      errno = ENOSPC;
      return Injected::Fail;
  }
  return Injected::None;
}

// How many of n bytes the byte budget still lets through.
size_t BudgetAllows(long long budget, long long usedSoFar, size_t n) {
  if (budget < 0) return n;
  // With a budget of 100 and 90 bytes used, a request for 20 gets 10, and later requests get 0.
  long long left = budget - usedSoFar;
  if (left <= 0) return 0;
  return static_cast<unsigned long long>(left) < n ? static_cast<size_t>(left) : n;
}

void PauseAfterWrite() {
  if (Plan.writeDelayMs <= 0) return;
  // 1500 ms becomes 1 s and 500000000 ns, since the nanosecond part must stay below one second.
  timespec t{Plan.writeDelayMs / 1000, (Plan.writeDelayMs % 1000) * 1000000L};
  // An interrupted nanosleep stores the remaining time in t, so a signal does not shorten the
  // pause.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

Handle OpenExisting(const std::string& name, bool* writable) {
  if (NextCall(FaultOp::Open) != Injected::None) return NoHandle;
  return In().openExisting(name, writable);
}

bool CheckSave(const std::string& name, std::string* target) {
  if (NextCall(FaultOp::Open) != Injected::None) return false;
  return In().checkSave(name, target);
}

Handle CreateTemp(const std::string& target, bool named, std::string* tempName) {
  return In().createTemp(target, named || Plan.namedTemp, tempName);
}

// The call is counted before the handle and size are checked, so an empty read also advances
// failAt.
size_t Read(Handle h, void* buf, size_t n) {
  Injected fault = NextCall(FaultOp::Read);
  if (h == NoHandle || n == 0 || fault == Injected::Fail) return 0;
  size_t want = BudgetAllows(Plan.readBudget, ReadBytesSoFar, n);
  // Halves what the budget allows, not the request: 100 asked with 60 left moves at most 30.
  if (fault == Injected::Short) want = want / 2;
  size_t moved = In().read(h, buf, want);
  ReadBytesSoFar += static_cast<long long>(moved);
  return moved;
}

size_t Write(Handle h, const void* buf, size_t n) {
  Injected fault = NextCall(FaultOp::Write);
  size_t moved = 0;
  if (h != NoHandle && fault != Injected::Fail) {
    size_t want = BudgetAllows(Plan.writeBudget, WrittenBytesSoFar, n);
    if (fault == Injected::Short) want = want / 2;
    moved = In().write(h, buf, want);
    WrittenBytesSoFar += static_cast<long long>(moved);
  }
  // Runs after failed writes too.
  PauseAfterWrite();
  return moved;
}

// A planned failure skips the real flush. SyncFolder shares this counter.
bool Sync(Handle h) { return NextCall(FaultOp::Fsync) == Injected::None && In().sync(h); }

bool SyncFolder(const std::string& name) {
  return NextCall(FaultOp::Fsync) == Injected::None && In().syncFolder(name);
}

// A failing close still lets the descriptor go.
bool Close(Handle h) {
  Injected fault = NextCall(FaultOp::Close);
  // The real close may change errno, so the injected value is kept and put back.
  int saved = errno;
  bool closed = In().close(h);
  if (fault == Injected::None) return closed;
  errno = saved;
  return false;
}

// On an injected failure nothing is renamed, so both names stay as they were.
bool Replace(const std::string& from, const std::string& to) {
  return NextCall(FaultOp::Rename) == Injected::None && In().replace(from, to);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  return NextCall(FaultOp::Rename) == Injected::None && In().renameNoReplace(from, to);
}

// The calls that are neither counted nor failed go straight through.
bool NameTemp(Handle h, const std::string& target, std::string* tempName) {
  return In().nameTemp(h, target, tempName);
}
void AdoptMode(Handle h, const std::string& model) { In().adoptMode(h, model); }
bool Rewind(Handle h) { return In().rewind(h); }
bool Cut(Handle h, bool* atStart) { return In().cut(h, atStart); }
void Discard(Handle h, const std::string& tempName) { In().discard(h, tempName); }
bool Exists(const std::string& name) { return In().exists(name); }
bool Taken(const std::string& name) { return In().taken(name); }
bool Remove(const std::string& name) { return In().remove(name); }
bool CopyMode(const std::string& model, const std::string& name) {
  return In().copyMode(model, name);
}
void Stamp(const std::string& name, FileSys::Stamp* s) { In().stamp(name, s); }
Handle LockBase(const std::string& cfgPath, bool wait, bool* busy) {
  return In().lockBase(cfgPath, wait, busy);
}
void UnlockBase(Handle lock) { In().unlockBase(lock); }
void StaleTemps(const std::string& target, std::vector<std::string>* names) {
  In().staleTemps(target, names);
}
unsigned Links(const std::string& name) { return In().links(name); }
Handle OpenInPlace(const std::string& name, bool* inPlace) {
  return In().openInPlace(name, inPlace);
}

// Filled by position, so the order must match the members of Backend; swapping two entries of the
// same signature, such as Exists and Taken, would still compile.
const FileSys::Backend Wrapper = {
    OpenExisting,    CheckSave,  CreateTemp, NameTemp,    AdoptMode, Read,    Write,
    Rewind,          Cut,        Sync,       SyncFolder,  Close,     Discard, Replace,
    RenameNoReplace, Exists,     Taken,      Remove,      CopyMode,  Stamp,   LockBase,
    UnlockBase,      StaleTemps, Links,      OpenInPlace,
};

}  // namespace

void SetFaults(const FaultPlan& plan) {
  // Skipped when the wrapper is already installed; otherwise Inner would point to the wrapper
  // itself and each forwarded call would recurse without end.
  if (&FileSys::CurrentBackend() != &Wrapper) {
    Inner = &FileSys::CurrentBackend();
    FileSys::SetBackend(Wrapper);
  }
  Plan = plan;
  for (long& c : Calls) c = 0;
  ReadBytesSoFar = 0;
  WrittenBytesSoFar = 0;
}

long CallCount(FaultOp op) { return Calls[static_cast<int>(op)]; }

void Reset() {
  Plan = FaultPlan{};
  for (long& c : Calls) c = 0;
  ReadBytesSoFar = 0;
  WrittenBytesSoFar = 0;
  Inner = nullptr;
  FileSys::Reset();
}

}  // namespace FaultFiles
