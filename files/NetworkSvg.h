// NetworkSvg: the network as a picture (plain SVG, no script): the cells in
// their three layers (inputs left, hidden cells in the middle, outputs
// right) with their names, every connection drawn in the colour of its sign
// and with a width that grows with its size, and on request the values of a
// working run inside the cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/FixedPoint.h"

namespace NetworkSvg {

// Colours of the picture (SVG hex notation).
inline constexpr const char* PositiveColour = "#1f5fbf";  // weight above 0.00
inline constexpr const char* NegativeColour = "#d02818";  // weight below 0.00
inline constexpr const char* ZeroColour = "#a0a0a0";      // weight 0.00
inline constexpr const char* InputFill = "#fff2b0";
inline constexpr const char* HiddenFill = "#e4e4e4";
inline constexpr const char* OutputFill = "#bfe8bf";
inline constexpr const char* Background = "#ffffff";

struct Connection {
  uint16_t from = 0, to = 0;  // cell numbers, 1..inputs + hidden + outputs
  Fixed weight = 0;
};

// What the picture shows. Cells are numbered as in the network: 1..inputs
// the input cells, then the hidden cells, then the output cells.
struct Network {
  uint16_t inputs = 0, hidden = 0, outputs = 0;
  std::vector<std::string> names;  // UTF-8: the input names, then the output names
  std::vector<Connection> connections;
  std::string title;  // UTF-8, the line above the picture
  // Values of a working run: activations[c - 1] for cell c (inputs: the
  // input values), and the value the pattern stores for each output
  // (labelled "Wert"); empty for a picture without values.
  std::vector<Fixed> activations;
  std::vector<Fixed> targets;
  // When not empty (with values): the target of each output from outside,
  // shown beside the output the run gave, that output in WarningColour
  // where it lies more than 0.25 from the target; the stored values are
  // then not shown.
  std::vector<Fixed> expected;
  std::string runLabel;  // UTF-8, names the pattern of the values
};

// The colour of an output more than 0.25 from its target.
inline constexpr const char* WarningColour = "#d62728";

struct Point {
  double x = 0, y = 0;
};

// Radius of a cell's circle in the picture's units (pixels).
inline constexpr double CellRadius = 17.0;

// The centre of cell c (1-based) in the picture drawn by Draw for net.
// REQUIRES: 1 <= c <= inputs + hidden + outputs.
Point CellCentre(const Network& net, uint16_t c);

// The width of the stroke Draw gives a connection of this weight, where
// largest is the largest weight magnitude of the network (in hundredths).
double StrokeWidth(Fixed weight, int largest);

// Width and height of the picture.
Point Size(const Network& net);

// The complete SVG document (UTF-8). Texts are escaped for XML; characters
// that XML cannot hold (control characters) become U+FFFD.
std::string Draw(const Network& net);

}  // namespace NetworkSvg
