// CliDraw: the command draw of kelvaron-cli: the network of BASE.CFG as an
// SVG picture, on request with the values of a working run on one pattern.
#pragma once

#include "app/CliCommon.h"

namespace Cli {

extern const Command DrawCommand;

}  // namespace Cli
