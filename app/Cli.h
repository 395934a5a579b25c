// Cli: the command-line companion kelvaron-cli, for batch runs, scripts and
// inspection, on the same modules as the full-screen program.
#pragma once

#include <cstdio>
#include <string>

#include "network/FixedPoint.h"

namespace Cli {

// Runs one command line (argv[0] is the program). Messages go to standard
// error, results to standard output. Returns the exit code: 0 success,
// 1 wrong usage, 2 a file that cannot be read or written. Expects the
// modules in their start-up state (a fresh process, or Main::Reset()).
int Run(int argc, char** argv);

// Where Run writes results and messages: standard output and standard error
// unless a caller (a test) points them elsewhere. The progress bar of a
// learning run appears on Err only when Err is a terminal.
extern std::FILE* Out;
extern std::FILE* Err;

// The learning factor as the parameter form takes it: a text d, d. , d.d or
// d.dd (0.00 .. 9.99) valued like the form's d.dd field, then RealToFixed.
// FALSE (factor unchanged) for any other text.
bool ParseLearnFactor(const std::string& text, Fixed& factor);

// The average error of a pass as the learning run shows it: the magnitude of
// FixedToReal(average) with two decimals, e.g. "0.37".
std::string ErrorText(Fixed average);

// Out and Err back to standard output and standard error (tests).
void Reset();

}  // namespace Cli
