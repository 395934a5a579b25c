// The two pictures, rendered by a real SVG renderer: the colours at known
// cells, connections, axes and points of the curve are the expected ones.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "files/ErrorCurveSvg.h"
#include "files/NetworkSvg.h"
#include "files/SvgText.h"
#include "files/SweepSvg.h"
#include "tests/files/SvgRender.h"
#include "tests/support/TempFolder.h"

using SvgRender::Colour;
using SvgRender::FromHex;
using SvgRender::Near;

namespace {

// The drawing tests share this fixture, which takes a picture from SVG text to a file that
// SvgRender::Picture can render. A test draws, calls Save, wraps the path in a Picture, asserts
// ok(), and only then asks for colours at points taken from the drawing code's own layout
// functions, so a probe follows the layout when it moves.
class SvgPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, so the folder is not created and the test body does
    // not run when a tool is missing.
    if (!SvgRender::ToolsPresent()) GTEST_SKIP() << "rsvg-convert or python3 missing";
    tempFolder.emplace("kelvaron-svgtest");
    ASSERT_FALSE(tempFolder->dir.empty());
    dir = tempFolder->dir;
  }
  // Runs after a skipped SetUp too; resetting the empty optional then does nothing.
  void TearDown() override { tempFolder.reset(); }
  // The file name is fixed, so a second Save in the same test goes to the same file as the first.
  // Tests that loop over several pictures finish probing one before they save the next.
  std::string Save(const std::string& svg) {
    const std::string path = dir + "/picture.svg";
    SvgRender::WriteText(path, svg);
    return path;
  }
  // Optional because the folder may only come into being in SetUp, after the check for the tools.
  std::optional<TempFolders::TempFolder> tempFolder;
  std::string dir;
};

// 2-2-1: 1->3 0.80, 1->4 -0.40, 2->3 0.05, 2->4 -1.50 (the largest), 3->5
// 1.00, 4->5 -0.75; names with characters XML must escape or cannot hold.
NetworkSvg::Network SmallNetwork() {
  NetworkSvg::Network net;
  net.inputs = 2;
  net.hidden = 2;
  net.outputs = 1;
  // Names go to the inputs first and then to the output; hidden cells have none, hence three names
  // for five cells. The second literal is split before its "e" because a hex escape swallows every
  // hex digit that follows, so "\x9Fe" would be read as one escape.
  net.names = {"a<&>\"'", std::string("Gr\xC3\xB6\xC3\x9F") + "e\x01", "y"};
  // Weights are in hundredths: 80 stands for 0.80. The largest by amount, 150, is the reference
  // for the stroke widths checked below.
  net.connections = {{1, 3, 80}, {1, 4, -40}, {2, 3, 5}, {2, 4, -150}, {3, 5, 100}, {4, 5, -75}};
  net.title = "Netz <Test> & mehr";
  return net;
}

