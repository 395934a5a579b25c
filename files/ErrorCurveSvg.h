// ErrorCurveSvg: the error curve of a learning run as a picture (plain SVG,
// no script): the average error of each pass over the pass numbers, with
// both axes, their ticks and labels, and the last pass marked with its
// error.
#pragma once

#include <string>
#include <vector>

namespace ErrorCurveSvg {

inline constexpr const char* CurveColour = "#1f5fbf";
inline constexpr const char* AxisColour = "#000000";
inline constexpr const char* GridColour = "#e0e0e0";
inline constexpr const char* Background = "#ffffff";

// The largest magnitude of an error the picture takes.
inline constexpr double MaxError = 1e9;

// A further curve over the same passes.
struct Series {
  std::string name;            // UTF-8, its name in the legend
  std::vector<double> values;  // one per pass, finite
  std::string colour;          // "#rrggbb"
};

struct Curve {
  std::vector<long> passes;    // pass numbers, normally ascending
  std::vector<double> errors;  // the error of each pass, same length, within +-MaxError
  std::string title;           // UTF-8, the line above the picture
  // With further curves: each drawn in its colour, and a legend names
  // them all, the first curve (`errors`, CurveColour) as `name`.
  std::string name;
  std::vector<Series> more;
  // When not 0: the pass marked by a dashed vertical line in MarkColour,
  // labelled with `markLabel`.
  long markPass = 0;
  std::string markLabel;
};

inline constexpr const char* MarkColour = "#d62728";

// Where the plot lies in the picture and which values its edges stand
// for: the x axis runs from firstPass to lastPass (the least and the
// largest pass number), the y axis from bottomError (0, or a round number
// below a negative error) to topError (a round number at or above the
// largest error of all curves, at least 0.01 above bottomError: the
// errors count in hundredths).
struct Frame {
  double left = 0, top = 0, width = 0, height = 0;
  double firstPass = 0, lastPass = 0, bottomError = 0, topError = 0;
};

// The frame Draw uses for this curve. REQUIRES: at least one pass.
Frame Layout(const Curve& curve);

// Picture coordinates of a pass number and of an error value in frame.
double X(const Frame& frame, double pass);
double Y(const Frame& frame, double error);

// The complete SVG document (UTF-8). The points are joined in the order
// given; a long ascending curve is drawn with the least and the largest
// error of each pixel column. REQUIRES: at least one pass.
std::string Draw(const Curve& curve);

}  // namespace ErrorCurveSvg
