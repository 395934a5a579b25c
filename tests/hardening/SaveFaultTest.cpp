// I/O faults during a save, in the manner of SQLite's fault tests: the whole
// program learns (or works) and then saves with "Speichern" and "Ja", while
// the file facility makes its N-th call of one kind fail, for N = 1, 2, ...
// until a save completes without meeting the fault. Each fault is tried
// once transiently (the retry offered after the failure then succeeds) and
// once persistently (every retry fails too, then the user gives up), and
// once transiently without a retry. After each run the target file holds
// either its old bytes or the complete new ones, the saved flag tells which,
// leaving the program asks again about a file that was not saved, and no
// temporary file is left in the folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hardening/HardeningSupport.h"

namespace hard {
namespace {

using FaultFiles::FaultKind;
using FaultFiles::FaultOp;

enum class Target { Config, Work, NewWork };

const char* TargetName(Target t) {
  switch (t) {
    case Target::Config:
      return "configuration";
    case Target::Work:
      return "work file";
    case Target::NewWork:
      return "new work file";
  }
  return "?";
}

const char* OpName(FaultOp op) {
  switch (op) {
    case FaultOp::None:
      return "none";
    case FaultOp::Read:
      return "read";
    case FaultOp::Write:
      return "write";
    case FaultOp::Fsync:
      return "fsync";
    case FaultOp::Close:
      return "close";
    case FaultOp::Open:
      return "open";
    case FaultOp::Rename:
      return "rename";
  }
  return "?";
}

const char* KindName(FaultKind k) {
  switch (k) {
    case FaultKind::Short:
      return "short";
    case FaultKind::Eio:
      return "EIO";
    case FaultKind::Enospc:
      return "ENOSPC";
  }
  return "?";
}

// What one driven save gave.
struct Outcome {
  bool finished = false;      // the run went through every phase and ended with 0
  std::string problem;        // what went wrong in the driving, if anything
  bool triggered = false;     // the fault's call was reached
  bool errorShown = false;    // "Fehler beim Speichern der Datei." appeared
  int retries = 0;            // "Ja" answers to "Noch einmal versuchen ?"
  bool reportedDone = false;  // " Fertig !" after the save
  bool flagAfter = false;     // the saved flag back in the main menu
  bool existsAfter = false;
  Bytes fileAfter;
  std::vector<std::string> entries;
  bool askedAgain = false;  // leaving asked about the target file
};

class SaveFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(cwd_.dir.empty()); }
  void TearDown() override {
    Main::Reset();
    FaultFiles::Reset();
  }

  static std::string PathOf(Target t) {
    return t == Target::Config ? "KelvaSTD.CFG" : "KelvaSTD.WRK";
  }

  // Fresh example files (without the work file for NewWork).
  void Prepare(Target t) {
    cwd_.Clear();
    ASSERT_TRUE(WriteExample("KelvaSTD", t != Target::NewWork));
  }

