// CliCode: the command code of kelvaron-cli: the network of a base as a
// pair of plain C99 files, NAME.h and NAME.c, that compute what the program
// computes, to the bit (the text comes from CCode).
#pragma once

#include "app/CliCommon.h"

namespace Cli {

extern const Command CodeCommand;

}  // namespace Cli
