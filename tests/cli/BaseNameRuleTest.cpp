// One rule for base names in both programs: the name typed on the command
// line of kelvaron-cli and of the full-screen program names the same two
// files, or is refused by both with a message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/ProgramFixture.h"
#include "tests/cli/CliSupport.h"

namespace {

using progtest::Exists;

// The keys that create a 2-2-1 network, save the new work file and leave.
std::string CreateSaveAndLeaveKeys() {
  return progtest::Create221Keys() + "S" + "J" + " " + "B" + "J";
}

class BaseNameRuleTest : public progtest::ProgramTest {
 protected:
  // Removes every file but the table, and the folders in it but "sub".
  void Clear() {
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      const std::string name = e.path().filename().string();
      if (name != "STANDARD.FKT" && name != "sub") std::filesystem::remove_all(e.path());
    }
    for (const auto& e : std::filesystem::directory_iterator("sub"))
      std::filesystem::remove_all(e.path());
  }
  // The files below the folder but the table.
  std::vector<std::string> Files() {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator("."))
      if (e.is_regular_file() && e.path().filename() != "STANDARD.FKT")
        files.push_back(e.path().string());
    return files;
  }
};

TEST_F(BaseNameRuleTest, BothProgramsOpenTheSameFilesOrRefuseTheName) {
  std::filesystem::create_directory("sub");
  const std::string n80(80, 'n');
  std::string umlauts80;
  for (int i = 0; i < 80; ++i) umlauts80 += "\xC3\xBC";
  const struct {
    std::string typed;
    std::string stem;  // the two files on disk without extension; "" when refused
    std::string held;  // the name the full-screen program holds (code page 437)
  } cases[] = {
      {"xor", "xor", "xor"},
      {"xor.CFG", "xor", "xor"},
      {"xor.wrk", "xor", "xor"},
      {"sub/xor.Cfg", "sub/xor", "sub/xor"},
      {"xor.CFG.CFG", "xor.CFG", "xor.CFG"},
      {"M\xC3\xBCller", "M\xC3\xBCller", "M\x81ller"},
      {n80, n80, n80},
      {n80 + ".CFG", n80, n80},
      {umlauts80, umlauts80, std::string(80, '\x81')},
      {"/", "", ""},
      {".", "", ""},
      {"..", "", ""},
      {"sub/", "", ""},
      {"sub/.", "", ""},
      {"sub/..", "", ""},
      {"x\xFF", "", ""},
      {"netz\xE2\x82\xAC", "", ""},
      {"x\x1B", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("typed: " + c.typed);
    Clear();
    // kelvaron-cli makes the files, or refuses.
    CliSupport::Result r = CliSupport::RunCli({"new", c.typed});
    if (c.stem.empty()) {
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_NE(r.err.find("der Basisname"), std::string::npos) << r.err;
      Restart();
      EXPECT_EQ(Run({c.typed}), Main::ExitUsage);
      EXPECT_NE(message_.find("Der Basisname"), std::string::npos) << message_;
      EXPECT_EQ(Files(), std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Exists(c.stem + ".CFG"));
    EXPECT_EQ(Files().size(), 1u);
    // The full-screen program opens it.
    Restart();
    EXPECT_EQ(Run({c.typed}), -1);
    EXPECT_FALSE(ScreenHas("Erzeugen ?")) << Dump();
    EXPECT_EQ(std::string(Main::BaseFileName, strnlen(Main::BaseFileName, FileNameLength)), c.held);
    EXPECT_TRUE(Main::CfgSaved);
    // And what the full-screen program makes, kelvaron-cli finds.
    Clear();
    Restart();
    Type(CreateSaveAndLeaveKeys());
    EXPECT_EQ(Run({c.typed}), 0) << Dump();
    EXPECT_TRUE(Exists(c.stem + ".CFG"));
    EXPECT_TRUE(Exists(c.stem + ".WRK"));
    r = CliSupport::RunCli({"show", c.typed});
    EXPECT_EQ(r.code, 0) << r.err;
  }
}

TEST_F(BaseNameRuleTest, ALongerNameIsRefusedByTheCliWhereTheFullScreenProgramCutsIt) {
  const std::string n81(81, 'n');
  CliSupport::Result r = CliSupport::RunCli({"new", n81});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("zu lang (hoechstens 80 Zeichen)"), std::string::npos) << r.err;
  EXPECT_EQ(Files(), std::vector<std::string>{});
  Restart();
  Type(CreateSaveAndLeaveKeys());
  EXPECT_EQ(Run({n81}), 0) << Dump();
  EXPECT_TRUE(Exists(std::string(80, 'n') + ".CFG"));
}

}  // namespace