  // One run: change the target in memory, save it under the fault plan,
  // answer the retry question `retries` times with "Ja", then leave.
  Outcome Drive(Target t, const FaultFiles::FaultPlan& plan, int maxRetries) {
    Outcome o;
    Main::Reset();
    FaultFiles::Reset();
    const char* question = t == Target::Config ? "CFG-Datei nicht gesichert. Sichern ?"
                                               : "WRK-Datei nicht gesichert. Sichern ?";
    bool* flag = t == Target::Config ? &Main::CfgSaved : &Main::WrkSaved;
    int phase = 0;
    auto fail = [&](const std::string& why) {
      o.problem = why + " (phase " + std::to_string(phase) + ")\n" + TestConsole::Dump();
      return std::string();
    };
    StartDriven([&]() -> std::string {
      switch (phase) {
        case 0:  // main menu after start-up
          if (!ScreenHas("HauptMenue")) return fail("no main menu");
          Main::LearnFactor = 50;
          Main::LearnRepetitions = 3;
          Main::LearnFrom = 1;
          Main::LearnTo = 4;
          Main::WorkFrom = 1;
          Main::WorkTo = 4;
          if (t == Target::NewWork) {
            FaultFiles::SetFaults(plan);
            phase = 3;
            return "S";
          }
          phase = 1;
          return t == Target::Config ? "L" : "A";
        case 1:  // the run waits for a key
          phase = 2;
          return " ";
        case 2:
          FaultFiles::SetFaults(plan);
          phase = 3;
          return "S";
        case 3:
          if (!ScreenHas(question)) return fail("save question missing");
          phase = 4;
          return "J";
        case 4:
          if (ScreenHas("Weiter mit ESC")) {
            if (!ScreenHas("Fehler beim Speichern der Datei.")) return fail("unexpected message");
            o.errorShown = true;
            return Esc;
          }
          if (ScreenHas("Noch einmal versuchen ?")) {
            if (o.retries < maxRetries) {
              ++o.retries;
              return "J";
            }
            return "N";
          }
          if (ScreenHas("Bitte Taste druecken")) {
            o.reportedDone = ScreenHas(" Fertig !");
            phase = 5;
            return " ";
          }
          return fail("unexpected screen while saving");
        case 5:
          o.triggered =
              plan.failOp != FaultOp::None && FaultFiles::CallCount(plan.failOp) >= plan.failAt;
          FaultFiles::SetFaults({});
          o.flagAfter = *flag;
          o.existsAfter = Exists(PathOf(t));
          o.fileAfter = Get(PathOf(t));
          o.entries = Entries(".");
          phase = 6;
          return "B";
        case 6:
          if (!ScreenHas("Kelvaron verlassen ?")) return fail("leave question missing");
          phase = 7;
          return "J";
        case 7:
          if (ScreenHas(question)) {
            o.askedAgain = true;
            return "N";
          }
          if (ScreenHas("nicht gesichert. Sichern ?")) return "N";
          return fail("unexpected screen while leaving");
      }
      return fail("no such phase");
    });
    const int code = RunProgram({});
    o.finished = code == 0 && phase == 7 && o.problem.empty();
    if (o.problem.empty() && !o.finished) o.problem = "ended with code " + std::to_string(code);
    return o;
  }

  TempCwd cwd_;
};

// Every fault of the table on every target, N = 1, 2, ... until a save
// completes; each run is checked as the file comment says.
TEST_F(SaveFaultTest, EveryFailingCallLeavesTheOldFileOrTheWholeNewOne) {
  struct Fault {
    FaultOp op;
    FaultKind kind;
  };
  const Fault faults[] = {{FaultOp::Write, FaultKind::Short},  {FaultOp::Write, FaultKind::Eio},
                          {FaultOp::Write, FaultKind::Enospc}, {FaultOp::Fsync, FaultKind::Eio},
                          {FaultOp::Close, FaultKind::Eio},    {FaultOp::Open, FaultKind::Eio},
                          {FaultOp::Rename, FaultKind::Enospc}};
  struct Mode {
    bool persistent;
    int retries;
    const char* name;
  };
  const Mode modes[] = {{false, 1, "transient, retried"},
                        {false, 0, "transient, not retried"},
                        {true, 2, "persistent, retried twice"}};
  long runs = 0;
  for (Target t : {Target::Config, Target::Work, Target::NewWork}) {
    Prepare(t);
    const bool existedBefore = Exists(PathOf(t));
    const Bytes before = Get(PathOf(t));
    // The new content: the same save without faults.
    const Outcome reference = Drive(t, {}, 0);
    ASSERT_TRUE(reference.finished) << reference.problem;
    ASSERT_TRUE(reference.reportedDone && reference.flagAfter);
    const Bytes after = reference.fileAfter;
    ASSERT_NE(after, before) << TargetName(t) << ": the run must change the file";

    for (const Fault& fault : faults) {
      for (bool namedTemp : {false, true}) {
        for (const Mode& mode : modes) {
          int savedRuns = 0, keptOld = 0, newDespiteFailure = 0;
          for (long n = 1;; ++n) {
            Prepare(t);
            FaultFiles::FaultPlan plan;
            plan.failOp = fault.op;
            plan.failKind = fault.kind;
            plan.failAt = n;
            plan.persistent = mode.persistent;
            plan.namedTemp = namedTemp;
            const Outcome o = Drive(t, plan, mode.retries);
            ++runs;
            const std::string what = std::string(TargetName(t)) + ", " + OpName(fault.op) + " " +
                                     KindName(fault.kind) + " at call " + std::to_string(n) + ", " +
                                     mode.name + (namedTemp ? ", named temporary file" : "");
            ASSERT_TRUE(o.finished) << what << ": " << o.problem;
            std::vector<std::string> expected = {"KelvaSTD.CFG", "KelvaSTD.WRK", "STANDARD.FKT"};
            const bool saved = o.reportedDone;
            EXPECT_EQ(o.flagAfter, saved) << what << ": the flag must tell whether it was saved";
            EXPECT_EQ(o.askedAgain, !saved)
                << what << ": leaving must ask again exactly when unsaved";
            if (saved) {
              ++savedRuns;
              EXPECT_EQ(o.fileAfter, after) << what << ": a completed save holds the new content";
            } else {
              EXPECT_TRUE(o.errorShown) << what << ": a failed save must say so";
              // A failed flush of the folder after the rename leaves the new
              // content in place (the file facility's documented exception).
              const bool folderFlush =
                  fault.op == FaultOp::Fsync && o.existsAfter && o.fileAfter == after;
              ++(folderFlush ? newDespiteFailure : keptOld);
              if (!folderFlush) {
                EXPECT_EQ(o.existsAfter, existedBefore) << what;
                EXPECT_EQ(o.fileAfter, before) << what << ": a failed save keeps the old file";
              }
              if (!existedBefore && !o.existsAfter) expected = {"KelvaSTD.CFG", "STANDARD.FKT"};
            }
            EXPECT_EQ(o.entries, expected) << what << ": stray or missing files";
            if (!o.triggered) {
              // The save finished before the N-th call: the last N.
              EXPECT_TRUE(saved) << what;
              std::printf(
                  "[ hardening ] %s, %s %s, %s%s: N = 1..%ld, saved %d, old file kept %d, "
                  "new content after a failed folder flush %d\n",
                  TargetName(t), OpName(fault.op), KindName(fault.kind), mode.name,
                  namedTemp ? ", named temp" : "", n, savedRuns, keptOld, newDespiteFailure);
              break;
            }
            if (!mode.persistent && mode.retries > 0) {
              EXPECT_TRUE(saved) << what << ": the retry after a single failure must succeed";
            }
            if (mode.persistent) {
              const bool folderOnly = fault.op == FaultOp::Fsync;
              if (!folderOnly) {
                EXPECT_FALSE(saved) << what << ": every attempt fails";
              }
            }
            ASSERT_LT(n, 2000) << what << ": the save never completes";
            if (HasFailure()) return;
          }
        }
      }
    }
  }
  RecordProperty("runs", static_cast<int>(runs));
  std::printf("[ hardening ] %ld driven saves under faults\n", runs);
}

