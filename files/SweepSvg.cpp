/*
 * Draws the outcome of a series of training runs as an SVG document: a heat map of mse over rate
 * and seed when the outcome is seeded, otherwise curves of error and mse over the rate. Both
 * pictures take their plot area from Layout and their sorted, distinct axis values from Rates and
 * Seeds. Runs that did not run still hold their place on the axes but add no value, point or cell.
 * CellCentre and ScalePoint recompute positions in the heat map from the same outcome, so their
 * arithmetic has to stay in step with HeatMap. Nothing is kept between calls.
 */
#include "files/SweepSvg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "files/SvgText.h"

namespace SweepSvg {
namespace {

using SvgText::Decimals;
using SvgText::Number;

// The plot spans x 80 to 720 and y 50 to 370. That leaves room on the right for the scale bar at
// 750 and its labels, and below for the rate labels, the axis name and the legend, whose text sits
// at y 436.
constexpr double PictureWidth = 860, PictureHeight = 460;
constexpr double PlotLeft = 80, PlotTop = 50, PlotWidth = 640, PlotHeight = 320;
// The heat map's scale bar, right of the plot.
constexpr double ScaleLeft = 750, ScaleWidth = 20;

// The step of a value axis: as SvgText::NiceStep, but never below a
// hundredth (the values count in hundredths), and a hundredth when span is
// not positive.
double ValueStep(double span, int count) {
  return span > 0 ? std::max(0.01, SvgText::NiceStep(span, count)) : 0.01;
}

// Opens the svg element without closing it; Curve and HeatMap append the closing tag themselves.
// The viewBox equals the width and height, so one unit in the coordinates is one pixel at natural
// size.
std::string Header(double width, double height, const std::string& title) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) + "\" height=\"" +
       Number(height) + "\" viewBox=\"0 0 " + Number(width) + " " + Number(height) +
       "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n";
  s += "<title>" + SvgText::Escaped(title) + "</title>\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"" + std::string(Background) + "\"/>\n";
  s += "<text x=\"" + Number(PlotLeft) + "\" y=\"30\" font-size=\"15\" font-weight=\"bold\">" +
       SvgText::Escaped(title) + "</text>\n";
  return s;
}

// Escapes the text but not the anchor, which must be a plain SVG keyword such as "start", "middle"
// or "end".
std::string Text(double x, double y, const char* anchor, const std::string& text) {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\">" +
         SvgText::Escaped(text) + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const char* colour) {
  return "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) +
         "\" y2=\"" + Number(y2) + "\" stroke=\"" + colour + "\"/>\n";
}

// One open line: down the left side, then along the bottom to the right.
std::string Axes(double left, double top, double right, double bottom) {
  return "<polyline fill=\"none\" stroke=\"" + std::string(AxisColour) +
         "\" stroke-width=\"2\" points=\"" + Number(left) + "," + Number(top) + " " + Number(left) +
         "," + Number(bottom) + " " + Number(right) + "," + Number(bottom) + "\"/>\n";
}

// Every k-th of n labels, so that at most about `room` of them are shown.
size_t LabelStride(size_t n, size_t room) { return n <= room ? 1 : (n + room - 1) / room; }

// Parses the whole "#rrggbb" string on each call and picks one part: 0 is red, 1 is green, any
// other k is blue.
int Channel(const char* hex, int k) {
  int r = 0, g = 0, b = 0;
  std::sscanf(hex, "#%02x%02x%02x", &r, &g, &b);
  return k == 0 ? r : k == 1 ? g : b;
}

