// SweepSvg: the outcome of a sweep as a picture (plain SVG, no script):
// over learning factors alone a curve of the last error against the
// factor; over a grid of seeds and factors a heat map, one cell per pair,
// coloured by its last mse on a scale from the least to the largest value,
// with the scale beside it.
#pragma once

#include <string>
#include <vector>

namespace SweepSvg {

inline constexpr const char* ErrorColour = "#1f5fbf";
inline constexpr const char* MseColour = "#ff7f0e";
inline constexpr const char* AxisColour = "#000000";
inline constexpr const char* GridColour = "#e0e0e0";
inline constexpr const char* Background = "#ffffff";
// The heat map: the least value, the middle and the largest of the scale;
// a pair whose run came to no end.
inline constexpr const char* LowColour = "#1a9850";
inline constexpr const char* MiddleColour = "#fee08b";
inline constexpr const char* HighColour = "#d73027";
inline constexpr const char* MissingColour = "#bfbfbf";

// The largest magnitude of a value the pictures take.
inline constexpr double MaxValue = 1e9;

// One run of the sweep. `ran` FALSE: it came to no end (or ran no pass),
// and its values count for nothing.
struct Run {
  double rate = 0;  // the learning factor
  long seed = 0;    // with seeds
  bool ran = false;
  double error = 0;  // the shown error of its last pass, within +-MaxValue
  double mse = 0;    // mse of its last pass, within +-MaxValue
};

struct Outcome {
  std::string title;      // UTF-8, the line above the picture
  std::vector<Run> runs;  // the rows of the sweep, in their order
  bool seeded = false;    // a grid of seeds and factors: the heat map
};

// Where the plot lies and which values its edges stand for: x from
// firstRate to lastRate, y (the curve) from bottomValue to topValue. The heat map
// uses the place alone.
struct Frame {
  double left = 0, top = 0, width = 0, height = 0;
  double firstRate = 0, lastRate = 0, bottomValue = 0, topValue = 0;
};

// The frame Draw uses. REQUIRES: at least one run.
Frame Layout(const Outcome& outcome);

// Picture coordinates of a factor and of an error value (the curve).
double X(const Frame& frame, double rate);
double Y(const Frame& frame, double value);

// The heat map's factors (its columns, ascending) and seeds (its rows,
// ascending, the least at the top), each once.
std::vector<double> Rates(const Outcome& outcome);
std::vector<long> Seeds(const Outcome& outcome);

// The centre of the heat map's cell of this factor and seed in the
// picture. REQUIRES: both among Rates and Seeds.
void CellCentre(const Outcome& outcome, double rate, long seed, double& x, double& y);

// The least and the largest mse of the runs that ran (0, 0 when none did).
void MseRange(const Outcome& outcome, double& low, double& high);

// The colour "#rrggbb" of value v on the scale from low to high (LowColour
// at low, MiddleColour halfway, HighColour at high); LowColour when the
// scale has no width.
std::string ScaleColour(double low, double high, double v);

// The centre of the scale bar's point for value v in the picture (the
// heat map). REQUIRES: a seeded outcome.
void ScalePoint(const Outcome& outcome, double v, double& x, double& y);

// The complete SVG document (UTF-8). REQUIRES: at least one run.
std::string Draw(const Outcome& outcome);

}  // namespace SweepSvg
