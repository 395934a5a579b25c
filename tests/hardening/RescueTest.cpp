// The rescue on a termination signal: unsaved work goes to separate files
// beside the real ones, never over any existing file, and their names are
// reported on standard error. The program is driven to the state wanted, and
// the termination hook is called while the main menu waits, as the terminal
// back end does when a signal arrives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/Rescue.h"
#include "tests/hardening/HardeningSupport.h"

namespace hard {
namespace {

// Standard error of `action`, captured through a file.
template <typename F>
std::string StderrOf(F action) {
  std::fflush(stderr);
  char path[] = "/tmp/kvstderr.XXXXXX";
  const int fd = mkstemp(path);
  const int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  action();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fd);
  const std::string text = Get(path);
  unlink(path);
  return text;
}

class RescueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(cwd_.dir.empty());
    ASSERT_TRUE(WriteExample());
    cfg_ = Get("KelvaSTD.CFG");
    wrk_ = Get("KelvaSTD.WRK");
    Main::Reset();
  }
  void TearDown() override {
    Rescue::Reset();
    Main::Reset();
  }

  // Drives the program: `keys` from the main menu (each run's closing key
  // included), then, back in the main menu, arms the rescue (unless the
  // program armed it itself and armByTest is false), sends the signal and
  // remembers what a save would write now.
  void SignalAfter(const std::vector<std::string>& keys, bool armByTest = true,
                   const FaultFiles::FaultPlan& faults = {}) {
    size_t step = 0;
    StartDriven([&]() -> std::string {
      if (step == 0) {
        Main::LearnFactor = 50;
        Main::LearnRepetitions = 3;
        Main::LearnFrom = 1;
        Main::LearnTo = 4;
        Main::WorkFrom = 1;
        Main::WorkTo = 4;
      }
      if (step < keys.size()) return keys[step++];
      if (!ScreenHas("HauptMenue"))
        ADD_FAILURE() << "not in the main menu\n" << TestConsole::Dump();
      if (armByTest) Rescue::Arm(Main::BaseFileName, &Main::CfgSaved, &Main::WrkSaved);
      hookInstalled_ = Console::TerminationHook != nullptr;
      if (beforeSignal_) beforeSignal_();
      FaultFiles::SetFaults(faults);
      report_ = StderrOf([] {
        if (Console::TerminationHook != nullptr) Console::TerminationHook(SIGTERM);
      });
      FaultFiles::SetFaults({});
      if (afterSignal_) afterSignal_();
      // What saving the present state would write, kept outside the folder.
      TempCwd elsewhere;
      WriteWith("c", ConfigFile::WriteConfigFile);
      WriteWith("w", PatternStore::WriteWorkFile);
      savedCfg_ = Get("c");
      savedWrk_ = Get("w");
      return "";
    });
    EXPECT_EQ(RunProgram(args_), -1);
  }

  void ExpectRealFilesUnchanged() {
    EXPECT_EQ(Get("KelvaSTD.CFG"), cfg_);
    EXPECT_EQ(Get("KelvaSTD.WRK"), wrk_);
  }

  TempCwd cwd_;
  Bytes cfg_, wrk_;
  std::string report_;
  Bytes savedCfg_, savedWrk_;
  bool hookInstalled_ = false;
  // The program's arguments, and what happens just before and after the
  // signal.
  std::vector<std::string> args_;
  std::function<void()> beforeSignal_;
  std::function<void()> afterSignal_;
};

// HOME and TMPDIR as a test sets them, back as they were when it goes.
struct Environment {
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  void Set(const std::string& newHome, const std::string& newTmp) const {
    setenv("HOME", newHome.c_str(), 1);
    setenv("TMPDIR", newTmp.c_str(), 1);
  }
  void Restore() const { Set(home, tmp); }
  ~Environment() { Restore(); }
};