// Point on the straight line from the centre of cell a (t = 0) to that of cell b (t = 1); a t
// between them keeps the probe off the cells' centres.
NetworkSvg::Point Between(const NetworkSvg::Network& net, uint16_t a, uint16_t b, double t) {
  const NetworkSvg::Point p = NetworkSvg::CellCentre(net, a), q = NetworkSvg::CellCentre(net, b);
  return {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
}

TEST_F(SvgPicturesTest, NetworkCellsAndConnectionsHaveTheirColoursAndWidths) {
  const NetworkSvg::Network net = SmallNetwork();
  const std::string svg = NetworkSvg::Draw(net);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_NE(svg.find("a&lt;&amp;&gt;&quot;&apos;"), std::string::npos);
  // The byte 0x01 is not allowed in XML, so the name must come out with U+FFFD (EF BF BD) in its
  // place, while the umlaut and the sharp s pass unchanged.
  EXPECT_NE(svg.find("Gr\xC3\xB6\xC3\x9F"
                     "e\xEF\xBF\xBD"),
            std::string::npos);
  SvgRender::Picture picture(Save(svg));
  ASSERT_TRUE(picture.ok());

  const Colour white = FromHex(NetworkSvg::Background);
  const Colour blue = FromHex(NetworkSvg::PositiveColour),
               red = FromHex(NetworkSvg::NegativeColour);
  struct Probe {
    const char* what;
    NetworkSvg::Point at;
    Colour expected;
  };
  // Probes 9 units above the centre, since y grows downwards in SVG.
  auto inCell = [&](uint16_t c) {
    NetworkSvg::Point p = NetworkSvg::CellCentre(net, c);
    return NetworkSvg::Point{p.x, p.y - 9};
  };
  // Shifts a probe vertically, not at right angles to the line. Its distance from a slanting line
  // is therefore at most dy, so a dy below half the stroke width is sure to stay on the stroke.
  auto offset = [](NetworkSvg::Point p, double dy) { return NetworkSvg::Point{p.x, p.y + dy}; };
  // The offsets follow from the widths, which grow from 1 to 8 with the amount of the weight. For
  // 1->3 that is 1 + 7 * 80 / 150 = 4.73, half of it 2.37, so 1.5 is still blue; for 2->4 half of
  // 8 is 4, so 3.2 is still red. For 2->3 it is only 1.23, so 4 units above it the background
  // shows.
  const Probe probes[] = {
      {"input cell 1", inCell(1), FromHex(NetworkSvg::InputFill)},
      {"input cell 2", inCell(2), FromHex(NetworkSvg::InputFill)},
      {"hidden cell 4", inCell(4), FromHex(NetworkSvg::HiddenFill)},
      {"output cell 5", inCell(5), FromHex(NetworkSvg::OutputFill)},
      {"1->3 positive", Between(net, 1, 3, 0.5), blue},
      {"1->3 is 4.7 wide", offset(Between(net, 1, 3, 0.5), 1.5), blue},
      {"2->4 negative", Between(net, 2, 4, 0.5), red},
      {"2->4, the largest, is 8 wide", offset(Between(net, 2, 4, 0.5), 3.2), red},
      {"beside 2->3 (0.05, thin)", offset(Between(net, 2, 3, 0.25), -4), white},
      {"3->5 positive", Between(net, 3, 5, 0.5), blue},
      {"4->5 negative", Between(net, 4, 5, 0.5), red},
      {"background", {10, NetworkSvg::CellCentre(net, 1).y}, white},
  };
  std::vector<std::pair<double, double>> points;
  for (const Probe& p : probes) points.emplace_back(p.at.x, p.at.y);
  const std::vector<Colour> colours = picture.At(points);
  // The loop below indexes colours by probe number, so a short answer must end the test here.
  ASSERT_EQ(colours.size(), points.size());
  for (size_t k = 0; k < points.size(); ++k) {
    const Probe& p = probes[k];
    const Colour c = colours[k];
    EXPECT_TRUE(Near(c, p.expected))
        << p.what << " at " << p.at.x << "," << p.at.y << ": " << c << " instead of " << p.expected;
  }
  // Only the amount of the weight counts, not its sign; a weight of zero still gets a visible line
  // of width 1.
  EXPECT_DOUBLE_EQ(NetworkSvg::StrokeWidth(-150, 150), 8.0);
  EXPECT_DOUBLE_EQ(NetworkSvg::StrokeWidth(0, 150), 1.0);
}

TEST_F(SvgPicturesTest, NetworkWithValuesShowsThemAndStillRenders) {
  NetworkSvg::Network net = SmallNetwork();
  // One activation per cell in cell order, in hundredths like the weights: cell 3 holds 86 and is
  // shown as 0.86, cell 5 holds 73 and is shown as 0.73. Targets exist for output cells only.
  net.activations = {100, 0, 86, 14, 73};
  net.targets = {100};
  net.runLabel = "Arbeitslauf: Muster 2";
  const std::string svg = NetworkSvg::Draw(net);
  for (const char* text : {">1.00<", ">0.86<", ">0.73<", "(Wert 1.00)", "Arbeitslauf: Muster 2"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  SvgRender::Picture picture(Save(svg));
  ASSERT_TRUE(picture.ok());
  EXPECT_TRUE(
      Near(picture.At(NetworkSvg::CellCentre(net, 3).x, NetworkSvg::CellCentre(net, 3).y - 12),
           FromHex(NetworkSvg::HiddenFill)));
}

TEST_F(SvgPicturesTest, LargestNetworkAndOddConnectionsRender) {
  // 48-1-1 with a connection inside the hidden layer's column and one that
  // skips it, as a configuration file may hold them.
  NetworkSvg::Network net;
  net.inputs = 48;
  net.hidden = 1;
  net.outputs = 1;
  // 48 inputs and one output need 49 names; cell 49, the hidden one, has none. Forty characters
  // each put the labels under strain as well.
  for (int k = 0; k < 49; ++k) net.names.push_back(std::string(40, 'n'));
  // Weights run from -23 to 24 and include a zero at i = 24.
  for (uint16_t i = 1; i <= 48; ++i) net.connections.push_back({i, 49, static_cast<Fixed>(i - 24)});
  // This and the next weight are the ends of the signed 16-bit range. The amount of -32768 is
  // 32768, which no longer fits that range, so the width calculation has to cope with it.
  net.connections.push_back({49, 50, 32767});
  net.connections.push_back({1, 50, -32768});
  // Cells 2 and 3 are both inputs here, so this connection begins and ends in the same column.
  net.connections.push_back({2, 3, 10});
  net.connections.push_back({0, 99, 10});  // outside the network: left out
  const std::string svg = NetworkSvg::Draw(net);
  SvgRender::Picture picture(Save(svg));
  ASSERT_TRUE(picture.ok());
  const NetworkSvg::Point size = NetworkSvg::Size(net);
  // The height has to grow with the number of inputs, or the lowest cell would be cut off.
  EXPECT_GT(size.y, NetworkSvg::CellCentre(net, 48).y + NetworkSvg::CellRadius);
  EXPECT_EQ(svg.find(" 99:"), std::string::npos);
}

TEST_F(SvgPicturesTest, ErrorCurveHasAxesAndItsPointsWhereTheyBelong) {
  ErrorCurveSvg::Curve curve;
  curve.title = "Fehlerkurve: 100 Durchgaenge";
  for (long p = 1; p <= 100; ++p) {
    curve.passes.push_back(p);
    // Flat at 10 up to pass 20, then falling by 0.2 per pass to 10 - 40 * 0.2 = 2 at pass 60, then
    // flat at 2.
    curve.errors.push_back(p <= 20 ? 10.0 : p <= 60 ? 10.0 - (p - 20) * 0.2 : 2.0);
  }
  const std::string svg = ErrorCurveSvg::Draw(curve);
  for (const char* text : {">Durchgang<", ">mittlerer Fehler je Durchgang<", ">100<", ">10.00<",
                           "Durchgang 100: 2.00"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  SvgRender::Picture picture(Save(svg));
  ASSERT_TRUE(picture.ok());
  const ErrorCurveSvg::Frame f = ErrorCurveSvg::Layout(curve);
  EXPECT_DOUBLE_EQ(f.topError, 10.0);
  const Colour blue = FromHex(ErrorCurveSvg::CurveColour),
               black = FromHex(ErrorCurveSvg::AxisColour);
  const Colour white = FromHex(ErrorCurveSvg::Background);
  using ErrorCurveSvg::X;
  using ErrorCurveSvg::Y;
  // Three points lie on the curve, one on each section; at pass 40 the error is 10 - 20 * 0.2 = 6.
  // The fourth, 9 at pass 80, is far above the curve and must be background. The last two are the
  // middles of the left and the bottom axis.
  const std::vector<Colour> c = picture.At({{X(f, 10), Y(f, 10)},
                                            {X(f, 80), Y(f, 2)},
                                            {X(f, 40), Y(f, 6)},
                                            {X(f, 80), Y(f, 9)},
                                            {f.left, f.top + f.height / 2},
                                            {f.left + f.width / 2, f.top + f.height}});
  ASSERT_EQ(c.size(), 6u);
  EXPECT_TRUE(Near(c[0], blue)) << c[0];
  EXPECT_TRUE(Near(c[1], blue)) << c[1];
  EXPECT_TRUE(Near(c[2], blue)) << c[2];
  EXPECT_TRUE(Near(c[3], white)) << c[3];
  EXPECT_TRUE(Near(c[4], black)) << c[4];
  EXPECT_TRUE(Near(c[5], black)) << c[5];
}

TEST_F(SvgPicturesTest, LongErrorCurveKeepsItsPeakAndStaysSmall) {
  ErrorCurveSvg::Curve curve;
  for (long p = 1; p <= 65535; ++p) {
    curve.passes.push_back(p);
    curve.errors.push_back(p == 30000 ? 25.0 : 1.0);
  }
  const std::string svg = ErrorCurveSvg::Draw(curve);
  // Fewer bytes than passes, so the drawing cannot write out every point; it has to thin them out
  // without losing the single peak.
  EXPECT_LT(svg.size(), 60000u);
  SvgRender::Picture picture(Save(svg));
  ASSERT_TRUE(picture.ok());
  const ErrorCurveSvg::Frame f = ErrorCurveSvg::Layout(curve);
  // Probes at 24, just under the peak of 25, where only the narrow spike can colour the picture.
  // The wider tolerance allows for a thin line blending with the background.
  EXPECT_TRUE(Near(picture.At(ErrorCurveSvg::X(f, 30000), ErrorCurveSvg::Y(f, 24)),
                   FromHex(ErrorCurveSvg::CurveColour), 40));
}

// No number of the picture is "nan" or "inf", whatever its values.
void ExpectOnlyFiniteNumbers(const std::string& svg) {
  // Searches the whole text, not just coordinates, so titles and labels in these tests must not
  // contain such letters either: "Finanz" would fail through its "nan".
  for (const char* bad : {"nan", "inf", "NaN", "INF"})
    EXPECT_EQ(svg.find(bad), std::string::npos) << bad;
}

// With ran = false the run came to no end, and its error and mse are mere fillers that must not
// show up in the picture.
SweepSvg::Run SweepRun(double rate, long seed, double error, double mse, bool ran = true) {
  SweepSvg::Run run;
  run.rate = rate;
  run.seed = seed;
  run.error = error;
  run.mse = mse;
  run.ran = ran;
  return run;
}

TEST_F(SvgPicturesTest, SweepOverRatesDrawsErrorAndMseAgainstTheRate) {
  SweepSvg::Outcome o;
  o.title = "Lernlaeufe von <x>";
  // 0.30 came to no end: no point, and the curves join 0.20 and 0.40.
  o.runs = {SweepRun(0.1, 0, 8.0, 9.0), SweepRun(0.2, 0, 4.0, 6.0), SweepRun(0.3, 0, 0, 0, false),
            SweepRun(0.4, 0, 0.0, 1.0)};
  const std::string svg = SweepSvg::Draw(o);
  ExpectOnlyFiniteNumbers(svg);
  for (const char* text : {">Lernfaktor<", ">0.10<", ">0.40<", ">error<", ">mse<", "&lt;x&gt;"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  SvgRender::Picture picture(Save(svg));
  ASSERT_TRUE(picture.ok());
  const SweepSvg::Frame f = SweepSvg::Layout(o);
  EXPECT_DOUBLE_EQ(f.topValue, 10.0);
  using SweepSvg::X;
  using SweepSvg::Y;
  const Colour blue = FromHex(SweepSvg::ErrorColour), orange = FromHex(SweepSvg::MseColour);
  // Values between the runs come from the joining lines: the error is (8 + 4) / 2 = 6 at 0.15 and
  // (4 + 0) / 2 = 2 at 0.3, the mse (6 + 1) / 2 = 3.5 at 0.3. If the unfinished run were drawn,
  // both curves would dip to 0 there. At 0.15 the value 3 lies below both curves.
  const std::vector<Colour> c = picture.At({{X(f, 0.2), Y(f, 4)},
                                            {X(f, 0.15), Y(f, 6)},
                                            {X(f, 0.3), Y(f, 2)},
                                            {X(f, 0.2), Y(f, 6)},
                                            {X(f, 0.3), Y(f, 3.5)},
                                            {X(f, 0.15), Y(f, 3)},
                                            {f.left, f.top + f.height / 2}});
  ASSERT_EQ(c.size(), 7u);
  EXPECT_TRUE(Near(c[0], blue, 40)) << c[0];
  EXPECT_TRUE(Near(c[1], blue, 60)) << c[1];
  EXPECT_TRUE(Near(c[2], blue, 60)) << c[2];
  EXPECT_TRUE(Near(c[3], orange, 40)) << c[3];
  EXPECT_TRUE(Near(c[4], orange, 60)) << c[4];
  EXPECT_TRUE(Near(c[5], FromHex(SweepSvg::Background))) << c[5];
  EXPECT_TRUE(Near(c[6], FromHex(SweepSvg::AxisColour))) << c[6];
}

TEST_F(SvgPicturesTest, SweepOfOneRunOrEqualValuesStillHasAScale) {
  struct Case {
    const char* name;
    bool seeded;
    std::vector<SweepSvg::Run> runs;
  };
  // Each case leaves some range without extent: a single rate, values that are all zero, equal
  // mse, or no finished run at all. Dividing by such a range would put nan or inf into the
  // picture. The third case also leaves the pair 0.6 / 1 out of the grid.
  const Case cases[] = {
      {"one rate", false, {SweepRun(0.5, 0, 0.0, 0.0)}},
      {"one pair", true, {SweepRun(0.5, 3, 1.0, 2.0)}},
      {"equal mse", true, {SweepRun(0.5, 0, 1, 2), SweepRun(0.5, 1, 1, 2), SweepRun(0.6, 0, 1, 2)}},
      {"no run ended", true, {SweepRun(0.5, 0, 0, 0, false)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SweepSvg::Outcome o;
    o.seeded = k.seeded;
    o.runs = k.runs;
    const std::string svg = SweepSvg::Draw(o);
    ExpectOnlyFiniteNumbers(svg);
    SvgRender::Picture picture(Save(svg));
    ASSERT_TRUE(picture.ok());
    const SweepSvg::Run& r = k.runs[0];
    double x = 0, y = 0;
    // Without seeds the sweep is drawn as curves and the lone run must appear as a point; with
    // seeds it is a grid, probed through CellCentre below.
    if (!k.seeded) {
      const SweepSvg::Frame f = SweepSvg::Layout(o);
      x = SweepSvg::X(f, r.rate);
      y = SweepSvg::Y(f, r.error);
      EXPECT_TRUE(Near(picture.At(x, y), FromHex(SweepSvg::ErrorColour), 60)) << picture.At(x, y);
      continue;
    }
    SweepSvg::CellCentre(o, r.rate, r.seed, x, y);
    // When all mse values are equal, the cell takes the low end of the scale.
    const char* expected = r.ran ? SweepSvg::LowColour : SweepSvg::MissingColour;
    EXPECT_TRUE(Near(picture.At(x, y), FromHex(expected))) << picture.At(x, y);
    if (r.ran) {
      EXPECT_NE(svg.find(">2.00<"), std::string::npos);
    }
  }
}

TEST_F(SvgPicturesTest, SweepGridIsAHeatMapOfTheLastMseWithItsScale) {
  SweepSvg::Outcome o;
  o.seeded = true;
  // Rates 0.1, 0.2, 0.3 over seeds 4, 5; mse 1 .. 9, the pair 0.3/5 came to
  // no end.
  o.runs = {SweepRun(0.1, 4, 0, 9.0), SweepRun(0.1, 5, 0, 5.0), SweepRun(0.2, 4, 0, 1.0),
            SweepRun(0.2, 5, 0, 3.0), SweepRun(0.3, 4, 0, 7.0), SweepRun(0.3, 5, 0, 0, false)};
  const std::string svg = SweepSvg::Draw(o);
  ExpectOnlyFiniteNumbers(svg);
  for (const char* text :
       {">Lernfaktor<", ">Seed<", ">mse<", ">0.20<", ">4<", ">5<", ">1.00<", ">9.00<"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  SvgRender::Picture picture(Save(svg));
  ASSERT_TRUE(picture.ok());
  struct Cell {
    double rate;
    long seed;
    const char* colour;
  };
  // The finished runs span 1 to 9, so 9 is the high end, 5 the middle and 1 the low end. The
  // filler 0 of the unfinished pair must not enter the scale, or 1 would no longer be its low end.
  const Cell cells[] = {{0.1, 4, SweepSvg::HighColour},
                        {0.1, 5, SweepSvg::MiddleColour},
                        {0.2, 4, SweepSvg::LowColour},
                        {0.3, 5, SweepSvg::MissingColour}};
  for (const Cell& cell : cells) {
    SCOPED_TRACE(std::to_string(cell.rate) + " / " + std::to_string(cell.seed));
    double x = 0, y = 0;
    SweepSvg::CellCentre(o, cell.rate, cell.seed, x, y);
    EXPECT_TRUE(Near(picture.At(x, y), FromHex(cell.colour))) << picture.At(x, y);
  }
  // 3.00 lies a quarter of the way: halfway between low and middle.
  double x = 0, y = 0;
  SweepSvg::CellCentre(o, 0.2, 5, x, y);
  // Only the position within the range matters: (3 - 1) / (9 - 1) and (1 - 0) / (4 - 0) are both
  // 0.25.
  EXPECT_EQ(SweepSvg::ScaleColour(1, 9, 3), SweepSvg::ScaleColour(0, 4, 1));
  EXPECT_TRUE(Near(picture.At(x, y), FromHex(SweepSvg::ScaleColour(1, 9, 3).c_str()), 3));
  // The scale bar: the colour of a value where the bar shows it.
  for (double v : {1.5, 3.0, 5.0, 7.0, 8.5}) {
    SCOPED_TRACE(v);
    // ScalePoint places the value on the bar by the scale of the runs in o, so the 1 and 9 given
    // to ScaleColour must match their smallest and largest mse.
    SweepSvg::ScalePoint(o, v, x, y);
    EXPECT_TRUE(Near(picture.At(x, y), FromHex(SweepSvg::ScaleColour(1, 9, v).c_str()), 12))
        << picture.At(x, y);
  }
}

// Plain text functions without the fixture, so this test runs even where the rendering tools are
// missing.
TEST(SvgTextTest, EscapesAndCountsCharacters) {
  EXPECT_EQ(SvgText::Escaped("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
  // The control character and the byte 0xFF, which never occurs in UTF-8, are each replaced by one
  // U+FFFD.
  EXPECT_EQ(SvgText::Escaped(std::string("x\x01\xFFy", 4)), "x\xEF\xBF\xBD\xEF\xBF\xBDy");
  // Counts characters, not bytes: the two letters outside ASCII take two bytes each, so 7 bytes
  // give 5.
  EXPECT_EQ(SvgText::Characters("Gr\xC3\xB6\xC3\x9F"
                                "e"),
            5u);
}

}  // namespace
