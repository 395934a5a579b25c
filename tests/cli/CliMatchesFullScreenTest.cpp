// A learning run through kelvaron-cli and the same run through the
// full-screen program, typed key by key on the test back end, give
// byte-identical configuration files and the same error after the last pass.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/Cli.h"
#include "app/Main.h"
#include "files/TransferFile.h"
#include "screen/platform/TestConsole.h"
#include "tests/cli/CliSupport.h"

using namespace CliSupport;

namespace {

struct LearningCase {
  const char* name;
  std::string cfg;
  std::string wrk;
  std::string rateTyped;  // as typed into the d.dd field
  std::string rateCli;    // as given to --rate
  std::string passes;
  std::string from, to;
};

std::vector<LearningCase> Cases() {
  std::vector<FileBytes::Pattern> xorPatterns = {
      {{0, 0, 0}, "00"}, {{0, 1, 1}, "01"}, {{1, 0, 1}, "10"}, {{1, 1, 0}, "11"}};
  std::vector<FileBytes::Pattern> mixed = {{{0.2f, 0.9f, 0.1f, 1.0f, 0.0f}, "a"},
                                           {{1.5f, 0.0f, 0.7f, 0.0f, 1.0f}, "b"},
                                           {{0.0f, 0.3f, 2.0f, 0.5f, 0.5f}, "c"},
                                           {{0.9f, 0.9f, 0.9f, 1.0f, 1.0f}, "d"},
                                           {{0.4f, 0.0f, 0.0f, 0.0f, 0.2f}, "e"}};
  return {
      // The first network after start-up (weights 0.53 0.46 0.42 0.13 0.68
      // 0.61), XOR, learning range typed backwards (exchanged by the run).
      {"xor", FileBytes::LayeredConfigFile(2, 2, 1, {"x1", "x2", "y"}, {53, 46, 42, 13, 68, 61}),
       FileBytes::WorkFile(2, 1, xorPatterns), "0.35", "0.35", "40", "4", "2"},
      // 3-2-2 with negative weights, the whole range, a factor above 1.
      {"mixed",
       FileBytes::LayeredConfigFile(3, 2, 2, {"i1", "i2", "i3", "o1", "o2"},
                                    {-40, 75, 12, -8, 90, 33, -61, 20, 5, -99}),
       FileBytes::WorkFile(3, 2, mixed), "1.20", "1.2", "25", "1", "5"},
  };
}

// The full-screen program in dir on base "NET", driven by keys: the
// parameter form (learning factor, repetitions, range), "Lernen", and when
// save is TRUE "Speichern" with "J" and "Beenden" with "J". Returns the exit
// code (-1 when the key script ran out).
int RunFullScreen(const std::string& dir, const LearningCase& c, bool save) {
  char cwd[PATH_MAX];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(chdir(dir.c_str()), 0);
  Main::Reset();
  TestConsole::Start();
  const char backspace = 0x08, escape = 0x1B;
  TestConsole::Type("P");  // "Parameter"
  TestConsole::Type("L");  // "LernFaktor"
  TestConsole::Type(c.rateTyped + "\r");
  for (const std::string* value : {&c.passes, &c.from, &c.to}) {
    TestConsole::Extended(TestConsole::ScanDown);  // next item
    TestConsole::Type("\r");
    TestConsole::Key(static_cast<uint8_t>(backspace));  // the field holds "0"
    TestConsole::Type(*value + "\r");
  }
  TestConsole::Key(static_cast<uint8_t>(escape));  // leave the form
  TestConsole::Type("L");                          // "Lernen"
  if (save) {
    TestConsole::Type(" ");   // the key after the run
    TestConsole::Type("SJ");  // "Speichern": save the configuration
    TestConsole::Type(" ");   // " Fertig ! Bitte Taste druecken !"
    TestConsole::Type("BJ");  // "Beenden": yes
  }
  std::string a0 = "kelvaron", a1 = "NET";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  int code = -2;
  try {
    Main::RunProgram(2, argv);
  } catch (const TestConsole::Ended& e) {
    code = e.code;
  }
  EXPECT_EQ(chdir(cwd), 0);
  return code;
}

class CliMatchesFullScreen : public TempDirTest {};

TEST_F(CliMatchesFullScreen, LearningGivesTheSameConfigurationFile) {
  for (const LearningCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string screenDir = Path(std::string(c.name) + "-screen");
    const std::string cliDir = Path(std::string(c.name) + "-cli");
    for (const std::string& d : {screenDir, cliDir}) {
      ASSERT_TRUE(std::filesystem::create_directory(d));
      WriteFile(d + "/NET.CFG", c.cfg);
      WriteFile(d + "/NET.WRK", c.wrk);
      WriteFile(d + "/STANDARD.FKT", LearningTable());
    }

    // The command line.
    Result r = RunCli({"learn", cliDir + "/NET", "--passes", c.passes, "--rate", c.rateCli,
                       "--from", c.from, "--to", c.to, "--table", cliDir + "/STANDARD.FKT"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string cliCfg = ReadFile(cliDir + "/NET.CFG");
    EXPECT_NE(cliCfg, c.cfg) << "nothing learnt";
    const size_t lastLine = r.out.rfind('\n', r.out.size() - 2);
    ASSERT_NE(lastLine, std::string::npos);
    // The shown error: the second column of the last line.
    const size_t errorAt = r.out.find(',', lastLine) + 1;
    const std::string lastError = r.out.substr(errorAt, r.out.find(',', errorAt) - errorAt);
    EXPECT_EQ(r.out.substr(lastLine + 1, r.out.find(',', lastLine) - lastLine - 1), c.passes);

    // The full screen, stopped in the "Lernen" window: the error shown after
    // the last pass (inner position 34,7 of the window at 20,3; the window
    // writes each pass's number over the last, so a longer earlier one may
    // still show behind it).
    EXPECT_EQ(RunFullScreen(screenDir, c, false), -1);
    EXPECT_EQ(TestConsole::Text(22, 49, 10), "Durchschnittlicher Fehler : ") << TestConsole::Dump();
    EXPECT_EQ(TestConsole::Text(54, 54 + static_cast<int>(lastError.size()) - 1, 10), lastError)
        << TestConsole::Dump();
    EXPECT_EQ(ReadFile(screenDir + "/NET.CFG"), c.cfg) << "saved without being asked";

    // The full screen again, to the end, saving.
    EXPECT_EQ(RunFullScreen(screenDir, c, true), 0) << TestConsole::Dump();
    EXPECT_EQ(ReadFile(screenDir + "/NET.CFG"), cliCfg);
    EXPECT_EQ(ReadFile(screenDir + "/NET.WRK"), c.wrk);
    EXPECT_EQ(ReadFile(cliDir + "/NET.WRK"), c.wrk);
    Main::Reset();
  }
}

}  // namespace
