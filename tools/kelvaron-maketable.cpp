// kelvaron-maketable: writes a transfer-function table file ("STANDARD.FKT")
// that samples a logistic function and its derivative on the net inputs
// 0.00 .. 3.00.
//
//   kelvaron-maketable [--centre C] [--steepness K] [--force] [FILE]
//
// FILE defaults to STANDARD.FKT and is kept when it exists, unless --force;
// the defaults of C and K are those of the table shipped in example/. The
// same generator as "kelvaron-cli table", with the same options and checks;
// a tool of the build, not installed.
#include "app/CliTable.h"

int main(int argc, char** argv) { return Cli::RunMakeTable(argc, argv); }
