// kelvaron-cli code: the generated C pair, compiled by real compilers (the
// host's gcc and clang, gcc for 32-bit ARM run under qemu-arm, gcc for a
// Cortex-M0), computes what the program computes, to the bit; bad names,
// folders and files are refused without a file half written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/CliCommon.h"
#include "app/Main.h"
#include "app/Runs.h"
#include "network/FixedPoint.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/TransferTable.h"
#include "tests/cli/CliSupport.h"
#include "tests/support/FileBytes.h"

namespace {

using namespace CliSupport;

// ---- tools ------------------------------------------------------------------

// Runs a shell command line; its exit status (-1 when it did not end
// normally).
int Shell(const std::string& line) {
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Have(const std::string& tool) { return Shell("command -v " + tool + " >/dev/null 2>&1") == 0; }

const char* const Strict = "-std=c99 -Wall -Wextra -pedantic -Werror";

// A deterministic stream of numbers for weights, patterns and inputs.
struct Stream {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  // A number in low .. high.
  int In(int low, int high) {
    return low + static_cast<int>(Next() % static_cast<uint32_t>(high - low + 1));
  }
};

// ---- networks -----------------------------------------------------------------

// A network as a test writes it: counts, the connections (i < j inside
// the cells; null: the standard topology), weights drawn in +-weightRange.
struct Shape {
  const char* name;
  uint16_t inputs, hidden, outputs;
  int weightRange;  // hundredths
  bool (*connected)(int i, int j, const Shape& s);
};

bool Layered(int i, int j, const Shape& s) {
  const int nIn = s.inputs, nHid = s.hidden;
  return (i <= nIn && nIn < j && j <= nIn + nHid) || (nIn < i && i <= nIn + nHid && j > nIn + nHid);
}

// Layered, and also input to output, hidden to later hidden, input to a
// later input, and a pair the wrong way round.
bool Tangled(int i, int j, const Shape& s) {
  const int nIn = s.inputs, nHid = s.hidden, n = s.inputs + s.hidden + s.outputs;
  if (Layered(i, j, s)) return true;
  if (i == 1 && j == n) return true;
  if (nIn < i && i < j && j <= nIn + nHid && (i + j) % 2 == 0) return true;
  if (i == 1 && j == 2 && nIn >= 2) return true;
  if (i == n && j == 1) return true;
  return false;
}

// The bytes of the configuration file: version, counts, connections, names
// (inputs "in1".., outputs "out1"..), the weights in block order.
std::string ConfigOf(const Shape& s, uint32_t seed) {
  const uint16_t n = static_cast<uint16_t>(s.inputs + s.hidden + s.outputs);
  Stream r{seed};
  std::string b;
  FileBytes::PutReal(b, 1.0f);
  FileBytes::PutU16(b, n);
  FileBytes::PutU16(b, s.inputs);
  FileBytes::PutU16(b, s.outputs);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) b.push_back(s.connected(i, j, s) ? 1 : 0);
  for (int k = 1; k <= s.inputs; ++k)
    FileBytes::PutText(b, "in" + std::to_string(k), FileBytes::NameLength);
  for (int k = 1; k <= s.outputs; ++k)
    FileBytes::PutText(b, "out" + std::to_string(k), FileBytes::NameLength);
  int k = 0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      if (s.connected(i, j, s)) {
        // Every seventh weight 0 (the working pair leaves them out).
        const int w = k++ % 7 == 3 ? 0 : r.In(-s.weightRange, s.weightRange);
        FileBytes::PutI16(b, static_cast<int16_t>(w));
      }
  return b;
}

// Patterns with values over the whole range: inputs in +-326.00 (some at
// the ends), targets in -1.00 .. 2.00.
std::string WorkOf(const Shape& s, int count, uint32_t seed) {
  Stream r{seed};
  std::vector<FileBytes::Pattern> patterns;
  for (int p = 0; p < count; ++p) {
    FileBytes::Pattern pattern;
    for (int k = 0; k < s.inputs; ++k) {
      const int v = p == 0   ? 32600
                    : p == 1 ? -32600
                    : p < 6  ? r.In(-150, 150)
                             : r.In(-32600, 32600);
      pattern.values.push_back(static_cast<float>(v) / 100.0f);
    }
    for (int k = 0; k < s.outputs; ++k)
      pattern.values.push_back(static_cast<float>(r.In(-100, 200)) / 100.0f);
    pattern.comment = "Muster " + std::to_string(p + 1);
    patterns.push_back(pattern);
  }
  return FileBytes::WorkFile(s.inputs, s.outputs, patterns);
}

// A table with values far outside 0 .. 1 and slopes of both signs, so that
// products saturate and sums wrap.
std::string WildTable() {
  return FileBytes::TableFile(
      [](int k) { return static_cast<float>((k * 37) % 601 - 300) + 0.005f; },
      [](int k) { return static_cast<float>((k * 53) % 401 - 200) / 10.0f + 0.005f; });
}

// ---- the test program ------------------------------------------------------------

// The C program that drives a pair through the names of its header only.
// Standard input: "W in..." works a pattern and prints the outputs, "L rate
// in... target..." learns one and prints the error, "G" prints the weight
// of every pair of cells (from outer, to inner).
std::string DriverSource(const std::string& name, bool learning) {
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string s = "#include <stdio.h>\n#include \"" + name + ".h\"\n";
  s += "#define IN " + upper + "_INPUTS\n#define OUT " + upper + "_OUTPUTS\n";
  s += "#define CELLS (" + upper + "_INPUTS + " + upper + "_HIDDEN + " + upper + "_OUTPUTS)\n";
  s +=
      R"(static int16_t get(void) { int v = 0; if (scanf("%d", &v) != 1) return 0; return (int16_t)v; }
int main(void)
{
    char op;
    int k;
    while (scanf(" %c", &op) == 1) {
        int16_t in[IN];
        int16_t out[OUT];
        if (op == 'W') {
            for (k = 0; k < IN; ++k) in[k] = get();
            )" +
      name +
      R"(_work(in, out);
            for (k = 0; k < OUT; ++k) printf(k ? " %d" : "%d", out[k]);
            printf("\n");
        }
)";
  if (learning) {
    s += R"(        if (op == 'L') {
            int16_t rate = get();
            for (k = 0; k < IN; ++k) in[k] = get();
            for (k = 0; k < OUT; ++k) out[k] = get();
            printf("%d\n", )" +
         name + R"(_learn(in, out, rate));
        }
        if (op == 'G') {
            int from, to;
            for (from = 1; from <= CELLS; ++from)
                for (to = 1; to <= CELLS; ++to) printf("%d\n", )" +
         name + R"(_weight(from, to));
        }
)";
  }
  s += "    }\n    return 0;\n}\n";
  return s;
}

