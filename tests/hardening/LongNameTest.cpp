// Base names as long as the program takes them (up to 80 characters): the
// configuration file and the work file of one base name must stay two
// separate files that are found again, whatever the length.
#include <gtest/gtest.h>

#include <string>

#include "tests/hardening/HardeningSupport.h"

namespace hard {
namespace {

std::string Number(const std::string& digits) { return std::string(5, '\b') + digits + Enter; }

// From the creation question to the main menu: a 2-2-1 network named x1, x2,
// y, saved.
std::string CreateNetworkKeys() {
  return Enter + "E" + Number("2") + "V" + Number("2") + "O" + Enter + "x1" + Enter + "x2" + Enter +
         "y" + Enter + " " + " ";
}

TEST(LongNameTest, EveryBaseNameKeepsItsTwoFilesApartAndFindsThemAgain) {
  TempCwd cwd;
  ASSERT_FALSE(cwd.dir.empty());
  for (size_t length : {1u, 40u, 74u, 75u, 76u, 77u, 78u, 79u, 80u}) {
    cwd.Clear();
    ASSERT_TRUE(WriteExample("unbenutzt"));
    const std::string base(length, 'n');
    // Create the network, save the new work file, leave.
    Main::Reset();
    TestConsole::Start();
    TestConsole::Type(CreateNetworkKeys() +
                      "S"
                      "J"
                      " "
                      "B"
                      "J");
    std::string message;
    EXPECT_EQ(RunProgram({base}, &message), 0) << "length " << length << "\n"
                                               << TestConsole::Dump();
    const bool cfgSaved = Main::CfgSaved;
    const bool wrkSaved = Main::WrkSaved;
    // Whatever names the files got, the next start finds both.
    Main::Reset();
    bool loaded = false;
    StartDriven([&]() -> std::string {
      loaded =
          ScreenHas("HauptMenue") && !ScreenHas("Erzeugen ?") && Main::CfgSaved && Main::WrkSaved;
      return "";
    });
    const int code = RunProgram({base});
    EXPECT_EQ(code, -1) << "length " << length << ": the saved files do not load again\n"
                        << TestConsole::Dump();
    EXPECT_TRUE(loaded) << "length " << length << " (saved flags before: " << cfgSaved << wrkSaved
                        << ")\n"
                        << TestConsole::Dump();
    if (loaded) {
      EXPECT_EQ(NetGlobals::CellCount, 5) << "length " << length;
      EXPECT_EQ(PatternStore::PatternCount, 1) << "length " << length;
    }
  }
  Main::Reset();
}

}  // namespace
}  // namespace hard
