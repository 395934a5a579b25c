// The teaching examples of examples/: the committed files are the
// generator's output, their networks what `new` makes, and each example learns (or, without its
// bias cell, fails to learn) exactly as examples/README.md states, with kelvaron-cli.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/CliSupport.h"

using namespace CliSupport;

namespace {

// Ends in a slash, so file names are appended directly.
const std::string ExamplesDir = std::string(KELVARON_SOURCE_DIR) + "/examples/";
// A further example needs an entry here, in the calls of NewMakesTheExamplesNetworks and in
// Cases().
const char* const Names[] = {"encoder", "ziffern", "umkehr", "umkehr-bias"};

// The outputs of each pattern, from the export CSV (last `outputs` numbers
// before the comment).
using Outputs = std::vector<std::vector<double>>;

// With 4 inputs and 4 outputs, fields 0 to 3 are skipped, 4 to 7 are converted, and the comment
// after them is never read, so commas in it do no harm. An output field that is not a number makes
// stod throw.
Outputs ParseOutputs(const std::string& csv, size_t inputs, size_t outputs) {
  Outputs rows;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::istringstream fields(line);
    std::string field;
    for (size_t k = 0; k < inputs + outputs && std::getline(fields, field, ','); ++k)
      if (k >= inputs) row.push_back(std::stod(field));
    rows.push_back(row);
  }
  return rows;
}

// inputs and outputs must match the example's configuration, because ParseOutputs finds the output
// columns by them. lastError is compared as text, so it needs the decimals that learn prints.
struct ExampleCase {
  const char* name;
  size_t inputs, outputs;
  std::vector<std::string> learnArgs;  // after "learn NAME"
  const char* lastError;               // the error after the last pass
  std::function<void(const Outputs&)> check;
};

// For pattern p the output `right(p)` is at least high, every other at
// most low.
void ExpectRecognised(const Outputs& rows, std::function<size_t(size_t)> right, double high,
                      double low) {
  // Without rows nothing is checked, so the callers assert the number of rows first. p and o count
  // from 0, the messages from 1.
  for (size_t p = 0; p < rows.size(); ++p)
    for (size_t o = 0; o < rows[p].size(); ++o) {
      if (o == right(p))
        EXPECT_GE(rows[p][o], high) << "pattern " << p + 1 << ", output " << o + 1;
      else
        EXPECT_LE(rows[p][o], low) << "pattern " << p + 1 << ", output " << o + 1;
    }
}

std::vector<ExampleCase> Cases() {
  return {
      {"encoder",
       4,
       4,
       {"--passes", "500", "--rate", "1.00"},
       "0.00",
       [](const Outputs& rows) {
         // A failing ASSERT returns only from this lambda, which therefore must return void.
         ASSERT_EQ(rows.size(), 4u);
         ExpectRecognised(
             rows, [](size_t p) { return p; }, 0.81, 0.19);
       }},
      {"ziffern",
       25,
       10,
       {"--passes", "500", "--rate", "2.00", "--from", "1", "--to", "10"},
       "0.00",
       [](const Outputs& rows) {
         // Learnt on the ten clean digits; the ten disturbed copies are
         // recognised as well.
         ASSERT_EQ(rows.size(), 20u);
         // Rows 10 to 19 repeat the digits in the same order: row 13 must have output 3 at 0.61 or
         // more and the other nine at 0.29 or less.
         ExpectRecognised(
             rows, [](size_t p) { return p % 10; }, 0.61, 0.29);
       }},
      {"umkehr",
       1,
       1,
       {"--passes", "500", "--rate", "1.00"},
       "5.50",
       [](const Outputs& rows) {
         // Both patterns end at the same output, so the network does not tell them apart; this is
         // the example that fails to learn.
         ASSERT_EQ(rows.size(), 2u);
         EXPECT_DOUBLE_EQ(rows[0][0], 0.46);
         EXPECT_DOUBLE_EQ(rows[1][0], 0.46);
       }},
      {"umkehr-bias",
       2,
       1,
       {"--passes", "500", "--rate", "1.00"},
       "0.00",
       [](const Outputs& rows) {
         // With the second input the two outputs move apart.
         ASSERT_EQ(rows.size(), 2u);
         EXPECT_DOUBLE_EQ(rows[0][0], 0.76);
         EXPECT_DOUBLE_EQ(rows[1][0], 0.29);
       }},
  };
}