// ---- what the program computes ----------------------------------------------------

// The stored patterns as input and target vectors.
struct Patterns {
  std::vector<std::vector<Fixed>> inputs, targets;
};

Patterns LoadPatterns(const std::string& base) {
  bool present = false;
  EXPECT_EQ(Cli::LoadWork(base, true, present), Cli::ExitOk);
  Patterns p;
  for (uint16_t k = 1; k <= PatternStore::PatternCount; ++k) {
    Fixed in[MaxCells] = {}, target[MaxCells] = {};
    Runs::SplitPattern(PatternStore::Pattern(k), in, target);
    p.inputs.emplace_back(in, in + NetGlobals::InputCount);
    p.targets.emplace_back(target, target + NetGlobals::OutputCount);
  }
  return p;
}

std::string Join(const std::vector<Fixed>& v, size_t count) {
  std::string s;
  for (size_t k = 0; k < count; ++k) s += (k ? " " : "") + std::to_string(v[k]);
  return s;
}

// The first line where two texts differ, for a short failure message.
std::string FirstDifference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string x, y;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, x));
    const bool moreB = static_cast<bool>(std::getline(b, y));
    if (!moreA && !moreB) return "";
    if (!moreA || !moreB || x != y)
      return "line " + std::to_string(line) + ": program \"" + (moreA ? x : "<end>") +
             "\", pair \"" + (moreB ? y : "<end>") + "\"";
  }
}

