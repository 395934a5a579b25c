#include "files/BaseLock.h"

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
  FileSys::RemoveStaleTemps(base + ".CFG");
  FileSys::RemoveStaleTemps(base + ".WRK");
  return Outcome::Held;
}

void Release(Lock& lock) {
  FileSys::UnlockBase(lock.handle);
  lock.handle = FileSys::NoHandle;
}

}  // namespace BaseLock
