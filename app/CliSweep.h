// CliSweep: the command sweep of kelvaron-cli: the same learning run from
// the same starting weights for each of a series of learning factors, on
// several processors at once, as a table; no file is changed.
//
// Each factor's run takes a process of its own (fork): the network, its
// weights and the engine's plan are module state of a program built for one
// network, and a child process gets its own copy of the loaded files
// without a line of the single-network program changing. Where that is
// faster, up to 16 runs go side by side through the lanes of one process
// (SweepLanes): groups of them one after the other in the sweep's own
// process, or each group in a child process of its own, several at once.
#pragma once

#include "app/CliCommon.h"

namespace Cli {

extern const Command SweepCommand;

}  // namespace Cli
