/*
 * Turns a network into the text of an SVG picture: a column of circles for each of the three
 * layers, strokes for the connections, and a legend. All positions derive from the layer counts
 * and name lengths: Size gives the canvas, CellCentre places a cell by its number counted from 1,
 * and Draw uses both for everything it writes. No state is kept between calls, so Size and
 * CellCentre agree with a drawing as long as the network is unchanged.
 */
#include "files/NetworkSvg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/Hundredths.h"
#include "files/SvgText.h"

namespace NetworkSvg {
namespace {

constexpr double Spacing = 48.0;    // between the centres of two cells of a layer
constexpr double Top = 70.0;        // room for the title
constexpr double Bottom = 90.0;     // room for the legend
constexpr double LayerGap = 240.0;  // between the layers' columns
// An estimate, since nothing here can measure text; it belongs to the font size 13 set on the svg
// element in Draw, so change both together.
constexpr double CharWidth = 7.8;   // a character of the name font, roughly
constexpr double NameGap = 10.0;    // between a circle and its name

// Looks at `count` names from `first` on. The names list holds the inputs first and the outputs
// right after them, none for hidden cells; names missing at the end count as length 0.
size_t LongestName(const Network& net, size_t first, size_t count) {
  size_t longest = 0;
  for (size_t k = first; k < first + count && k < net.names.size(); ++k)
    longest = std::max(longest, SvgText::Characters(net.names[k]));
  return longest;
}

// The x of the input circles' centres. Input names end just left of their circles, so the longest
// one pushes all columns right: 10 characters add 78.
double LeftColumn(const Network& net) {
  return 30.0 + CellRadius + NameGap +
         CharWidth * static_cast<double>(LongestName(net, 0, net.inputs));
}

// At least 1, so a network without cells still gets the height of one row.
uint16_t Tallest(const Network& net) {
  return std::max<uint16_t>({net.inputs, net.hidden, net.outputs, uint16_t{1}});
}

// 0 input, 1 hidden, 2 output.
int Layer(const Network& net, uint16_t c) {
  // Checks no range: 0 counts as an input and any number past the last cell as an output. With 2
  // inputs and 3 hidden cells, 1-2 are inputs, 3-5 hidden, 6 and up outputs.
  if (c <= net.inputs) return 0;
  if (c <= net.inputs + net.hidden) return 1;
  return 2;
}

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

const char* WeightColour(Fixed w) {
  return w > 0 ? PositiveColour : w < 0 ? NegativeColour : ZeroColour;
}

}  // namespace

Point Size(const Network& net) {
  // With values, each output name is followed by "(Wert -d.dd)", or with
  // targets from outside by "(Soll -d.dd, Ausgabe -d.dd)".
  const double targets = net.activations.empty() ? 0.0
                         : net.expected.empty()  ? 12 * CharWidth
                                                 : 28 * CharWidth;
  // Follows the longest output label from left to right: two gaps to the output column, circle,
  // name, value text, margin.
  const double right = LeftColumn(net) + 2 * LayerGap + CellRadius + NameGap +
                       CharWidth * static_cast<double>(LongestName(net, net.inputs, net.outputs)) +
                       targets + 30.0;
  // With 3 cells in the tallest layer: 70 + 144 + 90 = 304.
  const double height = Top + Spacing * Tallest(net) + Bottom;
  return {std::max(right, 560.0), height};
}

// REQUIRES: c is between 1 and the number of cells.
Point CellCentre(const Network& net, uint16_t c) {
  const int layer = Layer(net, c);
  const uint16_t count = layer == 0 ? net.inputs : layer == 1 ? net.hidden : net.outputs;
  const uint16_t index = static_cast<uint16_t>(layer == 0   ? c - 1
                                               : layer == 1 ? c - 1 - net.inputs
                                                            : c - 1 - net.inputs - net.hidden);
  // Each layer is centred on the tallest one.
  const double offset = (Tallest(net) - count) * Spacing / 2.0;
  // Half a spacing puts a centre in the middle of its row. With 2 inputs and 3 hidden cells the
  // inputs get an offset of 24 and stand at y 118 and 166, the hidden cells at 94, 142 and 190.
  return {LeftColumn(net) + layer * LayerGap, Top + Spacing / 2.0 + offset + index * Spacing};
}

double StrokeWidth(Fixed weight, int largest) {
  const double size = std::abs(static_cast<int>(weight));
  // Also avoids dividing by zero when every weight is 0.
  if (largest <= 0) return 1.0;
  // Grows linearly from 1 to 8: weight -50 with largest 200 gives 1 + 7 * 0.25 = 2.75.
  return 1.0 + 7.0 * std::min(1.0, size / largest);
}

std::string Draw(const Network& net) {
  using SvgText::Escaped;
  const Point size = Size(net);
  const uint16_t cells = static_cast<uint16_t>(net.inputs + net.hidden + net.outputs);
  int largest = 0;
  for (const Connection& c : net.connections)
    largest = std::max(largest, std::abs(static_cast<int>(c.weight)));

  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(size.x) + "\" height=\"" +
       Number(size.y) + "\" viewBox=\"0 0 " + Number(size.x) + " " + Number(size.y) +
       "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"13\">\n";
  s += "<title>" + Escaped(net.title) + "</title>\n";
  // Must come before the other shapes, since SVG paints in document order.
  s += "<rect width=\"100%\" height=\"100%\" fill=\"" + std::string(Background) + "\"/>\n";
  s += "<text x=\"20\" y=\"28\" font-size=\"16\" font-weight=\"bold\">" + Escaped(net.title) +
       "</text>\n";
  const char* headings[3] = {"Eingabezellen", "Verborgene Zellen", "Ausgabezellen"};
  for (int layer = 0; layer < 3; ++layer)
    s += "<text x=\"" + Number(LeftColumn(net) + layer * LayerGap) + "\" y=\"" + Number(Top - 14) +
         "\" text-anchor=\"middle\" fill=\"#505050\">" + headings[layer] + "</text>\n";

  // Connections first, so the cells lie on top of them.
  s += "<g id=\"verbindungen\" fill=\"none\" stroke-linecap=\"round\">\n";
  for (const Connection& c : net.connections) {
    // Layer and CellCentre would give a place even to numbers that name no cell.
    if (c.from < 1 || c.from > cells || c.to < 1 || c.to > cells) continue;
    const Point a = CellCentre(net, c.from), b = CellCentre(net, c.to);
    std::string shape;
    // Only a connection to the next layer is straight; backward ones get an arc too.
    if (Layer(net, c.to) - Layer(net, c.from) == 1) {
      shape = "<line x1=\"" + Number(a.x) + "\" y1=\"" + Number(a.y) + "\" x2=\"" + Number(b.x) +
              "\" y2=\"" + Number(b.y) + "\"";
    } else {
      // Within a layer or across the hidden one: an arc that leaves the
      // straight way free.
      const double bend = Layer(net, c.from) == Layer(net, c.to) ? 0.6 * LayerGap / 2 : Spacing;
      // The control point of the curve: 72 to the right within a layer, 48 up otherwise. The curve
      // itself bends half as far. Comparing x exactly works because cells of one layer get it from
      // the same expression.
      const Point m = {(a.x + b.x) / 2 + bend * (a.x == b.x ? 1 : 0),
                       (a.y + b.y) / 2 - (a.x == b.x ? 0 : bend)};
      shape = "<path d=\"M " + Number(a.x) + " " + Number(a.y) + " Q " + Number(m.x) + " " +
              Number(m.y) + " " + Number(b.x) + " " + Number(b.y) + "\"";
    }
    // The shape's tag is still open here; its second character, 'l' or 'p', tells which closing
    // tag fits.
    s += shape + " stroke=\"" + WeightColour(c.weight) + "\" stroke-width=\"" +
         Number(StrokeWidth(c.weight, largest)) + "\"><title>" + std::to_string(c.from) + " nach " +
         std::to_string(c.to) + ": " + Hundredths::Text(c.weight) + "</title>" +
         (shape[1] == 'l' ? "</line>" : "</path>") + "\n";
  }
  s += "</g>\n";

  // Needs a value for every cell, so activations[c - 1] below stays in range.
  const bool values = net.activations.size() >= cells;
  s += "<g id=\"zellen\">\n";
  for (uint16_t c = 1; c <= cells; ++c) {
    const Point p = CellCentre(net, c);
    const int layer = Layer(net, c);
    const char* fill = layer == 0 ? InputFill : layer == 1 ? HiddenFill : OutputFill;
    std::string name;
    if (layer == 0 && c - 1u < net.names.size()) name = net.names[c - 1];
    // Wraps to a huge number for cells before the outputs, so use it only where layer is 2. With 2
    // inputs and 3 hidden cells, cell 7 has index 1 and the name names[3].
    const size_t outputIndex = c - 1u - net.inputs - net.hidden;
    if (layer == 2 && net.inputs + outputIndex < net.names.size())
      name = net.names[net.inputs + outputIndex];
    s += "<circle cx=\"" + Number(p.x) + "\" cy=\"" + Number(p.y) + "\" r=\"" + Number(CellRadius) +
         "\" fill=\"" + fill + "\" stroke=\"#303030\" stroke-width=\"1.5\"><title>Zelle " +
         std::to_string(c) + (name.empty() ? "" : " " + Escaped(name)) + "</title></circle>\n";
    if (values)
      s += "<text x=\"" + Number(p.x) + "\" y=\"" + Number(p.y + 4) +
           "\" text-anchor=\"middle\" font-size=\"10\">" +
           Hundredths::Text(net.activations[c - 1]) + "</text>\n";
    if (layer == 0)
      s += "<text x=\"" + Number(p.x - CellRadius - NameGap) + "\" y=\"" + Number(p.y + 4) +
           "\" text-anchor=\"end\">" + Escaped(name) + "</text>\n";
    if (layer == 2) {
      // Escaped before the tspan markup is added, which escaping would destroy.
      std::string label = Escaped(name);
      if (values && outputIndex < net.expected.size()) {
        const Fixed target = net.expected[outputIndex];
        const Fixed output = net.activations[c - 1];
        const int off = target > output ? target - output : output - target;
        // The output turns to the warning colour from a difference of 26 on: target 100 with
        // output 75 stays grey, with 74 it does not.
        label += " <tspan fill=\"#505050\" font-size=\"11\">(Soll " + Hundredths::Text(target) +
                 ", Ausgabe </tspan><tspan id=\"ausgabe" + std::to_string(outputIndex + 1) +
                 "\" font-size=\"11\" font-weight=\"bold\" fill=\"" +
                 (off > 25 ? WarningColour : "#505050") + "\">" + Hundredths::Text(output) +
                 "</tspan><tspan fill=\"#505050\" font-size=\"11\">)</tspan>";
      } else if (values && outputIndex < net.targets.size()) {
        label += " <tspan fill=\"#505050\" font-size=\"11\">(Wert " +
                 Hundredths::Text(net.targets[outputIndex]) + ")</tspan>";
      }
      s += "<text x=\"" + Number(p.x + CellRadius + NameGap) + "\" y=\"" + Number(p.y + 4) + "\">" +
           label + "</text>\n";
    }
  }
  s += "</g>\n";

  // Legend.
  const double y = size.y - Bottom + 30;
  s += "<g id=\"legende\" font-size=\"12\">\n";
  s += "<line x1=\"20\" y1=\"" + Number(y) + "\" x2=\"60\" y2=\"" + Number(y) + "\" stroke=\"" +
       PositiveColour + "\" stroke-width=\"4\"/>\n";
  s += "<text x=\"68\" y=\"" + Number(y + 4) + "\">positives Gewicht</text>\n";
  s += "<line x1=\"200\" y1=\"" + Number(y) + "\" x2=\"240\" y2=\"" + Number(y) + "\" stroke=\"" +
       NegativeColour + "\" stroke-width=\"4\"/>\n";
  s += "<text x=\"248\" y=\"" + Number(y + 4) + "\">negatives Gewicht</text>\n";
  // The cap keeps the cast within a signed 16-bit value: a magnitude of 32768 is shown as 32767.
  s += "<text x=\"20\" y=\"" + Number(y + 24) + "\">Strichbreite nach dem Betrag, der groesste: " +
       Hundredths::Text(static_cast<Fixed>(std::min(largest, 32767))) + "</text>\n";
  if (values && !net.runLabel.empty())
    s += "<text x=\"20\" y=\"" + Number(y + 44) + "\">" + Escaped(net.runLabel) + "</text>\n";
  s += "</g>\n</svg>\n";
  return s;
}

}  // namespace NetworkSvg
