// The measures of a learning run beside the shown error: mse and maxdev of
// each pass's outputs, the held-out patterns of --test, --within, the
// weights kept by --keep-best, the warning about weights at the limit of
// the arithmetic, and the curves plot draws of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/CliCommon.h"
#include "base/Hundredths.h"
#include "files/ErrorCurveSvg.h"
#include "files/NetworkSvg.h"
#include "tests/cli/CliSupport.h"
#include "tests/files/SvgRender.h"

using namespace CliSupport;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::string FixtureDir = std::string(KELVARON_SOURCE_DIR) + "/tests/cli/fixtures/";
const std::string ExampleDir = std::string(KELVARON_SOURCE_DIR) + "/example/";

class CliMeasuresTest : public TempDirTest {
 protected:
  // The small network of CliSupport on the identity table: patterns 1 and
  // 2 to learn, pattern 3 held out.
  void PutSmall() {
    Put("net.CFG", SmallConfig());
    Put("net.WRK", FileBytes::WorkFile(
                       2, 1, {{{1, 0, 1}, "eins"}, {{0, 1, 0}, "null"}, {{1, 1, 0.2f}, "pruef"}}));
    Put("id.FKT", IdentityTable());
  }
  // The parity network as new --seed 7 made it before seeds were seeds,
  // with its eight patterns, on the shipped table.
  void PutParity() {
    Put("par.CFG", ReadFile(FixtureDir + "parity.CFG"));
    Put("par.csv", ReadFile(FixtureDir + "parity.csv"));
    Put("STANDARD.FKT", ReadFile(ExampleDir + "STANDARD.FKT"));
    ASSERT_EQ(RunCli({"import", Path("par"), "--csv", Path("par.csv")}).code, 0);
  }
};

