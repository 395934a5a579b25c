// FaultFiles: a file backend for tests that wraps the real one and makes
// chosen calls fail, reads or writes come up short, or saves slow.
//
// SetFaults installs the wrapper around the backend in use before it (the
// POSIX one unless a test installed another) and starts counting the calls;
// FileSys::Reset (also reached through Main::Reset) takes it out again.
#pragma once

#include "files/FileSys.h"

namespace FaultFiles {

// The calls that are counted and can be made to fail. Open counts each
// FileSys::OpenExisting and OpenForSave; Fsync both the flush of a save and
// that of its folder; Rename the rename that puts a save in place as well as
// every rename that refuses an existing target.
enum class FaultOp { None, Read, Write, Fsync, Close, Open, Rename };
// Short: a failing Read or Write moves half of the bytes asked for (for the
// other operations it is the same as Eio); Eio, Enospc: the call moves
// nothing and fails with that error.
enum class FaultKind { Short, Eio, Enospc };

struct FaultPlan {
  // Byte budgets: once this many bytes have been read (written) in total,
  // every further read (write) comes up short. Negative: no limit.
  long long readBudget = -1;
  long long writeBudget = -1;
  // Make the failAt-th call (counting from 1) of operation failOp fail with
  // failKind; with persistent, that call and every later one fail.
  FaultOp failOp = FaultOp::None;
  long failAt = 0;
  FaultKind failKind = FaultKind::Eio;
  bool persistent = false;
  // Pause in milliseconds after every write (lets tests interrupt a save).
  int writeDelayMs = 0;
  // Give every save a named temporary file from the start, even where an
  // unnamed one is possible (tests both ways of saving).
  bool namedTemp = false;
};

// Installs the wrapper with `plan` and resets the counters; SetFaults({})
// keeps counting without any fault.
void SetFaults(const FaultPlan& plan);

// Number of calls of op since the last SetFaults (counted only while the
// wrapper is installed).
long CallCount(FaultOp op);

// Removes the plan, resets the counters and puts the real backend back
// (FileSys::Reset).
void Reset();

}  // namespace FaultFiles
