// The wording of kelvaron-cli's messages: counts with their noun in
// singular or plural, "auf die Standardausgabe", and the dialog's word for
// hidden cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/CliSupport.h"

using namespace CliSupport;

namespace {

// Every test starts from fresh copies of the network files, with one pattern in the work file, so
// the singular forms have something to count. The two curve files differ by one row and give plot
// one pass and two.
class CliWordingTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Put("net.CFG", SmallConfig());
    Put("net.WRK", FileBytes::WorkFile(2, 1, {{{0, 0, 0}, "null"}}));
    Put("STANDARD.FKT", LearningTable());
    Put("one.csv", "pass,error\n1,0.50\n");
    Put("two.csv", "pass,error\n1,0.50\n2,0.40\n");
    base = Path("net");
    // The learn cases pass no --table; this names the directory where STANDARD.FKT was just put.
    setenv("KELVADIR", dir.c_str(), 1);
  }
  std::string base;
};

TEST_F(CliWordingTest, MessagesSayWhatHappenedInGoodGerman) {
  const struct {
    std::vector<std::string> args;
    std::string said;  // on standard output or standard error
  } cases[] = {
      {{"learn", base, "--passes", "1", "--rate", "0.5"}, "(1 Durchgang, Fehler zuletzt"},
      {{"learn", base, "--passes", "2", "--rate", "0.5"}, "(2 Durchgaenge, Fehler zuletzt"},
      {{"learn", base, "--passes", "1", "--rate", "0.5", "--until", "0", "--dry-run"},
       "nicht erreicht in 1 Durchgang"},
      {{"plot", Path("one.csv")}, "Fehlerkurve: 1 Durchgang\n"},
      {{"plot", Path("two.csv")}, "Fehlerkurve: 2 Durchgaenge\n"},
      {{"export", base, "--csv", "-"}, "1 Muster auf die Standardausgabe geschrieben"},
      {{"show", base}, "(2 Eingabe, 1 verborgen, 1 Ausgabe)"},
      {{"new", Path("neu"), "--inputs", "1", "--hidden", "1", "--outputs", "1"},
       "1-1-1, 2 Verbindungen"},
  };
  // The cases run in order on the same files, and the first two learn without --dry-run, so no
  // expected text may depend on the weights.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const Result r = RunCli(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    // Checked for every case, not only for the export to standard output.
    EXPECT_EQ((r.out + r.err).find("nach die"), std::string::npos) << r.err;
  }
}

}  // namespace