TEST_F(RescueTest, UnsavedNetworkIsRescuedBesideTheRealFilesAndOpensAgain) {
  ASSERT_EQ(chmod("KelvaSTD.CFG", 0600), 0);
  SignalAfter({"L", " "});
  ExpectRealFilesUnchanged();
  struct stat st {};
  ASSERT_EQ(stat("KelvaSTD-Rettung.CFG", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the rescue keeps the permissions of its file";
  EXPECT_NE(savedCfg_, cfg_) << "the learning run must have changed the network";
  EXPECT_EQ(Get("KelvaSTD-Rettung.CFG"), savedCfg_);
  // The saved patterns come along, so the rescue opens as a whole.
  EXPECT_EQ(Get("KelvaSTD-Rettung.WRK"), wrk_);
  EXPECT_NE(report_.find("Ungesicherte Arbeit gerettet in KelvaSTD-Rettung.CFG"), std::string::npos)
      << report_;
  EXPECT_NE(report_.find("kelvaron KelvaSTD-Rettung"), std::string::npos) << report_;
  EXPECT_EQ(Entries("."),
            (std::vector<std::string>{"KelvaSTD-Rettung.CFG", "KelvaSTD-Rettung.WRK",
                                      "KelvaSTD.CFG", "KelvaSTD.WRK", "STANDARD.FKT"}));

  // `kelvaron KelvaSTD-Rettung` opens the rescued network.
  Rescue::Reset();
  Main::Reset();
  bool opened = false;
  StartDriven([&]() -> std::string {
    opened = ScreenHas("HauptMenue") && Main::CfgSaved && Main::WrkSaved;
    return "";
  });
  EXPECT_EQ(RunProgram({"KelvaSTD-Rettung"}), -1);
  EXPECT_TRUE(opened) << TestConsole::Dump();
  TempCwd elsewhere;
  WriteWith("c", ConfigFile::WriteConfigFile);
  EXPECT_EQ(Get("c"), savedCfg_);
}

TEST_F(RescueTest, ExistingFilesAreNeverReplacedTheNextFreeNumberIsTaken) {
  Put("KelvaSTD-Rettung.CFG", "aeltere Rettung");
  Put("KelvaSTD-Rettung2.WRK", "noch eine");
  SignalAfter({"L", " ", "A", " "});
  ExpectRealFilesUnchanged();
  EXPECT_EQ(Get("KelvaSTD-Rettung.CFG"), "aeltere Rettung");
  EXPECT_EQ(Get("KelvaSTD-Rettung2.WRK"), "noch eine");
  EXPECT_FALSE(Exists("KelvaSTD-Rettung.WRK"));
  EXPECT_FALSE(Exists("KelvaSTD-Rettung2.CFG"));
  EXPECT_EQ(Get("KelvaSTD-Rettung3.CFG"), savedCfg_);
  EXPECT_EQ(Get("KelvaSTD-Rettung3.WRK"), savedWrk_);
  EXPECT_NE(savedWrk_, wrk_);
  EXPECT_NE(report_.find("Ungesicherte Arbeit gerettet in KelvaSTD-Rettung3.CFG"),
            std::string::npos)
      << report_;
  EXPECT_NE(report_.find("Ungesicherte Arbeit gerettet in KelvaSTD-Rettung3.WRK"),
            std::string::npos)
      << report_;
  EXPECT_EQ(Entries(".").size(), 7u);
}

TEST_F(RescueTest, NothingUnsavedWritesNothing) {
  SignalAfter({});
  ExpectRealFilesUnchanged();
  EXPECT_EQ(report_, "");
  EXPECT_EQ(Entries("."),
            (std::vector<std::string>{"KelvaSTD.CFG", "KelvaSTD.WRK", "STANDARD.FKT"}));
}

TEST_F(RescueTest, RescueThatCannotBeWrittenSaysSoAndLeavesNothing) {
  for (FaultFiles::FaultOp op :
       {FaultFiles::FaultOp::Open, FaultFiles::FaultOp::Write, FaultFiles::FaultOp::Rename}) {
    Main::Reset();
    FaultFiles::FaultPlan plan;
    plan.failOp = op;
    plan.failAt = 1;
    plan.persistent = true;
    plan.failKind = FaultFiles::FaultKind::Enospc;
    SignalAfter({"A", " "}, true, plan);
    ExpectRealFilesUnchanged();
    EXPECT_NE(report_.find("Ungesicherte Arbeit konnte nicht gerettet werden"), std::string::npos)
        << report_;
    EXPECT_EQ(report_.find("gerettet in"), std::string::npos) << report_;
    EXPECT_EQ(Entries("."),
              (std::vector<std::string>{"KelvaSTD.CFG", "KelvaSTD.WRK", "STANDARD.FKT"}));
  }
}

// The program arms the rescue itself once its files are loaded.
TEST_F(RescueTest, ProgramArmsTheRescueForItsCurrentFiles) {
  SignalAfter({"A", " "}, false);
  EXPECT_TRUE(hookInstalled_);
  ExpectRealFilesUnchanged();
  EXPECT_EQ(Get("KelvaSTD-Rettung.WRK"), savedWrk_);
  EXPECT_EQ(Get("KelvaSTD-Rettung.CFG"), cfg_);
  EXPECT_NE(report_.find("Ungesicherte Arbeit gerettet in KelvaSTD-Rettung.WRK"), std::string::npos)
      << report_;
}

TEST_F(RescueTest, PlantedEntriesNeitherStopTheRescueNorAreFollowed) {
  // Dangling links under the rescue names and under the scratch names a
  // rescue of this process could be expected to use, one link to a file of
  // someone else.
  Put("fremd", "fremde Datei");
  const std::string pid = std::to_string(getpid());
  const std::vector<std::pair<std::string, std::string>> planted = {
      {"KelvaSTD-Rettung.CFG", "nirgends1"},
      {"KelvaSTD-Rettung.CFG." + pid + ".tmp", "nirgends2"},
      {"KelvaSTD-Rettung.WRK." + pid + ".tmp", "fremd"},
      {"KelvaSTD-Rettung2.CFG." + pid + ".tmp", "nirgends3"},
      {"KelvaSTD-Rettung2.WRK." + pid + ".tmp", "nirgends4"},
  };
  for (const auto& [link, target] : planted) ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  SignalAfter({"L", " ", "A", " "});
  ExpectRealFilesUnchanged();
  EXPECT_EQ(Get("KelvaSTD-Rettung2.CFG"), savedCfg_);
  EXPECT_EQ(Get("KelvaSTD-Rettung2.WRK"), savedWrk_);
  EXPECT_NE(report_.find("Ungesicherte Arbeit gerettet in KelvaSTD-Rettung2.CFG"),
            std::string::npos)
      << report_;
  for (const auto& [link, target] : planted) {
    SCOPED_TRACE(link);
    char buf[256] = {};
    EXPECT_EQ(readlink(link.c_str(), buf, sizeof buf - 1), static_cast<ssize_t>(target.size()));
    EXPECT_EQ(std::string(buf), target);
  }
  EXPECT_EQ(Get("fremd"), "fremde Datei");
  for (const char* name : {"nirgends1", "nirgends2", "nirgends3", "nirgends4"})
    EXPECT_FALSE(Exists(name)) << name;
  EXPECT_EQ(Entries(".").size(), 3 + 1 + planted.size() + 2);
}

TEST_F(RescueTest, RescueThatCannotGoBesideItsBaseGoesHomeThenToTheTemporaryFolder) {
  struct Case {
    const char* name;
    bool homeUsable;
    bool tmpUsable;
    const char* folder;  // where it goes; null: nowhere
  };
  const Case cases[] = {
      {"home folder", true, true, "home"},
      {"temporary folder", false, true, "tmp"},
      {"nowhere", false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Main::Reset();
    cwd_.Clear();
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_TRUE(WriteExample());
    ASSERT_EQ(rename("KelvaSTD.CFG", "sub/KelvaSTD.CFG"), 0);
    ASSERT_EQ(rename("KelvaSTD.WRK", "sub/KelvaSTD.WRK"), 0);
    const std::string places = cwd_.dir + "/places";
    ASSERT_EQ(mkdir(places.c_str(), 0755), 0);
    for (const auto& [usable, folder] : {std::pair{c.homeUsable, "/home"}, {c.tmpUsable, "/tmp"}}) {
      if (usable) {
        ASSERT_EQ(mkdir((places + folder).c_str(), 0755), 0);
      }
    }
    Environment env;
    args_ = {"sub/KelvaSTD"};
    // The folder of the base is gone by the time the program ends.
    beforeSignal_ = [&] {
      RemoveTree(cwd_.dir + "/sub");
      env.Set(places + "/home", places + "/tmp");
    };
    afterSignal_ = [&] { env.Restore(); };
    SignalAfter({"A", " "});
    beforeSignal_ = nullptr;
    afterSignal_ = nullptr;
    EXPECT_FALSE(Exists("sub"));
    for (const char* folder : {"home", "tmp"}) {
      SCOPED_TRACE(folder);
      const std::string stem = places + "/" + folder + "/KelvaSTD-Rettung";
      if (c.folder == nullptr || std::string(folder) != c.folder) {
        EXPECT_FALSE(Exists(stem + ".WRK"));
        if (Exists(places + "/" + folder)) {
          EXPECT_EQ(Entries(places + "/" + folder), std::vector<std::string>{});
        }
        continue;
      }
      EXPECT_EQ(Get(stem + ".WRK"), savedWrk_);
      EXPECT_EQ(Get(stem + ".CFG"), cfg_);
      struct stat st {};
      ASSERT_EQ(stat((stem + ".WRK").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << "away from its base only its owner may read it";
      EXPECT_NE(report_.find("Ungesicherte Arbeit gerettet in " + stem + ".WRK"), std::string::npos)
          << report_;
      EXPECT_NE(report_.find("Oeffnen mit: kelvaron " + stem + "\n"), std::string::npos) << report_;
    }
    if (c.folder == nullptr) {
      EXPECT_NE(report_.find("Ungesicherte Arbeit konnte nicht gerettet werden: "
                             "sub/KelvaSTD-Rettung.WRK (auch nicht als " +
                             places + "/home/KelvaSTD-Rettung.WRK, " + places +
                             "/tmp/KelvaSTD-Rettung.WRK)"),
                std::string::npos)
          << report_;
      EXPECT_EQ(report_.find("gerettet in"), std::string::npos) << report_;
    }
  }
}

}  // namespace
}  // namespace hard
