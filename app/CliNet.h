// CliNet: the commands of kelvaron-cli that work on the network: show (the
// network and its patterns as text), learn (the learning run) and work (the
// working run), each bit for bit the full-screen program's.
#pragma once

#include "app/CliCommon.h"

namespace Cli {

extern const Command ShowCommand;
extern const Command LearnCommand;
extern const Command WorkCommand;

}  // namespace Cli
