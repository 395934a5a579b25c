// CliPatterns: the commands of kelvaron-cli that move patterns between a
// work file and a CSV file: export and import.
#pragma once

#include "app/CliCommon.h"

namespace Cli {

extern const Command ExportCommand;
extern const Command ImportCommand;

}  // namespace Cli
