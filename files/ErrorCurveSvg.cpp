/*
 * Builds an SVG picture of the errors over the passes of a learning run: a main curve, further
 * curves with a legend, and a marked pass if wanted. Layout fixes the axis ranges from all the
 * curves, and X, Y and Points turn passes and errors into picture coordinates through that one
 * frame, so everything drawn lines up. Draw writes the elements in painting order, later ones
 * covering earlier ones. At least one pass is needed, and each curve needs a value for every pass.
 */
#include "files/ErrorCurveSvg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "files/SvgText.h"

namespace ErrorCurveSvg {
namespace {

using SvgText::Decimals;
using SvgText::Number;

constexpr double PictureWidth = 760, PictureHeight = 440;
constexpr double PlotLeft = 80, PlotTop = 50, PlotWidth = 640, PlotHeight = 320;

// The step of the error axis: as SvgText::NiceStep, but never below a hundredth,
// the finest difference of the errors a learning run gives (a smaller one
// would only split the axis into ever more ticks).
double ErrorStep(double span) { return std::max(0.01, SvgText::NiceStep(span, 5)); }

}  // namespace

Frame Layout(const Curve& curve) {
  Frame f;
  f.left = PlotLeft;
  f.top = PlotTop;
  f.width = PlotWidth;
  f.height = PlotHeight;
  const auto [first, last] = std::minmax_element(curve.passes.begin(), curve.passes.end());
  f.firstPass = static_cast<double>(*first);
  f.lastPass = static_cast<double>(*last);
  if (f.lastPass <= f.firstPass) {
    // A single pass gives no width, and X would divide by zero. Widened by half a pass each way,
    // pass 5 covers 4.5 to 5.5 and lands in the middle, at x = 80 + 0.5 * 640 = 400.
    f.firstPass -= 0.5;
    f.lastPass += 0.5;
  }
  // Both start at 0, so the zero line is in the frame however large the errors are.
  double high = 0, low = 0;
  for (double e : curve.errors) {
    high = std::max(high, e);
    low = std::min(low, e);
  }
  for (const Series& series : curve.more)
    for (double e : series.values) {
      high = std::max(high, e);
      low = std::min(low, e);
    }
  const double step = ErrorStep(high - low > 0 ? high - low : 1);
  // The ends are rounded outwards to whole steps; the 1e-9 keeps a multiple of the step that is
  // off by rounding from adding an empty step. The top is at least one step, even when every error
  // is 0, so Y has a height to divide by.
  f.topError = std::max(step, std::ceil(high / step - 1e-9) * step);
  f.bottomError = std::floor(low / step + 1e-9) * step;
  return f;
}

double X(const Frame& f, double pass) {
  return f.left + (pass - f.firstPass) / (f.lastPass - f.firstPass) * f.width;
}

double Y(const Frame& f, double error) {
  // SVG counts y downwards, hence the subtraction: bottomError lands at 370, topError at 50.
  return f.top + f.height - (error - f.bottomError) / (f.topError - f.bottomError) * f.height;
}

// The points of one curve: one point per pass, or for long runs the least
// and the largest value of each pixel column, so no peak is lost.
std::string Points(const Frame& f, const std::vector<long>& passes,
                   const std::vector<double>& values) {
  const double span = f.lastPass - f.firstPass;
  std::string points;
  const size_t n = passes.size();
  const bool ascending = std::is_sorted(passes.begin(), passes.end());
  // Up to 2560 passes, four per pixel column, every point is drawn; longer runs keep at most two
  // points for each of the 640 columns. Passes out of order are drawn in full too, since the
  // columns are filled by walking forward once.
  if (n <= 4 * static_cast<size_t>(f.width) || !ascending) {
    for (size_t k = 0; k < n; ++k)
      points += Number(X(f, static_cast<double>(passes[k]))) + "," + Number(Y(f, values[k])) + " ";
  } else {
    size_t k = 0;
    for (int column = 0; column < static_cast<int>(f.width) && k < n; ++column) {
      const double limit = f.firstPass + (column + 1) * span / f.width;
      double low = values[k], high = values[k];
      size_t lowAt = k, highAt = k;
      // The last column takes all that is left, so rounding in limit cannot drop the final passes.
      while (k < n && (static_cast<double>(passes[k]) <= limit || column + 1 == f.width)) {
        if (values[k] < low) low = values[k], lowAt = k;
        if (values[k] > high) high = values[k], highAt = k;
        ++k;
      }
      const double x = f.left + column + 0.5;
      // The extreme that came first is written first, so the line crosses the column in the order
      // of the run.
      if (lowAt < highAt)
        points +=
            Number(x) + "," + Number(Y(f, low)) + " " + Number(x) + "," + Number(Y(f, high)) + " ";
      else
        points +=
            Number(x) + "," + Number(Y(f, high)) + " " + Number(x) + "," + Number(Y(f, low)) + " ";
    }
  }
  if (!points.empty()) points.pop_back();
  return points;
}

std::string Draw(const Curve& curve) {
  const Frame f = Layout(curve);
  const double bottom = f.top + f.height, right = f.left + f.width;
  // A legend adds a line below the pass axis for every three curves.
  const double height = curve.more.empty()
                            ? PictureHeight
                            : PictureHeight + 16 * static_cast<double>((curve.more.size() + 3) / 3);
  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(PictureWidth) +
       "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " + Number(PictureWidth) + " " +
       Number(height) + "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n";
  s += "<title>" + SvgText::Escaped(curve.title) + "</title>\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"" + std::string(Background) + "\"/>\n";
  s += "<text x=\"" + Number(f.left) + "\" y=\"30\" font-size=\"15\" font-weight=\"bold\">" +
       SvgText::Escaped(curve.title) + "</text>\n";

  // Grid and ticks of the error axis.
  const double yStep = ErrorStep(f.topError - f.bottomError);
  const int places = yStep >= 1 ? 0 : yStep >= 0.1 ? 1 : 2;
  s += "<g id=\"fehlerachse\">\n";
  const double firstY = f.bottomError;
  // Each tick is computed from k, so rounding errors do not add up, and the 1e-9 lets the tick at
  // the top through. No grid line is drawn for k = 0, where the pass axis lies.
  for (int k = 0; firstY + k * yStep <= f.topError + 1e-9; ++k) {
    const double v = firstY + k * yStep, y = Y(f, v);
    if (k > 0)
      s += "<line x1=\"" + Number(f.left) + "\" y1=\"" + Number(y) + "\" x2=\"" + Number(right) +
           "\" y2=\"" + Number(y) + "\" stroke=\"" + GridColour + "\"/>\n";
    s += "<line x1=\"" + Number(f.left - 5) + "\" y1=\"" + Number(y) + "\" x2=\"" + Number(f.left) +
         "\" y2=\"" + Number(y) + "\" stroke=\"" + AxisColour + "\"/>\n";
    s += "<text x=\"" + Number(f.left - 8) + "\" y=\"" + Number(y + 4) + "\" text-anchor=\"end\">" +
         Decimals(v, std::max(places, 2)) + "</text>\n";
  }
  s += "<text transform=\"translate(22 " + Number(f.top + f.height / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">mittlerer Fehler je Durchgang</text>\n";
  s += "</g>\n";

  // Ticks of the pass axis: whole pass numbers only.
  s += "<g id=\"durchgangsachse\">\n";
  const double span = f.lastPass - f.firstPass;
  const double xStep = std::max(1.0, SvgText::NiceStep(span, 8));
  // The first pass gets its number too, unless a tick stands close by.
  const double firstWhole = std::ceil(f.firstPass);
  const double firstTick = std::ceil(f.firstPass / xStep) * xStep;
  std::vector<double> ticks;
  // With a step of 20 and a first pass of 1, the first tick is 20; the gap of 19 exceeds 6, so 1
  // gets its own number. A first pass of 15 is only 5 away and gets none.
  if (firstTick - firstWhole > 0.3 * xStep) ticks.push_back(firstWhole);
  for (double v = firstTick; v <= f.lastPass + 1e-9; v += xStep) ticks.push_back(v);
  for (double v : ticks) {
    const double x = X(f, v);
    s += "<line x1=\"" + Number(x) + "\" y1=\"" + Number(bottom) + "\" x2=\"" + Number(x) +
         "\" y2=\"" + Number(bottom + 5) + "\" stroke=\"" + AxisColour + "\"/>\n";
    s += "<text x=\"" + Number(x) + "\" y=\"" + Number(bottom + 20) + "\" text-anchor=\"middle\">" +
         Decimals(v, 0) + "</text>\n";
  }
  s += "<text x=\"" + Number(f.left + f.width / 2) + "\" y=\"" + Number(bottom + 42) +
       "\" text-anchor=\"middle\">Durchgang</text>\n";
  s += "</g>\n";

  s += "<polyline id=\"kurve\" fill=\"none\" stroke=\"" + std::string(CurveColour) +
       "\" stroke-width=\"2\" stroke-linejoin=\"round\" points=\"" +
       Points(f, curve.passes, curve.errors) + "\"/>\n";
  for (size_t k = 0; k < curve.more.size(); ++k)
    s += "<polyline id=\"kurve" + std::to_string(k + 2) + "\" fill=\"none\" stroke=\"" +
         curve.more[k].colour + "\" stroke-width=\"2\" stroke-linejoin=\"round\" points=\"" +
         Points(f, curve.passes, curve.more[k].values) + "\"/>\n";
  // Pass 0 stands for no mark. Layout does not look at the marked pass, so it must lie within the
  // passes drawn to fall inside the plot.
  if (curve.markPass != 0) {
    const double x = X(f, static_cast<double>(curve.markPass));
    s += "<line id=\"marke\" x1=\"" + Number(x) + "\" y1=\"" + Number(f.top) + "\" x2=\"" +
         Number(x) + "\" y2=\"" + Number(bottom) + "\" stroke=\"" + MarkColour +
         "\" stroke-width=\"2\" stroke-dasharray=\"6 4\"/>\n";
    s += "<text x=\"" + Number(x + 4) + "\" y=\"" + Number(f.top + 14) + "\" fill=\"" + MarkColour +
         "\">" + SvgText::Escaped(curve.markLabel) + "</text>\n";
  }
  if (!curve.more.empty()) {
    // The legend, one line per curve, to the right of the title.
    s += "<g id=\"legende\">\n";
    // Entry 0 is the main curve, and three entries share a line. Entry 3 returns to x = 100 and
    // drops to y = 370 + 66 + 16 = 452, within the height of 472 that four curves give the
    // picture.
    auto entry = [&](size_t k, const std::string& name, const std::string& colour) {
      const double x = f.left + 20 + static_cast<double>(k % 3) * 200;
      const double y = bottom + 66 + static_cast<double>(k / 3) * 16;
      s += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y - 9) +
           "\" width=\"24\" height=\"8\" fill=\"" + colour + "\"/>\n";
      s += "<text x=\"" + Number(x + 30) + "\" y=\"" + Number(y) + "\">" + SvgText::Escaped(name) +
           "</text>\n";
    };
    entry(0, curve.name, CurveColour);
    for (size_t k = 0; k < curve.more.size(); ++k)
      entry(k + 1, curve.more[k].name, curve.more[k].colour);
    s += "</g>\n";
  }
  // The dot marks the last entry given, which need not be the highest pass number.
  const double lastX = X(f, static_cast<double>(curve.passes.back()));
  const double lastY = Y(f, curve.errors.back());
  s += "<circle cx=\"" + Number(lastX) + "\" cy=\"" + Number(lastY) + "\" r=\"3.5\" fill=\"" +
       CurveColour + "\"/>\n";
  // The label ends at the dot but no further right than 716, so it stays inside the plot's right
  // edge.
  s += "<text x=\"" + Number(std::min(lastX, right - 4)) + "\" y=\"" + Number(lastY - 9) +
       "\" text-anchor=\"end\" fill=\"" + CurveColour + "\">Durchgang " +
       std::to_string(curve.passes.back()) + ": " + Decimals(curve.errors.back(), 2) + "</text>\n";

  // The axes last, above the grid and the curve.
  s += "<polyline fill=\"none\" stroke=\"" + std::string(AxisColour) +
       "\" stroke-width=\"2\" points=\"" + Number(f.left) + "," + Number(f.top) + " " +
       Number(f.left) + "," + Number(bottom) + " " + Number(right) + "," + Number(bottom) +
       "\"/>\n";
  s += "</svg>\n";
  return s;
}

}  // namespace ErrorCurveSvg
