/*
 * Locks a base through the name of its configuration file, which stands for both files of the
 * pair. AcquireWithin builds a timed wait out of repeated Acquire calls that do not wait.
 */
#include "files/BaseLock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace BaseLock {

Outcome Acquire(Lock& lock, const std::string& base, bool wait) {
  switch (FileSys::LockBase(base + ".CFG", wait, &lock.handle)) {
    case FileSys::LockResult::Held:
      break;
    case FileSys::LockResult::Busy:
      return Outcome::Busy;
    case FileSys::LockResult::Failed:
      return Outcome::Failed;
  }
  // Only after the lock is held: before that, a temporary file may belong to a save still running.
  FileSys::RemoveStaleTemps(base + ".CFG");
  FileSys::RemoveStaleTemps(base + ".WRK");
  return Outcome::Held;
}

Outcome AcquireWithin(Lock& lock, const std::string& base, double seconds) {
  using Clock = std::chrono::steady_clock;
  // The cap keeps the conversion to clock ticks from overflowing on huge values.
  const Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(std::min(seconds, 1e9)));
  for (;;) {
    // Tried before the clock is read, so 0 seconds still gives one attempt.
    const Outcome outcome = Acquire(lock, base, false);
    if (outcome != Outcome::Busy) return outcome;
    const Clock::time_point now = Clock::now();
    if (now >= end) return Outcome::Busy;
    // Looked at again every 20 ms: soon after the holder is done, at little
    // cost while it is not.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
  }
}

int HolderOf(const std::string& base, bool* stopped) {
  return FileSys::LockHolder(base + ".CFG", stopped);
}

void Release(Lock& lock) {
  FileSys::UnlockBase(lock.handle);
  // A second Release, such as the one in Holder's destructor, then finds nothing held.
  lock.handle = FileSys::NoHandle;
}

}  // namespace BaseLock
