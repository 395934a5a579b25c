// Cli: the command-line companion kelvaron-cli, for batch runs, scripts and
// inspection, on the same modules as the full-screen program. This module
// holds the table of the commands and runs one command line; the commands
// live in their own modules (CliNet: show, learn, work; CliPatterns: export,
// import; CliTable: table, plot; CliDraw: draw; CliNew: new; CliSweep:
// sweep; CliCode: code), what they share in CliCommon.
#pragma once

#include "app/CliCommon.h"

namespace Cli {

// Runs one command line (argv[0] is the program). Messages go to Err,
// results to Out. Returns the exit code (CliCommon): ExitOk 0 success,
// ExitUsage 1 wrong usage, ExitFile 2 a file that cannot be read or
// written (every file unchanged), ExitPartial 3 a file replaced but not all
// of the work complete. Expects the modules in their start-up state (a
// fresh process, or Main::Reset()).
int Run(int argc, char** argv);

}  // namespace Cli