class CodeTest : public TempDirTest {
 protected:
  void Network(const Shape& s, const std::string& table, uint32_t seed) {
    Put("net.CFG", ConfigOf(s, seed));
    Put("net.WRK", WorkOf(s, 20, seed + 1));
    Put("T.FKT", table);
  }
  Result Code(const std::string& name, bool learning, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"code", Path("net"), "--name",  name,
                                     "-o",   dir,         "--table", Path("T.FKT")};
    if (learning) args.push_back("--learning");
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args);
  }
  // Compiles the driver and the pair with `compiler` into `program`.
  void Build(const std::string& compiler, const std::string& flags, const std::string& name,
             bool learning, const std::string& program) {
    Put(name + "_driver.c", DriverSource(name, learning));
    const std::string line = "cd " + dir + " && " + compiler + " " + Strict + " " + flags + " " +
                             name + "_driver.c " + name + ".c -o " + program + " 2> " + program +
                             ".log";
    ASSERT_EQ(Shell(line), 0) << line << "\n" << Get(program + ".log");
  }
  // Runs a built program (through `runner`, e.g. qemu-arm) on the input.
  std::string RunProgram(const std::string& runner, const std::string& program,
                         const std::string& input) {
    Put(program + ".in", input);
    const std::string line = "cd " + dir + " && " + runner + " ./" + program + " < " + program +
                             ".in > " + program + ".out";
    EXPECT_EQ(Shell(line), 0) << line;
    return Get(program + ".out");
  }
};

// ---- what the pair must give --------------------------------------------------------

// The working run's input for every stored pattern and for 10 000 vectors
// over the whole range (among them the ends of 16 bits), with the outputs
// the program computes for them: of the stored ones, those kelvaron-cli
// work writes.
struct WorkCase {
  std::string input, want;
};

WorkCase WorkCases(const std::string& dir, const Shape& s) {
  WorkCase w;
  // The stored patterns, through kelvaron-cli work.
  const Result work = RunCli({"work", dir + "/net", "--table", dir + "/T.FKT", "--csv", "-"});
  EXPECT_EQ(work.code, 0) << work.err;
  Main::Reset();
  EXPECT_TRUE(Runs::LoadTable(dir + "/T.FKT"));
  EXPECT_EQ(Cli::LoadConfig(dir + "/net"), Cli::ExitOk);
  const Patterns p = LoadPatterns(dir + "/net");
  std::istringstream csv(work.out);
  std::string line;
  std::getline(csv, line);  // the head
  for (size_t k = 0; k < p.inputs.size(); ++k) {
    EXPECT_TRUE(std::getline(csv, line));
    std::vector<std::string> fields;
    std::stringstream fs(line);
    std::string f;
    while (std::getline(fs, f, ',')) fields.push_back(f);
    std::string outputs;
    for (int o = 0; o < s.outputs; ++o) {
      const Fixed v = FixedPoint::RealToFixed(std::stof(fields[1 + s.inputs + s.outputs + o]));
      outputs += (o ? " " : "") + std::to_string(v);
    }
    w.input += "W " + Join(p.inputs[k], s.inputs) + "\n";
    w.want += outputs + "\n";
  }
  // Random vectors, in-process through the program's engine.
  Stream r{12345u + s.inputs * 7u + s.outputs};
  for (int v = 0; v < 10000; ++v) {
    std::vector<Fixed> in(MaxCells, 0);
    for (int k = 0; k < s.inputs; ++k)
      in[k] = static_cast<Fixed>(v % 50 == 0 ? (r.In(0, 1) ? 32767 : -32768) : r.In(-32600, 32600));
    Fixed out[MaxCells] = {};
    NetEngine::Work(in.data(), out);
    w.input += "W " + Join(in, s.inputs) + "\n";
    w.want += Join(std::vector<Fixed>(out, out + MaxCells), s.outputs) + "\n";
  }
  return w;
}

// 200 passes of NAME_learn over the stored patterns, then the weights; and
// what kelvaron-cli learn gives: its curve and the weights it saved.
struct LearnCase {
  std::string input;
  std::string curve;    // kelvaron-cli learn's curve, "pass,error" lines
  std::string weights;  // every pair of cells (from outer, to inner)
};

constexpr int Passes = 200;

