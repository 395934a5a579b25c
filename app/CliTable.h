// CliTable: the commands of kelvaron-cli around tables and curves: table
// (the transfer-function table generator) and plot (the error curve of a
// learning run); and kelvaron-maketable, the generator's program of its own.
#pragma once

#include "app/CliCommon.h"

namespace Cli {

extern const Command TableCommand;
extern const Command PlotCommand;

// Runs kelvaron-maketable: "[--centre C] [--steepness K] [--force] [DATEI]"
// writes the table of the shape to DATEI (default STANDARD.FKT) with the
// same options, checks and messages as the table command; an existing DATEI
// is kept unless --force. Returns the exit code (0, 1 wrong usage, 2 not
// written).
int RunMakeTable(int argc, char** argv);

}  // namespace Cli
