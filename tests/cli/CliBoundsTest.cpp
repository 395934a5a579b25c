// kelvaron-cli reads no more of an outside text than its format can hold (a
// CSV file of patterns, an error curve, the head of a work file) and refuses
// a larger one with exit code 2, whether it is endless (standard input from
// /dev/zero) or a file of gigabytes; the pictures of an error curve keep a
// few ticks whatever its values.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/Csv.h"
#include "tests/cli/CliSupport.h"

using namespace CliSupport;

namespace {

// Endless zero bytes, as /dev/zero gives them, counting what was taken.
struct Zeros {
  size_t given = 0;
};

ssize_t ReadZeros(void* cookie, char* buffer, size_t size) {
  static_cast<Zeros*>(cookie)->given += size;
  memset(buffer, 0, size);
  return static_cast<ssize_t>(size);
}

// An unbuffered stream of zeros: every byte the command reads is counted.
std::FILE* ZeroStream(Zeros& zeros) {
  cookie_io_functions_t io{};
  io.read = ReadZeros;
  std::FILE* f = fopencookie(&zeros, "r", io);
  if (f != nullptr) setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

// The number after "groesser als " in a message, 0 when there is none.
size_t StatedBound(const std::string& message) {
  const size_t at = message.find("groesser als ");
  return at == std::string::npos ? 0 : std::strtoul(message.c_str() + at + 13, nullptr, 10);
}

class CliBoundsTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Put("X.CFG", FileBytes::LayeredConfigFile(2, 2, 1, {"a", "b", "y"}, {53, 46, 42, 13, 68, 61}));
    Put("X.WRK", FileBytes::WorkFile(2, 1, {{{0, 1, 1}, "01"}}));
    // 4 GB that take no room: every byte reads as 0.
    Put("huge", "");
    ASSERT_EQ(truncate(Path("huge").c_str(), 4LL << 30), 0);
  }
};

TEST_F(CliBoundsTest, EndlessOrHugeInputIsRefusedAtTheBoundOfItsFormat) {
  const std::string work = Get("X.WRK");
  struct Case {
    std::vector<std::string> args;  // "IN" is the input
    size_t least;                   // the bound is at least this
    const char* kind;
  };
  const Case cases[] = {
      {{"import", Path("X"), "--csv", "IN"}, 20000, "keine CSV-Datei mit Mustern"},
      // An error curve of 65535 passes with seven columns fits.
      {{"plot", "IN"}, 65536 * 7 * 8, "keine Fehlerkurve"},
      {{"plot", "IN", "--svg", Path("p.svg")}, 65536 * 7 * 8, "keine Fehlerkurve"},
  };
  for (const Case& c : cases)
    for (const std::string& input : std::vector<std::string>{"-", Path("huge")}) {
      std::vector<std::string> args = c.args;
      for (std::string& a : args)
        if (a == "IN") a = input;
      SCOPED_TRACE(args[0] + " " + input + (args.size() > 2 ? " " + args[2] : ""));
      Zeros zeros;
      Cli::In = ZeroStream(zeros);
      ASSERT_NE(Cli::In, nullptr);
      std::FILE* in = Cli::In;
      const Result r = RunCli(args);
      std::fclose(in);
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(c.kind), std::string::npos) << r.err;
      const size_t bound = StatedBound(r.err);
      EXPECT_GE(bound, c.least) << r.err;
      EXPECT_LE(zeros.given, bound + 1) << "read on past the bound";
      EXPECT_EQ(Get("X.WRK"), work);
      EXPECT_FALSE(FileSys::Exists(Path("p.svg")));
    }
}

TEST_F(CliBoundsTest, ACsvFileUpToItsBoundIsReadAndOneByteMoreIsNot) {
  // The patterns, then empty lines (which end no record) up to the bound.
  std::string csv = "a,b,y,comment\n0,1,1,01\n";
  csv.resize(Csv::MaxPatternsTextBytes, '\n');
  for (const size_t size : {csv.size(), csv.size() + 1}) {
    SCOPED_TRACE(size);
    Put("in.csv", std::string(csv).append(size - csv.size(), '\n'));
    const Result r = RunCli({"import", Path("X"), "--csv", Path("in.csv")});
    EXPECT_EQ(r.code, size == Csv::MaxPatternsTextBytes ? 0 : 2) << r.err;
    std::vector<PatternRecord> patterns;
    std::string error;
    EXPECT_EQ(Csv::ReadPatterns(Get("in.csv"), patterns, error), r.code == 0) << error;
  }
}

