// Cli: the command-line companion kelvaron-cli, for batch runs, scripts and
// inspection, on the same modules as the full-screen program.
#pragma once

namespace Cli {

// Runs one command line (argv[0] is the program). Messages go to standard
// error, results to standard output. Returns the exit code: 0 success,
// 1 wrong usage, 2 a file that cannot be read or written.
int Run(int argc, char** argv);

}  // namespace Cli
