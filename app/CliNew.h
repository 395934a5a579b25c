// CliNew: the command new of kelvaron-cli: a new network, the one the
// configuration dialog of the full-screen program makes (the same limits
// and refusals, the same connections, the same first weights as right
// after a program start), written as BASE.CFG.
#pragma once

#include "app/CliCommon.h"

namespace Cli {

extern const Command NewCommand;

}  // namespace Cli