std::string Curve(const Outcome& o) {
  const Frame f = Layout(o);
  const double bottom = f.top + f.height, right = f.left + f.width;
  std::string s = Header(PictureWidth, PictureHeight, o.title);
  const double yStep = ValueStep(f.topValue - f.bottomValue, 5);
  const int places = yStep >= 1 ? 0 : yStep >= 0.1 ? 1 : 2;
  s += "<g id=\"fehlerachse\">\n";
  // Each tick is computed from k rather than by adding up steps, so rounding errors do not
  // accumulate. The 1e-9 keeps a tick that rounding puts a hair above topValue.
  for (int k = 0; f.bottomValue + k * yStep <= f.topValue + 1e-9; ++k) {
    const double v = f.bottomValue + k * yStep, y = Y(f, v);
    // The tick for k 0 gets no grid line because the axis itself runs there.
    if (k > 0) s += Line(f.left, y, right, y, GridColour);
    s += Line(f.left - 5, y, f.left, y, AxisColour);
    s += Text(f.left - 8, y + 4, "end", Decimals(v, std::max(places, 2)));
  }
  s += "<text transform=\"translate(22 " + Number(f.top + f.height / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">letzter Durchgang</text>\n";
  s += "</g>\n";
  s += "<g id=\"faktorachse\">\n";
  const std::vector<double> rates = Rates(o);
  // With 25 rates and room for 10 the stride is (25 + 9) / 10 = 3, which labels the indices 0, 3,
  // ... 24, nine in all.
  const size_t stride = LabelStride(rates.size(), 10);
  for (size_t k = 0; k < rates.size(); k += stride) {
    const double x = X(f, rates[k]);
    s += Line(x, bottom, x, bottom + 5, AxisColour);
    s += Text(x, bottom + 20, "middle", Decimals(rates[k], 2));
  }
  s += Text(f.left + f.width / 2, bottom + 42, "middle", "Lernfaktor");
  s += "</g>\n";
  // The curves join the runs that ran, in the order of the factors.
  auto curve = [&](const char* id, const char* colour, bool mse) {
    // Pointers into o.runs avoid copying the runs and let them be sorted although o is const. The
    // stable sort keeps runs of equal rate in their original order.
    std::vector<const Run*> runs;
    for (const Run& r : o.runs)
      if (r.ran) runs.push_back(&r);
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Run* a, const Run* b) { return a->rate < b->rate; });
    std::string points, dots;
    for (const Run* r : runs) {
      const double x = X(f, r->rate), y = Y(f, mse ? r->mse : r->error);
      points += (points.empty() ? "" : " ") + Number(x) + "," + Number(y);
      dots += "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) + "\" r=\"3.5\" fill=\"" +
              colour + "\"/>\n";
    }
    s += "<polyline id=\"" + std::string(id) + "\" fill=\"none\" stroke=\"" + colour +
         "\" stroke-width=\"2\" stroke-linejoin=\"round\" points=\"" + points + "\"/>\n" + dots;
  };
  // The axes below the curves: a run with error 0 keeps its point.
  s += Axes(f.left, f.top, right, bottom);
  // SVG paints in document order, so the error curve, appended second, lies on top where the two
  // meet.
  curve("mse", MseColour, true);
  curve("error", ErrorColour, false);
  s += "<g id=\"legende\">\n";
  const double legendY = bottom + 66;
  s += "<rect x=\"" + Number(f.left + 20) + "\" y=\"" + Number(legendY - 9) +
       "\" width=\"24\" height=\"8\" fill=\"" + ErrorColour + "\"/>\n";
  s += Text(f.left + 50, legendY, "start", "error");
  s += "<rect x=\"" + Number(f.left + 220) + "\" y=\"" + Number(legendY - 9) +
       "\" width=\"24\" height=\"8\" fill=\"" + MseColour + "\"/>\n";
  s += Text(f.left + 250, legendY, "start", "mse");
  s += "</g>\n";
  s += "</svg>\n";
  return s;
}

