// kelvaron-cli in scripts and pipes, and its pictures: "-" stands for
// standard input or output wherever a file is named; learn --until stops at
// the first pass at or below the target; work --csv leaves BASE.WRK alone;
// draw and plot --svg make pictures that a real renderer draws with the
// expected colours at known cells, connections and points.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "files/Csv.h"
#include "files/ErrorCurveSvg.h"
#include "files/NetworkSvg.h"
#include "files/SweepSvg.h"
#include "files/TransferFile.h"
#include "tests/cli/CliSupport.h"
#include "tests/files/SvgRender.h"

using namespace CliSupport;

namespace {

// Each pattern holds the two inputs, then the target, and its comment spells the input pair:
// inputs 0 and 1 have target 1 and comment "01".
const std::vector<FileBytes::Pattern> XorPatterns = {
    {{0, 0, 0}, "00"}, {{0, 1, 1}, "01"}, {{1, 0, 1}, "10"}, {{1, 1, 0}, "11"}};

// The first network after a program start (2-2-1), XOR patterns, a table.
class CliScriptingTest : public TempDirTest {
 protected:
  // Every test gets its own X.CFG, X.WRK and T.FKT, because several commands replace the files
  // they are run on. The base class must set up first, since Put and Path work in its directory.
  void SetUp() override {
    TempDirTest::SetUp();
    // A layered 2-2-1 network has 2*2 + 2*1 = 6 connections, and the last list holds one number
    // for each of them.
    Put("X.CFG", FileBytes::LayeredConfigFile(2, 2, 1, {"a", "b", "y"}, {53, 46, 42, 13, 68, 61}));
    Put("X.WRK", FileBytes::WorkFile(2, 1, XorPatterns));
    Put("T.FKT", LearningTable());
    base = Path("X");
    table = Path("T.FKT");
  }
  // A copy of X as base name `name`.
  std::string Copy(const std::string& name) {
    // The files are copied as they are at the moment of the call. A copy that is to start from the
    // same weights as X must therefore be taken before a learning run on X. The table is not
    // copied, so runs on a copy still name T.FKT.
    Put(name + ".CFG", Get("X.CFG"));
    Put(name + ".WRK", Get("X.WRK"));
    return Path(name);
  }
  // Both are full paths; base carries no extension, because the commands take the base name and
  // find the .CFG and .WRK files from it.
  std::string base, table;
};

// Most steps run a command once with a file and once with "-" and compare the bytes. Data goes to
// standard output and messages to standard error, so a single message on the wrong stream would
// break the equality.
TEST_F(CliScriptingTest, DashIsStandardInputOrOutputWhereverAFileIsNamed) {
  // export: the same text on standard output as in a file.
  Result r = RunCli({"export", base, "--csv", Path("x.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string csv = Get("x.csv");
  r = RunCli({"export", base, "--csv", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, csv);
  EXPECT_NE(r.err.find("Standardausgabe"), std::string::npos) << r.err;

  // import: standard input gives the same work file as the file.
  const std::string other = Copy("Y");
  // The comment field is quoted because it contains a comma. Y and Z start as equal copies of X,
  // so equal work files afterwards mean that both sources were read alike.
  const std::string changed = "a,b,y,comment\n0.5,0.25,1,\"mit, Komma\"\n";
  r = RunCliWithInput({"import", other, "--csv", "-"}, changed);
  ASSERT_EQ(r.code, 0) << r.err;
  Put("changed.csv", changed);
  const std::string third = Copy("Z");
  ASSERT_EQ(RunCli({"import", third, "--csv", Path("changed.csv")}).code, 0);
  EXPECT_EQ(Get("Y.WRK"), Get("Z.WRK"));
  // The header lacks the column y, so the import is refused, and the message must name standard
  // input where it would otherwise name the file.
  r = RunCliWithInput({"import", other, "--csv", "-"}, "a,b,comment\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("Standardeingabe"), std::string::npos) << r.err;

  // learn --errors -: the curve on standard output, the network saved.
  const std::string learner = Copy("L");
  // L was copied before X learns, so both networks start from the same weights. After the same 30
  // passes the two curves and the two saved networks must agree, wherever the curve was written.
  r = RunCli(
      {"learn", learner, "--passes", "30", "--rate", "0.35", "--errors", "-", "--table", table});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string curve = r.out;
  // rfind with position 0 can match only at the start, so this tests a prefix: the header line,
  // then a first row for pass 1.
  EXPECT_EQ(curve.rfind("pass,error,mse,maxdev\n1,", 0), 0u) << curve;
  ASSERT_EQ(RunCli({"learn", base, "--passes", "30", "--rate", "0.35", "--errors", Path("e.csv"),
                    "--table", table})
                .code,
            0);
  EXPECT_EQ(curve, Get("e.csv"));
  EXPECT_EQ(Get("L.CFG"), Get("X.CFG"));

  // plot -: the curve from standard input.
  Result fromFile = RunCli({"plot", Path("e.csv")});
  r = RunCliWithInput({"plot", "-"}, curve);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, fromFile.out);
  // plot --svg - and draw -o -: the pictures on standard output.
  ASSERT_EQ(RunCli({"plot", Path("e.csv"), "--svg", Path("c.svg")}).code, 0);
  r = RunCliWithInput({"plot", "-", "--svg", "-"}, curve);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, Get("c.svg"));
  ASSERT_EQ(RunCli({"draw", base, "-o", Path("n.svg")}).code, 0);
  r = RunCli({"draw", base, "-o", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, Get("n.svg"));
  // table -o -: the bytes of the table.
  r = RunCli({"table", "--logistic", "-o", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The table is binary, so the comparison covers the whole string and does not stop at a NUL
  // byte.
  EXPECT_EQ(r.out, TransferFile::LogisticTableBytes({}));
  // work --csv -.
  r = RunCli({"work", base, "--csv", "-", "--table", table});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("pattern,a,b,target:y,output:y,comment\n", 0), 0u) << r.out;
  // A file named "-" is still reachable by its path.
  ASSERT_EQ(RunCli({"export", base, "--csv", Path("-")}).code, 0);
  // Path puts the directory in front, so the argument is no longer the bare "-" and an ordinary
  // file is written. Its text equals the first export because no step in between has changed the
  // patterns in X.WRK.
  EXPECT_EQ(Get("-"), csv);
}

// The table is read from a file only: "--table -" is a wrong call that
// names ./- (so a file of that name is not read in its place either), and
// nothing is written.
TEST_F(CliScriptingTest, TableFromStandardInputIsAWrongCallInEveryCommand) {
  Put("-", Get("T.FKT"));
  // Each call is complete apart from the table, so that "--table -" is the only reason to refuse
  // it. draw needs --pattern here, because --table without --pattern is itself a wrong call and
  // would give another message.
  const std::vector<std::vector<std::string>> calls = {
      {"learn", base, "--passes", "3", "--rate", "0.35", "--table", "-"},
      {"sweep", base, "--rates", "0.1:0.3:0.1", "--passes", "3", "--table", "-"},
      {"work", base, "--table", "-"},
      {"draw", base, "-o", Path("n.svg"), "--pattern", "1", "--table", "-"},
      {"code", base, "--name", "net", "-o", dir, "--table", "-"},
  };
  // learn would replace the network and work would replace the work file, so both are kept for
  // comparison after all the calls.
  const std::string cfg = Get("X.CFG"), wrk = Get("X.WRK");
  for (const std::vector<std::string>& call : calls) {
    SCOPED_TRACE(call[0]);
    // Standard input offers a valid table, so a command that did read it would succeed and fail
    // the check for exit code 1.
    const Result r = RunCliWithInput(call, Get("T.FKT"));
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("--table -: die Transfertabelle wird aus einer Datei gelesen, nicht von "
                         "der Standardeingabe (eine Datei namens - heisst ./-)"),
              std::string::npos)
        << r.err;
    // The first element of the call is the command, so the hint must point to the help of that
    // same command.
    EXPECT_NE(r.err.find("Hilfe: kelvaron-cli " + call[0] + " --help"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Get("X.CFG"), cfg);
  EXPECT_EQ(Get("X.WRK"), wrk);
  EXPECT_FALSE(std::filesystem::exists(Path("n.svg")));
  EXPECT_FALSE(std::filesystem::exists(Path("net.c")));
}

// The errors of a learn CSV, one per pass.
std::vector<double> Errors(const std::string& csv) {
  // The element at index k is the error of pass k + 1. The header is skipped, and from
  // "12,3.50,0.10" the text after the first comma is parsed; stod stops at the next comma and
  // gives 3.50. Text that is no number makes stod throw, which fails the test.
  std::vector<double> errors;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) errors.push_back(std::stod(line.substr(line.find(',') + 1)));
  return errors;
}

// A dry run of 500 passes gives the reference curve, from which the test works out where --until
// has to stop. The stopped run is then compared with that curve and with a run of exactly as many
// passes.
TEST_F(CliScriptingTest, UntilStopsAfterTheFirstPassAtOrBelowTheTarget) {
  // The reference run works on a copy and with --dry-run, so X still has its starting weights when
  // the run with --until begins.
  const std::string full = Copy("F");
  Result r =
      RunCli({"learn", full, "--passes", "500", "--rate", "0.35", "--table", table, "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<double> all = Errors(r.out);
  ASSERT_EQ(all.size(), 500u);
  // The target: an error the run passes on its way down.
  const double target = all[all.size() / 4];
  // Index of the first pass at or below the target. The error may dip below it earlier than index
  // 125, but the loop ends there at the latest, where the value equals the target.
  size_t reached = 0;
  while (all[reached] > target + 1e-9) ++reached;
  char text[16];
  // The text must stand for the same number as target, or the run could stop at another pass than
  // the one computed above.
  std::snprintf(text, sizeof text, "%.2f", target);

  // This copy has to be made before the next run, which saves its learnt weights into X.CFG.
  const std::string exact = Copy("E");
  r = RunCli(
      {"learn", base, "--passes", "500", "--rate", "0.35", "--until", text, "--table", table});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<double> stopped = Errors(r.out);
  // The pass that reaches the target is still carried out and printed. As reached counts from 0, a
  // value of 40 means 41 rows.
  ASSERT_EQ(stopped.size(), reached + 1);
  EXPECT_EQ(stopped.back(), all[reached]);
  EXPECT_NE(r.err.find("erreicht in Durchgang " + std::to_string(reached + 1)), std::string::npos)
      << r.err;
  // The saved network is that of a run of exactly that many passes.
  ASSERT_EQ(RunCli({"learn", exact, "--passes", std::to_string(reached + 1), "--rate", "0.35",
                    "--table", table})
                .code,
            0);
  // Stopping early may change nothing but the number of passes; the saved weights must be the same
  // to the byte.
  EXPECT_EQ(Get("X.CFG"), Get("E.CFG"));

  // A target never reached: all passes, and the report says so.
  const std::string never = Copy("N");
  // With rate 0 the weights do not move, so the error stays above 0 and all 20 passes are run.
  // Missing the target is reported but is no failure: the exit code stays 0.
  r = RunCli({"learn", never, "--passes", "20", "--rate", "0", "--until", "0", "--table", table});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Errors(r.out).size(), 20u);
  EXPECT_NE(r.err.find("nicht erreicht in 20 Durchgaengen"), std::string::npos) << r.err;
  // A negative number, text, a NaN and an empty value are wrong calls, with exit code 1 rather
  // than 2.
  for (const char* bad : {"-1", "x", "nan", ""}) {
    r = RunCli({"learn", never, "--passes", "20", "--rate", "0", "--until", bad});
    EXPECT_EQ(r.code, 1) << bad;
    EXPECT_NE(r.err.find("--until"), std::string::npos) << r.err;
  }
}

TEST_F(CliScriptingTest, WorkCsvShowsTheRunAndLeavesTheWorkFile) {
  // The second comment contains a comma, so the output has to quote it, while the others stay
  // unquoted.
  Put("X.WRK", FileBytes::WorkFile(2, 1,
                                   {{{0, 0, 0.25f}, "erstes"},
                                    {{0, 1, 1}, "zwei, mit Komma"},
                                    {{1, 0, 1}, "drei"},
                                    {{1, 1, 0}, "vier"}}));
  const Files before = Snapshot(dir);
  // The range is given backwards on purpose: 3 to 2 means the same patterns as 2 to 3, and they
  // are listed in ascending order.
  Result r = RunCli(
      {"work", base, "--from", "3", "--to", "2", "--csv", Path("run.csv"), "--table", table});
  ASSERT_EQ(r.code, 0) << r.err;
  Files after = Snapshot(dir);
  // The new CSV file is the one permitted difference; without it the two snapshots must be equal.
  after.erase(Path("run.csv"));
  EXPECT_EQ(Changes(before, after), "");
  // The outputs are those the working run writes into the patterns.
  ASSERT_EQ(RunCli({"work", base, "--from", "2", "--to", "3", "--table", table}).code, 0);
  ASSERT_EQ(RunCli({"export", base, "--csv", Path("after.csv")}).code, 0);
  std::istringstream exported(Get("after.csv"));
  std::string line, header;
  std::getline(exported, header);
  std::vector<std::string> outputs;
  while (std::getline(exported, line)) {
    // Cuts out the third column, between the second and the third comma. In "1,0,0.590,drei" c2 is
    // 3 and the next comma is at 9, so 5 characters from position 4 give "0.590". Commas in the
    // comment do no harm, as they come later.
    const size_t c2 = line.find(',', line.find(',') + 1);
    Real output = 0;
    ASSERT_TRUE(Csv::ParseValue(line.substr(c2 + 1, line.find(',', c2 + 1) - c2 - 1), output));
    outputs.push_back(Csv::TwoPlaceText(output));  // with two places, as show has them
  }
  EXPECT_EQ(outputs[2], "0.59");  // FixedToReal(59), which the export writes as 0.590
  // The rows keep the pattern numbers of the work file, not numbers counted from the start of the
  // range. The target column still shows the stored 1.00 beside the computed output.
  EXPECT_EQ(Get("run.csv"),
            "pattern,a,b,target:y,output:y,comment\n"
            "2,0.00,1.00,1.00," +
                outputs[1] +
                ",\"zwei, mit Komma\"\n"
                "3,1.00,0.00,1.00," +
                outputs[2] + ",drei\n");
}

TEST_F(CliScriptingTest, DrawMakesThePictureOfTheNetworkAndOfAWorkingRun) {
  // 2-1-1: 1->3 0.50, 2->3 -0.25, 3->4 1.00.
  Put("S.CFG", SmallConfig());
  Put("S.WRK", FileBytes::WorkFile(2, 1, {{{1, 0.5f, 1}, "eins"}}));
  const std::string small = Path("S");
  Result r = RunCli({"draw", small, "-o", Path("s.svg")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string svg = Get("s.svg");
  for (const char* text : {">a<", ">b<", ">y<", "Netz ", "2-1-1, 3 Verbindungen"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  EXPECT_EQ(svg.find("<script"), std::string::npos);

  r = RunCli({"draw", small, "-o", Path("w.svg"), "--pattern", "1", "--table", table});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string work = Get("w.svg");
  for (const char* text : {">1.00<", ">0.50<", "(Wert 1.00)", "Muster 1 (eins)"})
    EXPECT_NE(work.find(text), std::string::npos) << text;

  // The checks of the SVG text stand above this line so that they run even where the rendering
  // tools are missing.
  if (!SvgRender::ToolsPresent()) GTEST_SKIP() << "rsvg-convert or python3 missing";
  SvgRender::Picture picture(Path("s.svg"));
  ASSERT_TRUE(picture.ok());
  // This description must match S.CFG, because CellCentre computes from it the places at which the
  // picture is sampled. Cells are numbered through the layers: 1 and 2 are inputs, 3 is hidden, 4
  // is the output.
  NetworkSvg::Network net;
  net.inputs = 2;
  net.hidden = 1;
  net.outputs = 1;
  net.names = {"a", "b", "y"};
  // The y axis of SVG points down, so a dy of -9 samples a point above the centre that still lies
  // inside the cell.
  auto at = [&](uint16_t c, double dy) {
    NetworkSvg::Point p = NetworkSvg::CellCentre(net, c);
    return std::pair<double, double>{p.x, p.y + dy};
  };
  // t runs from 0 at the first cell to 1 at the second; 0.5 is the middle of the connection.
  auto between = [&](uint16_t c1, uint16_t c2, double t) {
    NetworkSvg::Point p = NetworkSvg::CellCentre(net, c1), q = NetworkSvg::CellCentre(net, c2);
    return std::pair<double, double>{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
  };
  const std::vector<SvgRender::Colour> c =
      picture.At({at(1, -9), at(3, -9), at(4, -9), between(1, 3, 0.5), between(2, 3, 0.5),
                  between(3, 4, 0.5)});
  ASSERT_EQ(c.size(), 6u);
  using SvgRender::FromHex;
  EXPECT_TRUE(SvgRender::Near(c[0], FromHex(NetworkSvg::InputFill))) << c[0];
  EXPECT_TRUE(SvgRender::Near(c[1], FromHex(NetworkSvg::HiddenFill))) << c[1];
  EXPECT_TRUE(SvgRender::Near(c[2], FromHex(NetworkSvg::OutputFill))) << c[2];
  EXPECT_TRUE(SvgRender::Near(c[3], FromHex(NetworkSvg::PositiveColour))) << c[3];
  // The colour follows the sign of the weight: 0.50 and 1.00 are drawn as positive, -0.25 from
  // cell 2 as negative.
  EXPECT_TRUE(SvgRender::Near(c[4], FromHex(NetworkSvg::NegativeColour))) << c[4];
  EXPECT_TRUE(SvgRender::Near(c[5], FromHex(NetworkSvg::PositiveColour))) << c[5];
  SvgRender::Picture withValues(Path("w.svg"));
  EXPECT_TRUE(withValues.ok());
}

TEST_F(CliScriptingTest, DrawRefusesWhatItCannotShow) {
  struct Refusal {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  Put("S.CFG", SmallConfig());
  const std::string small = Path("S");
  // Exit code 1 stands for a wrong call, 2 for a file that cannot be read or written. S.WRK does
  // not exist yet, which the case with "--pattern 1" depends on.
  const Refusal refusals[] = {
      {{"draw", small}, 1, "-o"},
      {{"draw", small, "-o", Path("a.svg"), "--pattern", "0"}, 1, "--pattern"},
      {{"draw", small, "-o", Path("a.svg"), "--table", table}, 1, "--table"},
      {{"draw", small, "-o", Path("a.svg"), "--pattern", "1", "--table", table}, 2, "S.WRK"},
      {{"draw", Path("fehlt"), "-o", Path("a.svg")}, 2, "fehlt.CFG"},
      {{"draw", small, "-o", Path("kein/ordner.svg")}, 2, "ordner.svg"},
  };
  for (const Refusal& f : refusals) {
    Result r = RunCli(f.args);
    EXPECT_EQ(r.code, f.code) << f.message << ": " << r.err;
    EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("a.svg")));
  }
  // Now the work file exists but holds one pattern, so pattern 2 is a wrong call, and the message
  // gives the number there is.
  Put("S.WRK", FileBytes::WorkFile(2, 1, {{{1, 0.5f, 1}, "eins"}}));
  Result r = RunCli({"draw", small, "-o", Path("a.svg"), "--pattern", "2", "--table", table});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("1 Muster"), std::string::npos) << r.err;
}

// The runs of a sweep's table: rate, seed (when there is the column),
// error and mse of each row.
SweepSvg::Outcome SweepRows(const std::string& table, bool seeded) {
  // Parses the printed table back into runs, so that the tests can compare the picture with the
  // numbers the user sees.
  SweepSvg::Outcome o;
  o.seeded = seeded;
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    SweepSvg::Run run;
    double passes = 0;
    // The double comma in the formats matches only an empty column between error and mse. If that
    // column is filled, sscanf stops before mse, the count is one short and ran becomes false. The
    // passes are read only to get past their column.
    if (seeded)
      run.ran = std::sscanf(line.c_str(), "%lf,%ld,%lf,%lf,,%lf", &run.rate, &run.seed, &passes,
                            &run.error, &run.mse) == 5;
    else
      run.ran = std::sscanf(line.c_str(), "%lf,%lf,%lf,,%lf", &run.rate, &passes, &run.error,
                            &run.mse) == 4;
    o.runs.push_back(run);
  }
  return o;
}

TEST_F(CliScriptingTest, SweepSvgDrawsTheTableItPrints) {
  // From 0.20 to 1.80 in steps of 0.40 gives five rates: 0.20, 0.60, 1.00, 1.40 and 1.80.
  const std::vector<std::string> rates = {"sweep",    base, "--rates", "0.20:1.80:0.40",
                                          "--passes", "60", "--table", table};
  const Result plain = RunCli(rates);
  ASSERT_EQ(plain.code, 0) << plain.err;
  const Files before = Snapshot(dir);
  std::vector<std::string> args = rates;
  args.insert(args.end(), {"--svg", Path("r.svg")});
  Result r = RunCli(args);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);
  EXPECT_NE(r.err.find("r.svg geschrieben"), std::string::npos) << r.err;
  // The sweep learns with every rate, yet the picture is the only change in the directory: the
  // network itself is not saved.
  EXPECT_EQ(Changes(before, Snapshot(dir)), "added " + Path("r.svg") + "\n");

  // Seeds 0 to 3 with five rates make 20 runs, and the picture becomes a grid of rate against seed
  // instead of a curve.
  std::vector<std::string> grid = rates;
  grid.insert(grid.end(), {"--seeds", "0:3", "--weights", "-0.50:0.50", "--svg", Path("h.svg")});
  r = RunCli(grid);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string svg = Get("h.svg");
  for (const char* text : {">Seed<", ">Lernfaktor<", ">mse<", ">0.20<", ">3<"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;

  if (!SvgRender::ToolsPresent()) GTEST_SKIP() << "rsvg-convert or python3 missing";
  {
    // A point of the error curve at every rate.
    const SweepSvg::Outcome o = SweepRows(plain.out, false);
    ASSERT_EQ(o.runs.size(), 5u);
    SvgRender::Picture picture(Path("r.svg"));
    ASSERT_TRUE(picture.ok());
    // The frame is computed from the parsed table, so a sampled point has the right colour only if
    // picture and table agree.
    const SweepSvg::Frame f = SweepSvg::Layout(o);
    for (const SweepSvg::Run& run : o.runs) {
      SCOPED_TRACE(run.rate);
      ASSERT_TRUE(run.ran);
      const SvgRender::Colour c = picture.At(SweepSvg::X(f, run.rate), SweepSvg::Y(f, run.error));
      EXPECT_TRUE(SvgRender::Near(c, SvgRender::FromHex(SweepSvg::ErrorColour), 40)) << c;
    }
  }
  // Every pair's cell in the colour of its mse; the least and the largest
  // at the ends of the scale.
  const SweepSvg::Outcome o = SweepRows(r.out, true);
  ASSERT_EQ(o.runs.size(), 20u);
  double low = 0, high = 0;
  SweepSvg::MseRange(o, low, high);
  // If all mse values were equal, the colour scale would have no extent and the checks of its two
  // ends below would mean nothing.
  ASSERT_LT(low, high);
  char lowText[32];
  std::snprintf(lowText, sizeof lowText, ">%.2f<", low);
  EXPECT_NE(svg.find(lowText), std::string::npos) << lowText;
  SvgRender::Picture picture(Path("h.svg"));
  ASSERT_TRUE(picture.ok());
  for (const SweepSvg::Run& run : o.runs) {
    SCOPED_TRACE(std::to_string(run.rate) + " / " + std::to_string(run.seed));
    ASSERT_TRUE(run.ran);
    double x = 0, y = 0;
    SweepSvg::CellCentre(o, run.rate, run.seed, x, y);
    const std::string colour = SweepSvg::ScaleColour(low, high, run.mse);
    EXPECT_TRUE(SvgRender::Near(picture.At(x, y), SvgRender::FromHex(colour.c_str()), 3));
    // Works in both directions: the least mse has the end colour, and no other value has it.
    // Comparing doubles exactly is right here, since low is taken from these same parsed values.
    EXPECT_EQ(colour == SweepSvg::LowColour, run.mse == low) << colour;
    EXPECT_EQ(colour == SweepSvg::HighColour, run.mse == high) << colour;
  }
}

TEST_F(CliScriptingTest, SweepSvgRefusesStandardOutputAndItsOwnInputs) {
  struct Case {
    std::string path;
    int code;
  };
  // "-" is a wrong call because standard output already carries the table, and so is an empty
  // name. The other three are files the sweep itself reads, and they are refused with exit code 2.
  const Case cases[] = {{"-", 1}, {"", 1}, {Path("X.CFG"), 2}, {Path("X.WRK"), 2}, {table, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    const Files before = Snapshot(dir);
    const Result r = RunCli({"sweep", base, "--rates", "0.50:0.60:0.10", "--passes", "5", "--table",
                             table, "--svg", k.path});
    EXPECT_EQ(r.code, k.code) << r.err;
    // The refusal has to come before the first row is printed, so a script never receives part of
    // a table.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Changes(before, Snapshot(dir)), "");
  }
}

TEST_F(CliScriptingTest, PlotSvgDrawsTheCurveThroughItsPoints) {
  ASSERT_EQ(RunCli({"learn", base, "--passes", "60", "--rate", "0.35", "--errors", Path("e.csv"),
                    "--table", table})
                .code,
            0);
  Result r = RunCli({"plot", Path("e.csv"), "--svg", Path("c.svg")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<double> errors = Errors(Get("e.csv"));
  // Rebuilds the curve that plot has drawn, because Layout needs the same data to give the same
  // frame. Passes count from 1, indices from 0.
  ErrorCurveSvg::Curve curve;
  for (size_t k = 0; k < errors.size(); ++k) {
    curve.passes.push_back(static_cast<long>(k + 1));
    curve.errors.push_back(errors[k]);
  }
  // The curves of mse and maxdev share the frame.
  std::istringstream lines(Get("e.csv"));
  std::string line;
  std::getline(lines, line);
  // Element 0 takes mse and element 1 maxdev, in the order of the CSV columns. If they were left
  // out, the computed frame could differ from the drawn one and the samples would miss the curve.
  curve.more.resize(2);
  while (std::getline(lines, line)) {
    double pass = 0, error = 0, mse = 0, maxdev = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf", &pass, &error, &mse, &maxdev), 4);
    curve.more[0].values.push_back(mse);
    curve.more[1].values.push_back(maxdev);
  }
  const std::string svg = Get("c.svg");
  EXPECT_NE(svg.find("Fehlerkurve: 60 Durchgaenge"), std::string::npos);
  EXPECT_NE(svg.find(">Durchgang<"), std::string::npos);
  EXPECT_NE(svg.find(">60<"), std::string::npos);
  if (!SvgRender::ToolsPresent()) GTEST_SKIP() << "rsvg-convert or python3 missing";
  SvgRender::Picture picture(Path("c.svg"));
  ASSERT_TRUE(picture.ok());
  const ErrorCurveSvg::Frame f = ErrorCurveSvg::Layout(curve);
  // The samples are pass 1, moved one unit to the right, then pass 30, whose error is at index 29,
  // and last a point halfway down the left axis.
  const std::vector<SvgRender::Colour> c =
      picture.At({{ErrorCurveSvg::X(f, 1) + 1, ErrorCurveSvg::Y(f, errors[0])},
                  {ErrorCurveSvg::X(f, 30), ErrorCurveSvg::Y(f, errors[29])},
                  {f.left, f.top + f.height / 2}});
  ASSERT_EQ(c.size(), 3u);
  EXPECT_TRUE(SvgRender::Near(c[0], SvgRender::FromHex(ErrorCurveSvg::CurveColour), 60)) << c[0];
  EXPECT_TRUE(SvgRender::Near(c[1], SvgRender::FromHex(ErrorCurveSvg::CurveColour), 60)) << c[1];
  EXPECT_TRUE(SvgRender::Near(c[2], SvgRender::FromHex(ErrorCurveSvg::AxisColour))) << c[2];
  // A file that is no curve is refused, and no picture is written.
  Put("bad.csv", "pass,error\n1,x\n");
  // The header is accepted but "x" is no number. The file must be read completely before the
  // picture is created, or a partial bad.svg would be left behind.
  r = RunCli({"plot", Path("bad.csv"), "--svg", Path("bad.svg")});
  EXPECT_EQ(r.code, 2);
  EXPECT_FALSE(std::filesystem::exists(Path("bad.svg")));
}

}  // namespace