LearnCase LearnCases(const std::string& dir, const Shape& s) {
  LearnCase l;
  Main::Reset();
  EXPECT_TRUE(Runs::LoadTable(dir + "/T.FKT"));
  EXPECT_EQ(Cli::LoadConfig(dir + "/net"), Cli::ExitOk);
  const Patterns p = LoadPatterns(dir + "/net");
  Fixed rate = 0;
  EXPECT_TRUE(Cli::ParseLearnFactor("0.35", rate));
  for (int pass = 0; pass < Passes; ++pass)
    for (size_t k = 0; k < p.inputs.size(); ++k)
      l.input += "L " + std::to_string(rate) + " " + Join(p.inputs[k], s.inputs) + " " +
                 Join(p.targets[k], s.outputs) + "\n";
  l.input += "G\n";
  const Result learn = RunCli({"learn", dir + "/net", "--passes", std::to_string(Passes), "--rate",
                               "0.35", "--table", dir + "/T.FKT"});
  EXPECT_EQ(learn.code, 0) << learn.err;
  // Its curve as "pass,error" lines (further columns left out).
  std::istringstream lines(learn.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t second = line.find(',', line.find(',') + 1);
    l.curve += line.substr(0, second) + "\n";
  }
  Main::Reset();
  EXPECT_EQ(Cli::LoadConfig(dir + "/net"), Cli::ExitOk);
  const int n = NetGlobals::CellCount;
  for (int from = 1; from <= n; ++from)
    for (int to = 1; to <= n; ++to)
      l.weights +=
          std::to_string(from < to && NetEngine::Connected[from][to] ? NetEngine::Weights[from][to]
                                                                     : 0) +
          "\n";
  Main::Reset();
  return l;
}

// The pair's learning output (the errors, then the weights) compared with
// the program's: the average error of every pass as learn shows it, and the
// weights after the last pass.
void ExpectLearnedAlike(const LearnCase& l, const std::string& got, size_t patterns) {
  std::istringstream in(got);
  std::string curve = "pass,error\n", line;
  for (int pass = 1; pass <= Passes; ++pass) {
    int32_t sum = 0;
    for (size_t k = 0; k < patterns; ++k) {
      ASSERT_TRUE(std::getline(in, line));
      sum += std::stoi(line);
    }
    curve += std::to_string(pass) + "," +
             Cli::ErrorText(Runs::AverageError(sum, static_cast<uint16_t>(patterns))) + "\n";
  }
  EXPECT_TRUE(curve == l.curve) << FirstDifference(l.curve, curve);
  std::string weights;
  while (std::getline(in, line)) weights += line + "\n";
  EXPECT_TRUE(weights == l.weights) << FirstDifference(l.weights, weights);
}

struct ShapeCase {
  Shape shape;
  bool wild;  // the wild table, else the logistic one
};

const ShapeCase Shapes[] = {
    {{"n2_2_1", 2, 2, 1, 300, Layered}, false},       {{"n4_3_4", 4, 3, 4, 150, Layered}, true},
    {{"n25_15_10", 25, 15, 10, 120, Layered}, false}, {{"n25_24_1", 25, 24, 1, 60, Layered}, true},
    {{"n1_48_1", 1, 48, 1, 500, Layered}, false},     {{"n48_1_1", 48, 1, 1, 80, Layered}, true},
    {{"tangled", 3, 5, 2, 200, Tangled}, true},       {{"none", 3, 0, 2, 100, Layered}, false},
    {{"extreme", 3, 4, 2, 32767, Layered}, true},
};