// Read faults while the files are loaded at start-up: the program either
// reaches its menu or ends with the fatal report of the file it could not
// read, and changes no file.
TEST_F(SaveFaultTest, ReadFaultsAtStartUpEndFatallyAndTouchNoFile) {
  Prepare(Target::Work);
  const Bytes cfg = Get("KelvaSTD.CFG");
  const Bytes wrk = Get("KelvaSTD.WRK");
  for (bool persistent : {false, true}) {
    for (FaultKind kind : {FaultKind::Short, FaultKind::Eio}) {
      for (long n = 1;; ++n) {
        Main::Reset();
        FaultFiles::Reset();
        FaultFiles::FaultPlan plan;
        plan.failOp = FaultOp::Read;
        plan.failKind = kind;
        plan.failAt = n;
        plan.persistent = persistent;
        bool reachedMenu = false;
        StartDriven([&]() -> std::string {
          reachedMenu = ScreenHas("HauptMenue") && !ScreenHas("INTERNER FEHLER");
          return "";
        });
        FaultFiles::SetFaults(plan);
        std::string message;
        const int code = RunProgram({}, &message);
        const long reads = FaultFiles::CallCount(FaultOp::Read);
        FaultFiles::SetFaults({});
        const std::string what = std::string("read ") + KindName(kind) + " at call " +
                                 std::to_string(n) + (persistent ? ", persistent" : "");
        // The table's reads are not checked (a short table is filled up);
        // the configuration and the work file are.
        EXPECT_TRUE(code == -1 || code == 3 || code == 4) << what << ": exit code " << code;
        if (code == 3 || code == 4) {
          EXPECT_NE(message.find("INTERNER FEHLER"), std::string::npos) << what;
        }
        if (code == -1) {
          EXPECT_TRUE(reachedMenu) << what;
        }
        EXPECT_EQ(Get("KelvaSTD.CFG"), cfg) << what;
        EXPECT_EQ(Get("KelvaSTD.WRK"), wrk) << what;
        EXPECT_EQ(Entries("."),
                  (std::vector<std::string>{"KelvaSTD.CFG", "KelvaSTD.WRK", "STANDARD.FKT"}))
            << what;
        if (reads < n) {
          EXPECT_EQ(code, -1) << what;
          break;
        }
        ASSERT_LT(n, 5000) << what;
        if (HasFailure()) return;
      }
    }
  }
}