class ExamplesTest : public TempDirTest {};

// The generator writes into the temporary directory, and its files are compared byte for byte with
// the committed ones. STANDARD.FKT is instead compared with the copy in example/, a different
// directory from examples/.
TEST_F(ExamplesTest, CommittedExamplesAreTheGeneratorsOutput) {
  const std::string tool = std::string(KELVARON_BINARY_DIR) + "/tools/kelvaron-examples";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "kelvaron-examples not built";
  ASSERT_EQ(std::system((tool + " " + dir).c_str()), 0);
  for (const char* name : Names)
    for (const char* ext : {".CFG", ".WRK"}) {
      const std::string file = std::string(name) + ext;
      EXPECT_EQ(Get(file), ReadFile(ExamplesDir + file)) << file;
    }
  EXPECT_EQ(ReadFile(ExamplesDir + "STANDARD.FKT"),
            ReadFile(std::string(KELVARON_SOURCE_DIR) + "/example/STANDARD.FKT"));
}

TEST_F(ExamplesTest, NewMakesTheExamplesNetworks) {
  // Gives z1s1 to z5s5, 25 input names each followed by a comma, then ten output names: 35 in all,
  // as --inputs 25 and --outputs 10 need.
  std::string digits;
  for (int row = 1; row <= 5; ++row)
    for (int col = 1; col <= 5; ++col)
      digits += "z" + std::to_string(row) + "s" + std::to_string(col) + ",";
  digits += "null,eins,zwei,drei,vier,fuenf,sechs,sieben,acht,neun";
  const std::vector<std::vector<std::string>> calls = {
      {"encoder", "--inputs", "4", "--hidden", "3", "--outputs", "4"},
      {"ziffern", "--inputs", "25", "--hidden", "15", "--outputs", "10", "--names", digits},
      {"umkehr", "--names", "x,y"},
      {"umkehr-bias", "--inputs", "2", "--names", "x,eins,y"},
  };
  for (const std::vector<std::string>& call : calls) {
    std::vector<std::string> args = {"new", Path(call[0])};
    args.insert(args.end(), call.begin() + 1, call.end());
    const Result r = RunCli(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Get(call[0] + ".CFG"), ReadFile(ExamplesDir + call[0] + ".CFG")) << call[0];
  }
}

// The order matters: learn saves the trained weights because it runs without --dry-run, work
// computes the outputs with them, and export writes those outputs for the check.
TEST_F(ExamplesTest, EachExampleLearnsAsItsReadmeSays) {
  for (const ExampleCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // learn and work get copies, so the committed examples stay as they are.
    for (const char* ext : {".CFG", ".WRK"})
      Put(std::string(c.name) + ext, ReadFile(ExamplesDir + c.name + ext));
    const std::string base = Path(c.name);
    std::vector<std::string> learn = {"learn", base};
    learn.insert(learn.end(), c.learnArgs.begin(), c.learnArgs.end());
    learn.insert(learn.end(), {"--table", ExamplesDir + "STANDARD.FKT"});
    Result r = RunCli(learn);
    ASSERT_EQ(r.code, 0) << r.err;
    // The search starts before the final line end, which would otherwise be the one found. In
    // "1,0.10\n2,0.05\n", 14 characters long, it starts at 12, finds the line end at 6 and leaves
    // "2,0.05\n".
    const std::string tail = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    // The shown error: the second column.
    const size_t errorAt = tail.find(',') + 1;
    EXPECT_EQ(tail.substr(errorAt, tail.find(',', errorAt) - errorAt), std::string(c.lastError));
    r = RunCli({"work", base, "--table", ExamplesDir + "STANDARD.FKT"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = RunCli({"export", base, "--csv", Path("out.csv")});
    ASSERT_EQ(r.code, 0) << r.err;
    c.check(ParseOutputs(Get("out.csv"), c.inputs, c.outputs));
  }
}

}  // namespace