class PairTest : public CodeTest, public ::testing::WithParamInterface<ShapeCase> {
 protected:
  void SetUp() override {
    CodeTest::SetUp();
    const ShapeCase& c = GetParam();
    Network(c.shape, c.wild ? WildTable() : LearningTable(), 17u * c.shape.inputs + c.shape.hidden);
  }
  // The pair of both kinds (NAME_work only, and with learning), checked on
  // the programs `compiler` builds and `runner` runs.
  void ExpectLikeTheProgram(const std::string& compiler, const std::string& flags,
                            const std::string& runner) {
    const Shape& s = GetParam().shape;
    const WorkCase w = WorkCases(dir, s);
    const std::string name = s.name;
    Result r = Code(name, false, {"--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    Build(compiler, flags, name, false, "work");
    const std::string got = RunProgram(runner, "work", w.input);
    EXPECT_TRUE(got == w.want) << FirstDifference(w.want, got);

    r = Code(name + "_l", true, {"--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    Build(compiler, flags, name + "_l", true, "learn");
    // NAME_work of the learning pair as well, before any step.
    const std::string before = RunProgram(runner, "learn", w.input);
    EXPECT_TRUE(before == w.want) << FirstDifference(w.want, before);
    const LearnCase l = LearnCases(dir, s);
    ExpectLearnedAlike(l, RunProgram(runner, "learn", l.input), 20);
  }
};

TEST_P(PairTest, HostGccAndClangPairsWorkAndLearnLikeTheProgram) {
  ExpectLikeTheProgram("gcc", "-O2", "");
  // The same under clang, with every undefined behaviour a stop.
  if (!Have("clang")) GTEST_SKIP() << "clang fehlt: der Vergleich mit clang entfaellt";
  Network(GetParam().shape, GetParam().wild ? WildTable() : LearningTable(),
          17u * GetParam().shape.inputs + GetParam().shape.hidden);
  ExpectLikeTheProgram("clang", "-O1 -fsanitize=undefined -fno-sanitize-recover=all", "");
}

TEST_P(PairTest, ArmPairsUnderQemuWorkAndLearnLikeTheProgram) {
  if (!Have("arm-linux-gnueabihf-gcc") || !Have("qemu-arm"))
    GTEST_SKIP() << "arm-linux-gnueabihf-gcc oder qemu-arm fehlt (Pakete gcc-arm-linux-gnueabihf, "
                    "qemu-user): der Vergleich auf ARM entfaellt";
  ExpectLikeTheProgram("arm-linux-gnueabihf-gcc", "-O2", "qemu-arm -L /usr/arm-linux-gnueabihf");
}

// Both kinds compile for a Cortex-M0 and call nothing, not even a division
// routine of the compiler: no library, no floating point.
TEST_P(PairTest, PairsCompileForCortexM0WithoutAnyCall) {
  if (!Have("arm-none-eabi-gcc"))
    GTEST_SKIP() << "arm-none-eabi-gcc fehlt (Paket gcc-arm-none-eabi): der Test entfaellt";
  const std::string name = GetParam().shape.name;
  for (bool learning : {false, true}) {
    SCOPED_TRACE(learning ? "with learning" : "work only");
    const std::string n = learning ? name + "_l" : name;
    ASSERT_EQ(Code(n, learning).code, 0);
    const std::string line = "cd " + dir + " && arm-none-eabi-gcc -mcpu=cortex-m0 -mthumb -Os " +
                             Strict + " -c " + n + ".c -o " + n + ".o 2> m0.log && " +
                             "arm-none-eabi-nm -u " + n + ".o > m0.undefined";
    ASSERT_EQ(Shell(line), 0) << Get("m0.log");
    EXPECT_EQ(Get("m0.undefined"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PairTest, ::testing::ValuesIn(Shapes),
                         [](const ::testing::TestParamInfo<ShapeCase>& shape) {
                           return std::string(shape.param.shape.name);
                         });

// ---- what the pair holds --------------------------------------------------------------

const Shape Small = {"small", 2, 2, 1, 90, Layered};

TEST_F(CodeTest, HeaderDeclaresTheNamesWithTheShapeAndCellNames) {
  Network(Small, LearningTable(), 3);
  ASSERT_EQ(Code("xor", true).code, 0);
  const std::string h = Get("xor.h");
  for (const char* text :
       {"#define XOR_INPUTS 2", "#define XOR_HIDDEN 2", "#define XOR_OUTPUTS 1",
        "void xor_work(const int16_t in[XOR_INPUTS], int16_t out[XOR_OUTPUTS]);",
        "int16_t xor_learn(const int16_t in[XOR_INPUTS], const int16_t target[XOR_OUTPUTS], "
        "int16_t rate);",
        "int16_t xor_weight(int from, int to);", "#include <stdint.h>", "\"in1\"", "\"out1\"",
        "2 input, 2 hidden, 1 output"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(h.find(text), std::string::npos) << h;
  }
  const std::string c = Get("xor.c");
  for (const char* absent : {"float", "double", "malloc", "memcpy", "#include <"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(c.find(absent), std::string::npos);
  }
  // The weights live in RAM with learning, in flash without.
  EXPECT_NE(c.find("static int16_t xor_weights["), std::string::npos);
  ASSERT_EQ(Code("xor", false, {"--force"}).code, 0);
  EXPECT_NE(Get("xor.c").find("static const int16_t xor_weights["), std::string::npos);
  EXPECT_EQ(Get("xor.h").find("xor_learn"), std::string::npos);
}

// Only what can change an output is stored: a hidden cell whose only way
// on has the weight 0 goes with its connections, and of the table only the
// entries between its flat ends (inputs over the whole 16-bit range take
// every hidden cell to both ends of the table).
TEST_F(CodeTest, WorkingPairStoresOnlyTheNeededCellsAndTableEntries) {
  // One input, two hidden cells, one output; hidden cell 3 leads on with
  // weight 0.
  std::string b;
  FileBytes::PutReal(b, 1.0f);
  FileBytes::PutU16(b, 4);
  FileBytes::PutU16(b, 1);
  FileBytes::PutU16(b, 1);
  const bool c[4][4] = {{0, 1, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}};
  for (auto& row : c)
    for (bool x : row) b.push_back(x ? 1 : 0);
  FileBytes::PutText(b, "x", 40);
  FileBytes::PutText(b, "y", 40);
  for (int16_t w : {1, 1, 10, 0}) FileBytes::PutI16(b, w);
  Put("net.CFG", b);
  // Flat below 0.50 and above 2.00.
  Put("T.FKT",
      FileBytes::TableFile(
          [](int k) { return static_cast<float>(std::clamp(k, 50, 200)) / 100.0f + 0.005f; },
          [](int) { return 1.005f; }));
  ASSERT_EQ(Code("tiny", false).code, 0);
  const std::string src = Get("tiny.c");
  EXPECT_NE(src.find("tiny_value[151]"), std::string::npos) << src;
  EXPECT_NE(src.find("#define TINY_CELLS 3"), std::string::npos) << src;
  EXPECT_NE(src.find("tiny_weights[2]"), std::string::npos) << src;
}

// FixMul's division by 100 without a divide instruction: the pair's own
// routine, taken from the generated file, gives u / 100 for every
// magnitude a product can have (0 .. 2^30).
TEST_F(CodeTest, DivisionByHundredIsExactForEveryProduct) {
  Network(Small, LearningTable(), 3);
  ASSERT_EQ(Code("d", false).code, 0);
  Put("check.c",
      "#include <stdio.h>\n#include \"d.c\"\n"
      "int main(void)\n{\n    uint32_t u;\n    int16_t out[1], in[2] = {0, 0};\n"
      "    d_work(in, out);\n"
      "    for (u = 0; u <= (uint32_t)1 << 30; ++u)\n"
      "        if (d_div100(u) != u / 100u) { printf(\"%lu\\n\", (unsigned long)u); return 1; }\n"
      "    return 0;\n}\n");
  EXPECT_EQ(
      Shell("cd " + dir + " && gcc " + Strict + " -O2 check.c -o check 2> log && ./check > out"), 0)
      << Get("log") << Get("out");
}

// Names with comment ends, trigraphs and umlauts stay inside the comment.
TEST_F(CodeTest, OddCellNamesAndBaseCompileCleanly) {
  std::string b =
      FileBytes::LayeredConfigFile(2, 1, 1, {"*/ a", "b?\?/", "\x8E\x84 /*"}, {10, 20, 30});
  Put("net.CFG", b);
  Put("T.FKT", LearningTable());
  ASSERT_EQ(Code("odd", true).code, 0);
  Put("main.c",
      "#include \"odd.h\"\nint main(void) { int16_t i[2] = {1, 2}, o[1]; odd_work(i, o); "
      "return o[0] == odd_weight(3, 4); }\n");
  EXPECT_EQ(Shell("cd " + dir + " && gcc " + Strict + " -Wtrigraphs main.c odd.c -o odd 2> log"), 0)
      << Get("log") << Get("odd.h");
}

// The indented blocks of the section of a Markdown file that begins with
// the heading `heading`, each without its four spaces.
std::vector<std::string> CodeBlocks(const std::string& path, const std::string& heading) {
  std::istringstream in(ReadFile(path));
  std::vector<std::string> blocks;
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      if (inside) break;
      inside = line == heading;
      continue;
    }
    if (!inside) continue;
    if (line.rfind("    ", 0) == 0 || (line.empty() && !block.empty())) {
      block += (line.empty() ? "" : line.substr(4)) + "\n";
    } else if (!block.empty()) {
      while (block.size() > 1 && block.substr(block.size() - 2) == "\n\n") block.pop_back();
      blocks.push_back(block);
      block.clear();
    }
  }
  if (!block.empty()) blocks.push_back(block);
  return blocks;
}

// The example of examples/README.md, run as it stands: the encoder learnt,
// taken to C, its main compiled and run, prints what the README shows.
TEST_F(CodeTest, ExamplesReadmeEncoderInCRunsAsShown) {
  const std::string examples = std::string(KELVARON_SOURCE_DIR) + "/examples/";
  const std::vector<std::string> blocks =
      CodeBlocks(examples + "README.md", "## The encoder in C: kelvaron-cli code");
  ASSERT_EQ(blocks.size(), 3u);
  for (const char* f : {"encoder.CFG", "encoder.WRK", "STANDARD.FKT"})
    Put(f, ReadFile(examples + f));
  std::filesystem::create_directory(Path("firmware"));
  const Result learn = RunCli({"learn", Path("encoder"), "--passes", "500", "--rate", "1.00",
                               "--table", Path("STANDARD.FKT")});
  ASSERT_EQ(learn.code, 0) << learn.err;
  const Result code = RunCli({"code", Path("encoder"), "--name", "encoder", "-o", Path("firmware"),
                              "--table", Path("STANDARD.FKT")});
  ASSERT_EQ(code.code, 0) << code.err;
  Put("main.c", blocks[1]);
  ASSERT_EQ(Shell("cd " + dir + " && gcc " + Strict +
                  " -I firmware main.c firmware/encoder.c -o encoder 2> log && ./encoder > out"),
            0)
      << Get("log");
  EXPECT_EQ(Get("out"), blocks[2]);
}

// ---- refusals ----------------------------------------------------------------------------

TEST_F(CodeTest, NamesThatAreNoPlainIdentifierAreRefusedWithNothingWritten) {
  Network(Small, LearningTable(), 3);
  struct Case {
    const char* name;
    const char* says;
  };
  const Case cases[] = {
      {"", "leer"},
      {"1net", "kein C-Bezeichner"},
      {"my-net", "kein C-Bezeichner"},
      {"net x", "kein C-Bezeichner"},
      {"n\xC3\xA4t", "kein C-Bezeichner"},
      {"int", "Schluesselwort"},
      {"restrict", "Schluesselwort"},
      {"_Bool", "Schluesselwort"},
      {"bool", "Schluesselwort"},
      {"_Net", "vorbehalten"},
      {"_net", "vorbehalten"},
      {"my__net", "vorbehalten"},
      {"a_name_of_twenty_five_ch", nullptr},  // 24: fits
      {"a_name_of_twenty_five_chx", "zu lang"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Files before = Snapshot(dir);
    const Result r = Code(c.name, false);
    if (c.says == nullptr) {
      EXPECT_EQ(r.code, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(Changes(before, Snapshot(dir)), "");
  }
  const Result missing = RunCli({"code", Path("net"), "--table", Path("T.FKT")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("--name NAME fehlt"), std::string::npos);
}

TEST_F(CodeTest, ExistingPairIsReplacedOnlyWithForce) {
  Network(Small, LearningTable(), 3);
  for (const char* present : {"xor.h", "xor.c"}) {
    SCOPED_TRACE(present);
    Put(present, "old");
    const Files before = Snapshot(dir);
    const Result r = Code("xor", false);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(Changes(before, Snapshot(dir)), "");
    const Result forced = Code("xor", false, {"--force"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_NE(Get("xor.h").find("xor_work"), std::string::npos);
    EXPECT_NE(Get("xor.c").find("xor_work"), std::string::npos);
    std::filesystem::remove(Path("xor.h"));
    std::filesystem::remove(Path("xor.c"));
  }
}

// A file that cannot be read or does not fit, a folder that cannot take
// the pair, a failure while writing or putting in place: exit code 2, and
// neither file is there. Where the folder is the fault, the message says so
// (with --force too), never that the pair is there already.
TEST_F(CodeTest, FailuresLeaveNoFileOfThePair) {
  Network(Small, LearningTable(), 3);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    FaultFiles::FaultPlan plan;
    std::string says;
  };
  FaultFiles::FaultPlan secondWrite;
  secondWrite.failOp = FaultFiles::FaultOp::Write;
  secondWrite.failAt = 2;
  FaultFiles::FaultPlan secondRename;
  secondRename.failOp = FaultFiles::FaultOp::Rename;
  secondRename.failAt = 2;
  secondRename.namedTemp = true;
  FaultFiles::FaultPlan secondFsync;
  secondFsync.failOp = FaultFiles::FaultOp::Fsync;
  secondFsync.failAt = 2;
  const std::string t = Path("T.FKT");
  const Case cases[] = {
      {"missing base", {"code", Path("none"), "--name", "n", "-o", dir, "--table", t}, {}, ""},
      {"missing table",
       {"code", Path("net"), "--name", "n", "-o", dir, "--table", Path("x")},
       {},
       ""},
      {"no folder",
       {"code", Path("net"), "--name", "n", "-o", Path("nix"), "--table", t},
       {},
       "der Ordner \"" + Path("nix") + "\" fehlt; es ist nichts geschrieben"},
      {"a file as folder",
       {"code", Path("net"), "--name", "n", "-o", Path("plain"), "--table", t},
       {},
       "\"" + Path("plain") + "\" ist kein Ordner; es ist nichts geschrieben"},
      {"a file as folder, forced",
       {"code", Path("net"), "--name", "n", "-o", Path("plain"), "--table", t, "--force"},
       {},
       "\"" + Path("plain") + "\" ist kein Ordner; es ist nichts geschrieben"},
      {"a device as folder",
       {"code", Path("net"), "--name", "n", "-o", "/dev/null", "--table", t},
       {},
       "\"/dev/null\" ist kein Ordner; es ist nichts geschrieben"},
      {"beneath a file",
       {"code", Path("net"), "--name", "n", "-o", Path("plain/sub"), "--table", t},
       {},
       "der Ordner \"" + Path("plain/sub") + "\" fehlt; es ist nichts geschrieben"},
      {"no outputs", {"code", Path("zero"), "--name", "n", "-o", dir, "--table", t}, {}, ""},
      {"second write",
       {"code", Path("net"), "--name", "n", "-o", dir, "--table", t},
       secondWrite,
       ""},
      {"second flush",
       {"code", Path("net"), "--name", "n", "-o", dir, "--table", t},
       secondFsync,
       ""},
      {"second rename",
       {"code", Path("net"), "--name", "n", "-o", dir, "--table", t},
       secondRename,
       ""},
  };
  Put("zero.CFG", FileBytes::LayeredConfigFile(2, 1, 0, {"a", "b"}, {}));
  Put("plain", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Files before = Snapshot(dir);
    const Result r = RunCli(c.args, c.plan);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_FALSE(r.err.empty());
    if (!c.says.empty()) {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(Changes(before, Snapshot(dir)), "");
  }
}

TEST_F(CodeTest, HelpSaysEveryOptionAndShowsAMain) {
  const Result r = RunCli({"code", "--help"});
  EXPECT_EQ(r.code, 0);
  for (const char* text :
       {"--name NAME", "-o ORDNER", "--learning", "--table DATEI", "--force", "NAME_work",
        "NAME_learn", "NAME_weight", "int main(void)", "<stdint.h>"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(r.out.find(text), std::string::npos);
  }
  EXPECT_NE(RunCli({"--help"}).out.find("code BASE --name NAME"), std::string::npos);
}

}  // namespace