TEST_F(CliBoundsTest, NewReadsOnlyTheHeadOfAWorkFileThatIsThere) {
  Put("huge", FileBytes::WorkFile(2, 1, {{{0, 1, 1}, "01"}}));
  ASSERT_EQ(truncate(Path("huge").c_str(), 4LL << 30), 0);
  ASSERT_EQ(rename(Path("huge").c_str(), Path("N.WRK").c_str()), 0);
  const Result r = RunCli({"new", Path("N"), "--inputs", "3", "--hidden", "2", "--outputs", "1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("besteht schon und bleibt unveraendert (es passt nicht: 2 Eingaben"),
            std::string::npos)
      << r.err;
}

// Errors far below a hundredth, or huge ones, still give an axis of a few
// ticks, in the picture and in the text; errors beyond what a picture takes
// and numbers that are none are refused.
TEST_F(CliBoundsTest, PlotOfTinyOrHugeErrorsEndsWithAFewTicks) {
  const char* const drawn[] = {
      "1,1e-30\n2,0\n",  "1,0.001\n2,0.004\n3,0.002\n", "1,1e-300\n2,-1e-300\n", "1,5e-324\n2,0\n",
      "1,1e9\n2,-1e9\n", "1,0.3\n2,0.30000001\n",       "1,-1e-30\n2,1e-30\n"};
  for (const char* rows : drawn) {
    SCOPED_TRACE(rows);
    Put("e.csv", std::string("pass,error\n") + rows);
    std::remove(Path("e.svg").c_str());
    alarm(20);  // an endless axis ends the test here
    Result r = RunCli({"plot", Path("e.csv"), "--svg", Path("e.svg")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string svg = Get("e.svg");
    const size_t axis = svg.find("<g id=\"fehlerachse\">");
    const size_t axisEnd = svg.find("</g>", axis);
    ASSERT_NE(axisEnd, std::string::npos);
    size_t ticks = 0;
    for (size_t at = axis; (at = svg.find("<text", at + 1)) < axisEnd;) ++ticks;
    EXPECT_GE(ticks, 2u);
    EXPECT_LE(ticks, 12u);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    r = RunCli({"plot", Path("e.csv")});
    alarm(0);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
    size_t lines = 0;
    for (char ch : r.out) lines += ch == '\n';
    EXPECT_EQ(lines, 11u) << r.out;
  }
  const char* const refused[] = {"1,1e10\n", "1,-2e9\n", "1,inf\n", "1,nan\n", "1,1e400\n"};
  for (const char* rows : refused) {
    SCOPED_TRACE(rows);
    Put("e.csv", std::string("pass,error\n") + rows);
    EXPECT_EQ(RunCli({"plot", Path("e.csv")}).code, 2);
    EXPECT_EQ(RunCli({"plot", Path("e.csv"), "--svg", Path("f.svg")}).code, 2);
  }
  EXPECT_FALSE(FileSys::Exists(Path("f.svg")));
}

// Tiny errors draw as the flat curve they are (differences below a
// hundredth are none), not as steps from the bottom to the top.
TEST_F(CliBoundsTest, ErrorsWithinAHundredthDrawFlat) {
  Put("e.csv", "pass,error\n1,1e-30\n2,0\n3,1e-30\n");
  const Result r = RunCli({"plot", Path("e.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Fehlerkurve: 3 Durchgaenge\n"
            "0.00 ┤\n"
            "     │\n"
            "     │\n"
            "     │\n"
            "     │\n"
            "     │\n"
            "     │\n"
            "0.00 ┤▁▁▁\n"
            "     └───\n"
            "      1 3\n");
}

}  // namespace