// Faults while "Dateiname" renames both files: afterwards both files carry
// one name (the old one, or the new one when everything succeeded) with
// their contents unchanged, and the base name is that name; only when even
// renaming the first file back fails may they stand apart, and then the
// program says so.
TEST_F(SaveFaultTest, RenameFaultsNeverSplitTheTwoFilesSilently) {
  Prepare(Target::Work);
  const Bytes cfg = Get("KelvaSTD.CFG");
  const Bytes wrk = Get("KelvaSTD.WRK");
  for (FaultOp op : {FaultOp::Open, FaultOp::Close, FaultOp::Rename}) {
    for (bool persistent : {false, true}) {
      int keptOld = 0, splitReported = 0;
      for (long n = 1;; ++n) {
        Prepare(Target::Work);
        Main::Reset();
        FaultFiles::Reset();
        FaultFiles::FaultPlan plan;
        plan.failOp = op;
        plan.failAt = n;
        plan.persistent = persistent;
        int phase = 0;
        std::vector<std::string> messages;
        bool triggered = false;
        std::string base;
        StartDriven([&]() -> std::string {
          if (phase == 0) {
            phase = 1;
            FaultFiles::SetFaults(plan);
            return "D";
          }
          if (phase == 1) {
            phase = 2;
            return std::string("2") + Enter;
          }
          if (ScreenHas("Weiter mit ESC")) {
            const std::string screen = TestConsole::Dump();
            const size_t at = screen.find("FEHLER beim");
            messages.push_back(at == std::string::npos ? "?" : screen.substr(at, 40));
            return Esc;
          }
          triggered = FaultFiles::CallCount(op) >= n;
          FaultFiles::SetFaults({});
          base.assign(Main::BaseFileName, strnlen(Main::BaseFileName, FileNameLength));
          return "";
        });
        EXPECT_EQ(RunProgram({}), -1);
        const std::string what = std::string(OpName(op)) + " fails at call " + std::to_string(n) +
                                 (persistent ? ", persistent" : "");
        const std::vector<std::string> entries = Entries(".");
        bool reportedSplit = false;
        for (const std::string& m : messages)
          reportedSplit |= m.find("Zurueckbenennen") != std::string::npos;
        if (!triggered) {
          EXPECT_TRUE(messages.empty()) << what;
          EXPECT_EQ(base, "KelvaSTD2") << what;
          EXPECT_EQ(entries,
                    (std::vector<std::string>{"KelvaSTD2.CFG", "KelvaSTD2.WRK", "STANDARD.FKT"}))
              << what;
          EXPECT_EQ(Get("KelvaSTD2.CFG"), cfg) << what;
          EXPECT_EQ(Get("KelvaSTD2.WRK"), wrk) << what;
          std::printf(
              "[ hardening ] rename, %s%s: N = 1..%ld, old name kept %d, split reported %d, "
              "renamed %d\n",
              OpName(op), persistent ? " persistent" : "", n, keptOld, splitReported,
              static_cast<int>(n) - keptOld - splitReported);
          break;
        }
        EXPECT_FALSE(messages.empty()) << what << ": a failed rename must say so";
        if (reportedSplit) {
          ++splitReported;
          EXPECT_EQ(base, "KelvaSTD") << what;
          EXPECT_EQ(entries,
                    (std::vector<std::string>{"KelvaSTD.WRK", "KelvaSTD2.CFG", "STANDARD.FKT"}))
              << what;
        } else if (base == "KelvaSTD") {
          ++keptOld;
          EXPECT_EQ(entries,
                    (std::vector<std::string>{"KelvaSTD.CFG", "KelvaSTD.WRK", "STANDARD.FKT"}))
              << what;
          EXPECT_EQ(Get("KelvaSTD.CFG"), cfg) << what;
          EXPECT_EQ(Get("KelvaSTD.WRK"), wrk) << what;
        } else {
          EXPECT_EQ(base, "KelvaSTD2") << what;
          EXPECT_EQ(entries,
                    (std::vector<std::string>{"KelvaSTD2.CFG", "KelvaSTD2.WRK", "STANDARD.FKT"}))
              << what;
        }
        ASSERT_LT(n, 100) << what;
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace hard