// Worked by hand, with the identity table (value = net input on 0..3.00,
// slope 1.00) and rate 0.50, weights 1-3 0.50, 2-3 -0.25, 3-4 1.00:
// pass 1, pattern 1 (1, 0 -> 1): hidden 0.50, output 0.50, delta 0.50,
// pattern error 25.00; the weights become 1-3 0.75, 3-4 1.12; pattern 2
// (0, 1 -> 0): hidden net -0.25 gives 0, output 0, nothing changes. Error
// 25.00 / 2 = 12.50; mse (0.50^2 + 0^2) / 2 x 100 = 12.50; maxdev 0.50.
// Pattern 3 (1, 1 -> 0.20) after pass 1: hidden 0.50, output 0.56,
// difference -0.36: test_error FixMul(-36, -36) = 0.12 x 100 = 12.00,
// test_mse 0.36^2 x 100 = 12.96, test_maxdev 0.36.
// Pass 2, pattern 1: hidden 0.75, output 0.84, delta 0.16, pattern error
// 2.00 (FixMul(16, 16) = 2 hundredths); hidden delta FixMul(16, 112) = 17;
// the weights become 1-3 0.83, 3-4 1.18; pattern 2 as before. Error 1.00,
// mse 0.16^2 / 2 x 100 = 1.28, maxdev 0.16. Pattern 3: hidden 0.58,
// output FixMul(58, 118) = 0.68, difference -0.48: test_error 23.00,
// test_mse 23.04, test_maxdev 0.48.
TEST_F(CliMeasuresTest, HonestAndTestMeasuresOfEachPassAreTheHandWorkedValues) {
  PutSmall();
  Result r = RunCli({"learn", Path("net"), "--passes", "2", "--rate", "0.5", "--from", "1", "--to",
                     "2", "--test", "3:3", "--table", Path("id.FKT"), "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "pass,error,mse,maxdev,test_error,test_mse,test_maxdev\n"
            "1,12.50,12.50,0.50,12.00,12.96,0.36\n"
            "2,1.00,1.28,0.16,23.00,23.04,0.48\n");
  EXPECT_FALSE(Contains(r.err, "ueberschneiden")) << r.err;
  // sweep gives the last pass's row of the same run.
  r = RunCli({"sweep", Path("net"), "--rates", "0.50:0.50:0.01", "--passes", "2", "--from", "1",
              "--to", "2", "--test", "3:3", "--within", "0", "--table", Path("id.FKT")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "rate,passes,error,until,mse,maxdev,within,test_error,test_mse,test_maxdev\n"
            "0.50,2,1.00,,1.28,0.16,,23.00,23.04,0.48\n");

  // --keep-best: test_mse is lowest after pass 1, so BASE.CFG gets the
  // weights after pass 1.
  r = RunCli({"learn", Path("net"), "--passes", "2", "--rate", "0.5", "--from", "1", "--to", "2",
              "--test", "3:3", "--keep-best", "--table", Path("id.FKT")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("net.CFG"), FileBytes::LayeredConfigFile(2, 1, 1, {"a", "b", "y"}, {75, -25, 112}));
  EXPECT_TRUE(Contains(r.err, "die Gewichte nach Durchgang 1 (kleinstes test_mse)")) << r.err;

  // Without --keep-best the weights after the last pass.
  Put("net.CFG", SmallConfig());
  r = RunCli({"learn", Path("net"), "--passes", "2", "--rate", "0.5", "--from", "1", "--to", "2",
              "--table", Path("id.FKT"), "--errors", Path("e.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("net.CFG"), FileBytes::LayeredConfigFile(2, 1, 1, {"a", "b", "y"}, {83, -25, 118}));
  EXPECT_EQ(Get("e.csv"), "pass,error,mse,maxdev\n1,12.50,12.50,0.50\n2,1.00,1.28,0.16\n");
}

// The numbers of the curve's lines as the texts of the summary write them:
// both signs, 0, the largest error and deviation, the largest square
// (65535^2 hundredths), every count of digits up to the longest of 64 bits.
TEST(CurveNumbersTest, AreWrittenAsTheHundredthsTexts) {
  std::vector<int64_t> values = {
      0,     1,     9,     10,    99,         100,        101, 999, 1000, 9999,   10000,  10001,
      32767, 32768, 65535, 65536, 4294836225, 4294967295, -1,  -99, -100, -32768, -65535, -10000};
  for (int64_t ten = 10; ten <= std::numeric_limits<int64_t>::max() / 10; ten *= 10)
    for (const int64_t v : {ten - 1, ten, ten + 1, -ten + 1, -ten}) values.push_back(v);
  values.push_back(std::numeric_limits<int64_t>::max());
  values.push_back(std::numeric_limits<int64_t>::min() + 1);
  for (const int64_t v : values) {
    SCOPED_TRACE(std::to_string(v));
    char buf[32];
    EXPECT_EQ(std::string(buf, Cli::PutHundredths(buf, v)), Hundredths::Text(v));
    if (v >= 0) {
      EXPECT_EQ(std::string(buf, Cli::PutCardinal(buf, static_cast<uint64_t>(v))),
                std::to_string(v));
    }
  }
  // The extremes that have no magnitude of their own type.
  char buf[32];
  EXPECT_EQ(std::string(buf, Cli::PutHundredths(buf, std::numeric_limits<int64_t>::min())),
            "-92233720368547758.08");
  EXPECT_EQ(std::string(buf, Cli::PutCardinal(buf, std::numeric_limits<uint64_t>::max())),
            "18446744073709551615");
  EXPECT_EQ(std::string(buf, Cli::PutCardinal(buf, 10000000000u)), "10000000000");
}

TEST_F(CliMeasuresTest, WrongMeasureOptionsAreRefusedAndChangeNothing) {
  PutSmall();
  const Files before = Snapshot(dir);
  struct Case {
    std::vector<std::string> extra;
    int code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--keep-best"}, 1, "--keep-best braucht --test"},
      {{"--test", "3"}, 1, "--test braucht A:B"},
      {{"--test", "3:2"}, 1, "--test braucht A:B"},
      {{"--test", "0:2"}, 1, "--test braucht A:B"},
      {{"--test", "2:4"}, 1, "die Arbeitsdatei hat nur 3 Muster"},
      {{"--within", "-1"}, 1, "--within braucht eine Abweichung"},
      {{"--within", "x"}, 1, "--within braucht eine Abweichung"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra[0] + (c.extra.size() > 1 ? " " + c.extra[1] : ""));
    std::vector<std::string> args = {"learn",  Path("net"), "--passes", "2",
                                     "--rate", "0.5",       "--table",  Path("id.FKT")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = RunCli(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
  }
  EXPECT_EQ(Changes(before, Snapshot(dir)), "");
  // Overlapping ranges are allowed, with a hint.
  const Result overlap = RunCli({"learn", Path("net"), "--passes", "1", "--rate", "0.5", "--test",
                                 "2:3", "--table", Path("id.FKT"), "--dry-run"});
  EXPECT_EQ(overlap.code, 0) << overlap.err;
  EXPECT_TRUE(Contains(overlap.err, "ueberschneiden sich")) << overlap.err;
}

TEST_F(CliMeasuresTest, SaturatedParityNetworkIsShownAsWrongAndWarnedAbout) {
  PutParity();
  Result r = RunCli({"learn", Path("par"), "--passes", "5000", "--rate", "0.5", "--within", "0.2",
                     "--table", Path("STANDARD.FKT")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  // The shown error says 0.00, the outputs are far off.
  EXPECT_EQ(last, "5000,0.00,12.99,0.99\n");
  EXPECT_TRUE(Contains(r.err, "hoechstens 0.20 vom Sollwert: nicht erreicht in 5000 Durchgaengen"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "Warnung: der Lernlauf hinterlaesst Gewichte nahe der Grenze"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "das groesste 326.26 von Zelle 3 nach Zelle 4")) << r.err;
  // show marks the weights at the limit.
  const Result shown = RunCli({"show", Path("par")});
  ASSERT_EQ(shown.code, 0);
  EXPECT_TRUE(Contains(shown.out, "      3      4    326.26  !\n")) << shown.out;
  EXPECT_TRUE(Contains(shown.out, "  ! nahe der Grenze der Rechnung")) << shown.out;

  // --until keeps its meaning, the shown error.
  PutParity();
  r = RunCli({"learn", Path("par"), "--passes", "3000", "--rate", "0.5", "--until", "0.5",
              "--table", Path("STANDARD.FKT"), "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "Ziel 0.50 erreicht in Durchgang 1")) << r.err;
  EXPECT_EQ(r.out, "pass,error,mse,maxdev\n1,0.50,38.37,0.99\n");
  EXPECT_FALSE(Contains(r.err, "Warnung")) << r.err;
}

TEST_F(CliMeasuresTest, WithinEndsTheXorRunAtThePassItNames) {
  Put("x.CFG", ReadFile(ExampleDir + "KelvaSTD.CFG"));
  Put("x.WRK", ReadFile(ExampleDir + "KelvaSTD.WRK"));
  Put("STANDARD.FKT", ReadFile(ExampleDir + "STANDARD.FKT"));
  Result r = RunCli({"learn", Path("x"), "--passes", "2000", "--rate", "0.3", "--within", "0.2",
                     "--table", Path("STANDARD.FKT")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "hoechstens 0.20 vom Sollwert: erreicht nach Durchgang 357"))
      << r.err;
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1).rfind("357,", 0), 0u);
  // The working run of the saved network: every output within 0.20.
  r = RunCli({"work", Path("x"), "--csv", "-", "--table", Path("STANDARD.FKT")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "pattern,Eingang A,Eingang B,target:A XOR B,output:A XOR B,comment\n"
            "1,0.00,0.00,0.00,0.14,0 XOR 0 = 0\n2,0.00,1.00,1.00,0.81,0 XOR 1 = 1\n"
            "3,1.00,0.00,1.00,0.80,1 XOR 0 = 1\n4,1.00,1.00,0.00,0.15,1 XOR 1 = 0\n");
}

TEST_F(CliMeasuresTest, WideNetworkLearnsOnlyFromSmallSignedFirstWeights) {
  Put("STANDARD.FKT", ReadFile(ExampleDir + "STANDARD.FKT"));
  std::string csv;
  for (int k = 1; k <= 25; ++k) csv += "e" + std::to_string(k) + ",";
  csv += "a1,comment\n";
  for (int p = 0; p < 10; ++p) {
    for (int k = 0; k < 25; ++k) csv += (k + p) % 3 == 0 ? "1," : "0,";
    csv += p % 2 == 1 ? "0.85,\n" : "0.15,\n";
  }
  Put("wide.csv", csv);
  struct Case {
    std::vector<std::string> weights;
    bool learns;
  };
  for (const Case& c : {Case{{}, false}, Case{{"--weights", "-0.50:0.50"}, true}}) {
    SCOPED_TRACE(c.learns ? "--weights -0.50:0.50" : "the dialog's weights");
    std::vector<std::string> args = {"new", Path("wide"), "--inputs", "25",     "--hidden",
                                     "24",  "--outputs",  "1",        "--force"};
    args.insert(args.end(), c.weights.begin(), c.weights.end());
    ASSERT_EQ(RunCli(args).code, 0);
    ASSERT_EQ(RunCli({"import", Path("wide"), "--csv", Path("wide.csv")}).code, 0);
    const std::string first = Get("wide.CFG");
    const Result r = RunCli({"learn", Path("wide"), "--passes", "1000", "--rate", "0.5", "--table",
                             Path("STANDARD.FKT")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Get("wide.CFG") != first, c.learns);
    if (!c.learns) {
      // Saturated from the start: the shown error says 0.00, mse does not.
      EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "1000,0.00,36.26,0.84\n");
    }
  }
}

TEST_F(CliMeasuresTest, PlotDrawsEveryColumnAndMarksTheBestTestPass) {
  if (!SvgRender::ToolsPresent()) GTEST_SKIP() << "rsvg-convert or python3 missing";
  Put("c.csv",
      "pass,error,mse,maxdev,test_error,test_mse,test_maxdev\n"
      "1,4.00,4.00,0.40,4.00,4.00,0.40\n"
      "2,2.00,3.00,0.30,3.00,2.00,0.30\n"
      "3,1.00,2.00,0.20,3.50,3.00,0.35\n"
      "4,0.50,1.00,0.10,3.80,3.50,0.38\n");
  Result r = RunCli({"plot", Path("c.csv"), "--svg", Path("c.svg")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string svg = Get("c.svg");
  for (const char* name : {"error", "mse", "maxdev", "test_error", "test_mse", "test_maxdev"})
    EXPECT_TRUE(Contains(svg, std::string(">") + name + "</text>")) << name;
  EXPECT_TRUE(Contains(svg, "--keep-best: Durchgang 2")) << svg;
  SvgRender::Picture picture(Path("c.svg"));
  ASSERT_TRUE(picture.ok());
  ErrorCurveSvg::Curve curve;
  curve.passes = {1, 2, 3, 4};
  curve.errors = {4, 2, 1, 0.5};
  const ErrorCurveSvg::Frame f = ErrorCurveSvg::Layout(curve);
  // On the learning curve (error) between passes 2 and 3, on the test
  // curve (test_error) between passes 3 and 4, and on the mark of pass 2
  // halfway up the plot where no curve runs.
  const std::vector<SvgRender::Colour> colours =
      picture.At({{ErrorCurveSvg::X(f, 2.5), ErrorCurveSvg::Y(f, 1.5)},
                  {ErrorCurveSvg::X(f, 3.5), ErrorCurveSvg::Y(f, 3.65)},
                  {ErrorCurveSvg::X(f, 2), f.top + 3}});
  ASSERT_EQ(colours.size(), 3u);
  EXPECT_TRUE(SvgRender::Near(colours[0], SvgRender::FromHex(ErrorCurveSvg::CurveColour), 40))
      << colours[0];
  EXPECT_TRUE(SvgRender::Near(colours[1], SvgRender::FromHex("#ff7f0e"), 40)) << colours[1];
  EXPECT_TRUE(SvgRender::Near(colours[2], SvgRender::FromHex(ErrorCurveSvg::MarkColour), 40))
      << colours[2];

  // An old two-column file gives the picture of one curve it always gave.
  Put("old.csv", "pass,error\n1,4.00\n2,2.00\n3,1.00\n4,0.50\n");
  ASSERT_EQ(RunCli({"plot", Path("old.csv"), "--svg", Path("old.svg")}).code, 0);
  curve.title = "Fehlerkurve: 4 Durchgaenge";
  EXPECT_EQ(Get("old.svg"), ErrorCurveSvg::Draw(curve));
}

TEST_F(CliMeasuresTest, DrawShowsTargetBesideOutputAndMarksAnOutputFarOff) {
  PutSmall();
  // Pattern 1 answers 0.50 for 1.00 (off by 0.50), pattern 3 0.25 for
  // 0.20 (off by 0.05).
  const Result worked =
      RunCli({"work", Path("net"), "--csv", Path("w.csv"), "--table", Path("id.FKT")});
  ASSERT_EQ(worked.code, 0) << worked.err;
  // Differences 0.50, 0.00 and -0.05: mse (2500 + 0 + 25) / 3 = 841.67
  // hundredths, 8.42; maxdev 0.50.
  EXPECT_TRUE(Contains(worked.err, "Muster 1 bis 3: mse 8.42, maxdev 0.50")) << worked.err;
  struct Case {
    const char* pattern;
    const char* label;
    bool warned;
  };
  for (const Case& c : {Case{"1", "(Soll 1.00, Ausgabe </tspan>", true},
                        Case{"3", "(Soll 0.20, Ausgabe </tspan>", false}}) {
    SCOPED_TRACE(std::string("pattern ") + c.pattern);
    const Result r = RunCli({"draw", Path("net"), "-o", Path("n.svg"), "--pattern", c.pattern,
                             "--targets", Path("w.csv"), "--table", Path("id.FKT")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string svg = Get("n.svg");
    EXPECT_TRUE(Contains(svg, c.label)) << svg;
    EXPECT_FALSE(Contains(svg, "(Wert ")) << svg;
    if (!SvgRender::ToolsPresent()) continue;
    SvgRender::Picture picture(Path("n.svg"));
    ASSERT_TRUE(picture.ok());
    NetworkSvg::Network net;
    net.inputs = 2;
    net.hidden = 1;
    net.outputs = 1;
    net.names = {"a", "b", "y"};
    net.activations = {0, 0, 0, 0};
    net.expected = {0};
    const NetworkSvg::Point centre = NetworkSvg::CellCentre(net, 4);
    // Along the label's line, right of the output cell.
    std::vector<std::pair<double, double>> line;
    for (double x = centre.x + 20; x < centre.x + 400; x += 1) line.push_back({x, centre.y + 1});
    bool red = false;
    for (const SvgRender::Colour& colour : picture.At(line))
      red = red || SvgRender::Near(colour, SvgRender::FromHex(NetworkSvg::WarningColour), 60);
    EXPECT_EQ(red, c.warned);
  }
  // Without --targets the stored value is labelled as a value.
  ASSERT_EQ(RunCli({"draw", Path("net"), "-o", Path("n.svg"), "--pattern", "1", "--table",
                    Path("id.FKT")})
                .code,
            0);
  EXPECT_TRUE(Contains(Get("n.svg"), "(Wert 1.00)"));
  // --targets needs --pattern and a row of that pattern.
  EXPECT_EQ(RunCli({"draw", Path("net"), "-o", Path("n.svg"), "--targets", Path("w.csv")}).code, 1);
  Put("short.csv", "pattern,a,b,target:y,output:y,comment\n2,0,1,0,0,\n");
  const Result missing = RunCli({"draw", Path("net"), "-o", Path("n.svg"), "--pattern", "1",
                                 "--targets", Path("short.csv"), "--table", Path("id.FKT")});
  EXPECT_EQ(missing.code, 2);
  EXPECT_TRUE(Contains(missing.err, "keine Zeile fuer Muster 1")) << missing.err;
}

}  // namespace
