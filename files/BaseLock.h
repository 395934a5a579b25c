// BaseLock: the exclusive lock of one base (the pair BASE.CFG and BASE.WRK)
// among the programs of Kelvaron, held from reading a base to replacing its
// files, so that two runs on one base never lose an update.
//
// The lock is an flock(2) lock and leaves no file behind: on the
// configuration file itself while it exists, else on its folder. A save
// replaces the configuration file by a new one (a new inode), so after
// waiting the lock is checked again against the file the name leads to now
// and taken anew on that one when it changed. Whoever holds the lock and
// replaces the configuration file does so as the last change to the base's
// files before releasing it.
//
// Locks are advisory: they keep Kelvaron's own programs apart, not other
// programs that write the files.
#pragma once

#include <string>

#include "files/FileSys.h"

namespace BaseLock {

struct Lock {
  FileSys::Handle handle = FileSys::NoHandle;  // NoHandle when not held
};

enum class Outcome { Held, Busy, Failed };

// Takes the lock of the base `base` (the name without extension, a folder
// in front allowed). With wait, waits for another holder to release it;
// without, returns Busy at once. Failed when neither BASE.CFG nor its folder
// can be opened. Once held, removes the temporary files that killed saves of
// BASE.CFG and BASE.WRK left behind (FileSys::RemoveStaleTemps).
// REQUIRES: lock not held.
Outcome Acquire(Lock& lock, const std::string& base, bool wait);

// Takes the lock as Acquire with wait does, but waits at most `seconds`
// (0: not at all): Busy when another holder keeps it that long.
// REQUIRES: lock not held, seconds >= 0.
Outcome AcquireWithin(Lock& lock, const std::string& base, double seconds);

// Who holds the lock of `base` now: the process id, 0 when nobody does or
// that cannot be told; *stopped tells whether that process is stopped.
int HolderOf(const std::string& base, bool* stopped);

// Releases the lock; nothing when it is not held.
void Release(Lock& lock);

// Releases the lock when it goes out of scope.
struct Holder {
  Lock lock;
  Holder() = default;
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { Release(lock); }
};

}  // namespace BaseLock