std::string HeatMap(const Outcome& o) {
  const Frame f = Layout(o);
  const double bottom = f.top + f.height, right = f.left + f.width;
  const std::vector<double> rates = Rates(o);
  const std::vector<long> seeds = Seeds(o);
  const double cellWidth = f.width / static_cast<double>(rates.size());
  const double cellHeight = f.height / static_cast<double>(seeds.size());
  double low = 0, high = 0;
  MseRange(o, low, high);
  std::string s = Header(PictureWidth, PictureHeight, o.title);
  // Painted first over the whole plot, so a pair of rate and seed without a completed run shows
  // MissingColour.
  s += "<rect x=\"" + Number(f.left) + "\" y=\"" + Number(f.top) + "\" width=\"" + Number(f.width) +
       "\" height=\"" + Number(f.height) + "\" fill=\"" + MissingColour + "\"/>\n";
  s += "<g id=\"zellen\">\n";
  for (const Run& r : o.runs) {
    if (!r.ran) continue;
    // rates is sorted and holds an exact copy of this run's rate, so lower_bound lands on its
    // column; the row is found in seeds the same way.
    const size_t c =
        static_cast<size_t>(std::lower_bound(rates.begin(), rates.end(), r.rate) - rates.begin());
    const size_t w =
        static_cast<size_t>(std::lower_bound(seeds.begin(), seeds.end(), r.seed) - seeds.begin());
    // Row 0, the smallest seed, is at the top. The nested title is what a viewer can show as a
    // tooltip for the cell.
    s += "<rect x=\"" + Number(f.left + static_cast<double>(c) * cellWidth) + "\" y=\"" +
         Number(f.top + static_cast<double>(w) * cellHeight) + "\" width=\"" + Number(cellWidth) +
         "\" height=\"" + Number(cellHeight) + "\" fill=\"" + ScaleColour(low, high, r.mse) +
         "\"><title>Lernfaktor " + Decimals(r.rate, 2) + ", --seed " + std::to_string(r.seed) +
         ": mse " + Decimals(r.mse, 2) + "</title></rect>\n";
  }
  s += "</g>\n";
  s += "<g id=\"faktorachse\">\n";
  const size_t rateStride = LabelStride(rates.size(), 10);
  for (size_t k = 0; k < rates.size(); k += rateStride) {
    // The half step puts tick and label at the middle of the column, not at its left edge.
    const double x = f.left + (static_cast<double>(k) + 0.5) * cellWidth;
    s += Line(x, bottom, x, bottom + 5, AxisColour);
    s += Text(x, bottom + 20, "middle", Decimals(rates[k], 2));
  }
  s += Text(f.left + f.width / 2, bottom + 42, "middle", "Lernfaktor");
  s += "</g>\n";
  s += "<g id=\"saatachse\">\n";
  const size_t seedStride = LabelStride(seeds.size(), 16);
  for (size_t k = 0; k < seeds.size(); k += seedStride) {
    const double y = f.top + (static_cast<double>(k) + 0.5) * cellHeight;
    s += Line(f.left - 5, y, f.left, y, AxisColour);
    s += Text(f.left - 8, y + 4, "end", std::to_string(seeds[k]));
  }
  s += "<text transform=\"translate(22 " + Number(f.top + f.height / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">Seed</text>\n";
  s += "</g>\n";
  // The scale: LowColour at the bottom, HighColour at the top.
  s += "<g id=\"skala\">\n";
  // The stop at 0.5 matches the point where ScaleColour changes from its lower to its upper colour
  // pair, so bar and cells agree.
  s += "<defs><linearGradient id=\"verlauf\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">"
       "<stop offset=\"0\" stop-color=\"" +
       std::string(LowColour) + "\"/><stop offset=\"0.5\" stop-color=\"" + MiddleColour +
       "\"/><stop offset=\"1\" stop-color=\"" + HighColour + "\"/></linearGradient></defs>\n";
  s += "<rect x=\"" + Number(ScaleLeft) + "\" y=\"" + Number(f.top) + "\" width=\"" +
       Number(ScaleWidth) + "\" height=\"" + Number(f.height) +
       "\" fill=\"url(#verlauf)\" stroke=\"" + AxisColour + "\"/>\n";
  s += Text(ScaleLeft + ScaleWidth + 6, f.top + 4, "start", Decimals(high, 2));
  s += Text(ScaleLeft + ScaleWidth + 6, bottom + 4, "start", Decimals(low, 2));
  s += Text(ScaleLeft + ScaleWidth / 2, f.top - 8, "middle", "mse");
  s += "</g>\n";
  // Drawn after the cells here, because their filled rectangles would otherwise cover the inner
  // half of the axis lines.
  s += Axes(f.left, f.top, right, bottom);
  s += "</svg>\n";
  return s;
}

}  // namespace

// Needs at least one run in o.runs, since front() and back() of an empty vector are undefined.
// Rates from 0.1 to 0.9 get a margin of 0.04 and so an axis from 0.06 to 0.94; a single rate gets
// 0.05, which keeps the divisor in X above zero.
Frame Layout(const Outcome& o) {
  Frame f;
  f.left = PlotLeft;
  f.top = PlotTop;
  f.width = PlotWidth;
  f.height = PlotHeight;
  const std::vector<double> rates = Rates(o);
  // A margin on both sides keeps the first and the last point off the
  // frame.
  const double margin = rates.back() > rates.front() ? (rates.back() - rates.front()) / 20 : 0.05;
  f.firstRate = rates.front() - margin;
  f.lastRate = rates.back() + margin;
  // Starting both at 0 keeps zero on the value axis even when all values lie on one side of it.
  double high = 0, low = 0;
  for (const Run& r : o.runs) {
    if (!r.ran) continue;
    high = std::max({high, r.error, r.mse});
    low = std::min({low, r.error, r.mse});
  }
  // A span of 0 counts as 1, giving a step of 0.2 instead of a degenerate axis.
  const double step = ValueStep(high - low > 0 ? high - low : 1, 5);
  // Rounds up to a whole step: high 0.73 with step 0.2 gives 0.8. The 1e-9 stops a quotient just
  // above a whole number from adding an empty step, and the minimum of one step keeps topValue
  // above bottomValue, which Y divides by.
  f.topValue = std::max(step, std::ceil(high / step - 1e-9) * step);
  f.bottomValue = std::floor(low / step + 1e-9) * step;
  return f;
}

// Linear from firstRate at the left edge to lastRate at the right: on an axis from 0.06 to 0.94,
// rate 0.5 lies at 80 + 0.5 * 640 = 400.
double X(const Frame& f, double rate) {
  return f.left + (rate - f.firstRate) / (f.lastRate - f.firstRate) * f.width;
}

// SVG's y grows downwards, so the scaled value is subtracted from the bottom edge: on an axis from
// 0 to 0.8, value 0.2 lies at 370 - 80 = 290.
double Y(const Frame& f, double value) {
  return f.top + f.height - (value - f.bottomValue) / (f.topValue - f.bottomValue) * f.height;
}

// Sorting must come first, as unique drops only neighbouring duplicates. The comparison is exact,
// so rates differing in the last bit count as two columns.
std::vector<double> Rates(const Outcome& o) {
  std::vector<double> rates;
  for (const Run& r : o.runs) rates.push_back(r.rate);
  std::sort(rates.begin(), rates.end());
  rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
  return rates;
}

std::vector<long> Seeds(const Outcome& o) {
  std::vector<long> seeds;
  for (const Run& r : o.runs) seeds.push_back(r.seed);
  std::sort(seeds.begin(), seeds.end());
  seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());
  return seeds;
}

// The rate and seed should occur in o.runs; otherwise lower_bound yields the next larger entry, or
// a centre beyond the plot when there is none. With four rates the third has its centre at 80 +
// 2.5 * 160 = 480.
void CellCentre(const Outcome& o, double rate, long seed, double& x, double& y) {
  const Frame f = Layout(o);
  const std::vector<double> rates = Rates(o);
  const std::vector<long> seeds = Seeds(o);
  const double c =
      static_cast<double>(std::lower_bound(rates.begin(), rates.end(), rate) - rates.begin());
  const double w =
      static_cast<double>(std::lower_bound(seeds.begin(), seeds.end(), seed) - seeds.begin());
  x = f.left + (c + 0.5) * f.width / static_cast<double>(rates.size());
  y = f.top + (w + 0.5) * f.height / static_cast<double>(seeds.size());
}

// The first completed run sets both ends, so unlike in Layout zero is not forced into the range:
// mse 3 and 5 give 3 to 5. Without a completed run both stay 0.
void MseRange(const Outcome& o, double& low, double& high) {
  bool any = false;
  low = high = 0;
  for (const Run& r : o.runs) {
    if (!r.ran) continue;
    low = any ? std::min(low, r.mse) : r.mse;
    high = any ? std::max(high, r.mse) : r.mse;
    any = true;
  }
}

// Blends in two halves that meet at MiddleColour. With low 2, high 6 and v 5, t is 0.75 and u is
// 0.5, halfway from MiddleColour to HighColour. Values outside the range are clamped to its ends,
// and an empty range gives LowColour.
std::string ScaleColour(double low, double high, double v) {
  const double t = high > low ? std::clamp((v - low) / (high - low), 0.0, 1.0) : 0.0;
  const char* from = t <= 0.5 ? LowColour : MiddleColour;
  const char* to = t <= 0.5 ? MiddleColour : HighColour;
  const double u = t <= 0.5 ? 2 * t : 2 * t - 1;
  char buf[8];
  int c[3];
  for (int k = 0; k < 3; ++k)
    c[k] =
        static_cast<int>(std::lround(Channel(from, k) + u * (Channel(to, k) - Channel(from, k))));
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
  return buf;
}

// Uses the same t as ScaleColour, so the point lies where the bar shows the colour of v: low 2,
// high 6 and v 5 give y = 370 - 0.75 * 320 = 130.
void ScalePoint(const Outcome& o, double v, double& x, double& y) {
  const Frame f = Layout(o);
  double low = 0, high = 0;
  MseRange(o, low, high);
  const double t = high > low ? std::clamp((v - low) / (high - low), 0.0, 1.0) : 0.0;
  x = ScaleLeft + ScaleWidth / 2;
  y = f.top + f.height - t * f.height;
}

std::string Draw(const Outcome& outcome) {
  return outcome.seeded ? HeatMap(outcome) : Curve(outcome);
}

}  // namespace SweepSvg
