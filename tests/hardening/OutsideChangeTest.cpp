// A file changed by someone else while the program has it open: the whole
// program learns (or works), then saves with "Speichern"; just before, the
// test changes the file from outside in one of the ways a user meets (a
// second program's safe save, a copy over it, an edit in place that keeps
// its size, removal, creation of a file that was not there). The program
// asks " CFG-Datei wurde von aussen geaendert. Trotzdem sichern ?" (or the
// WRK question); "Nein" leaves the outside file byte for byte and the
// program's state unsaved (leaving asks again), "Ja" saves the program's
// state. An untouched file is saved without the question, also after
// "Dateiname" has renamed both files; "Dateiname" renames under the locks of
// both bases and asks before it renames a file changed from outside, which
// is then still noticed under its new name; "NeueDatei" saves through the
// same check. A save while another program holds the base's lock waits for the
// user to try again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "files/BaseLock.h"
#include "tests/hardening/HardeningSupport.h"

namespace hard {
namespace {

enum class Target { Config, Work, NewWork };

std::string PathOf(Target t) { return t == Target::Config ? "KelvaSTD.CFG" : "KelvaSTD.WRK"; }

const char* SaveQuestion(Target t) {
  return t == Target::Config ? "CFG-Datei nicht gesichert. Sichern ?"
                             : "WRK-Datei nicht gesichert. Sichern ?";
}

const char* ChangedQuestion(Target t) {
  return t == Target::Config ? " CFG-Datei wurde von aussen geaendert. Trotzdem sichern ?"
                             : " WRK-Datei wurde von aussen geaendert. Trotzdem sichern ?";
}

// Changes from outside. Each leaves the file as `Get` then reads it.
void InPlaceSameSize(const std::string& p) {
  Bytes b = Get(p);
  b[b.size() / 2] = static_cast<char>(b[b.size() / 2] ^ 0x01);
  const int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  ::close(fd);
}
void ReplacedByRename(const std::string& p) {
  Bytes b = Get(p);
  b += "outside";
  Put(p + ".new", b);
  ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
}
void SameBytesNewFile(const std::string& p) {
  Put(p + ".new", Get(p));
  ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
}
void Removed(const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }
void Created(const std::string& p) { Put(p, "someone else's file"); }

struct Outcome {
  std::string problem;
  int asked = 0;  // times the changed-file question came
  bool reportedDone = false;
  bool flagAfter = false;
  bool askedAgain = false;  // leaving asked about the unsaved file
  bool existsAfter = false;
  Bytes fileAfter;
  std::vector<std::string> entries;
};

class OutsideChangeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(cwd_.dir.empty()); }
  void TearDown() override { Main::Reset(); }

  void Prepare(Target t) {
    cwd_.Clear();
    ASSERT_TRUE(WriteExample("KelvaSTD", t != Target::NewWork));
  }

  // One run: learn (configuration) or work (work file) or nothing (a new
  // work file), then `beforeSave` keys (e.g. "Dateiname"), then "Speichern"
  // and "Ja"; `change` runs at the moment named by `changeBeforeKeys`
  // (before the extra keys, else at the save question). Each changed-file
  // question is answered with the next of `answers` ("N" when they run out).
  Outcome Drive(Target t, const std::function<void(const std::string&)>& change,
                const std::string& answers, const std::string& beforeSave = "",
                bool changeBeforeKeys = false, const std::string& savedPath = "") {
    Outcome o;
    Main::Reset();
    int phase = 0;
    size_t answer = 0;
    const std::string path = savedPath.empty() ? PathOf(t) : savedPath;
    bool* flag = t == Target::Config ? &Main::CfgSaved : &Main::WrkSaved;
    auto fail = [&](const std::string& why) {
      o.problem = why + " (phase " + std::to_string(phase) + ")\n" + TestConsole::Dump();
      return std::string();
    };
    StartDriven([&]() -> std::string {
      switch (phase) {
        case 0:
          if (!ScreenHas("HauptMenue")) return fail("no main menu");
          Main::LearnFactor = 50;
          Main::LearnRepetitions = 3;
          Main::LearnFrom = 1;
          Main::LearnTo = 4;
          Main::WorkFrom = 1;
          Main::WorkTo = 4;
          if (t == Target::NewWork) {
            phase = 2;
            if (changeBeforeKeys && change) change(PathOf(t));
            return beforeSave + "S";
          }
          phase = 1;
          return t == Target::Config ? "L" : "A";
        case 1:  // the run waits for a key
          phase = 2;
          if (changeBeforeKeys && change) change(PathOf(t));
          return " " + beforeSave + "S";
        case 2:
          if (!ScreenHas(SaveQuestion(t))) return fail("save question missing");
          if (!changeBeforeKeys && change) change(path);
          phase = 3;
          return "J";
        case 3:
          if (ScreenHas(ChangedQuestion(t))) {
            ++o.asked;
            return answer < answers.size() ? std::string(1, answers[answer++]) : "N";
          }
          if (ScreenHas("Bitte Taste druecken")) {
            o.reportedDone = ScreenHas(" Fertig !");
            o.existsAfter = Exists(path);
            o.fileAfter = Get(path);
            o.entries = Entries(".");
            phase = 4;
            return " B";
          }
          return fail("unexpected screen while saving");
        case 4:
          o.flagAfter = *flag;
          if (!ScreenHas("Kelvaron verlassen ?")) return fail("leave question missing");
          phase = 5;
          return "J";
        case 5:
          if (ScreenHas(SaveQuestion(t))) {
            o.askedAgain = true;
            return "N";
          }
          if (ScreenHas("nicht gesichert. Sichern ?")) return "N";
          return fail("unexpected screen while leaving");
      }
      return fail("no such phase");
    });
    const int code = RunProgram({});
    if (o.problem.empty() && (code != 0 || phase != 5))
      o.problem = "ended with code " + std::to_string(code) + " in phase " + std::to_string(phase);
    return o;
  }

  TempCwd cwd_;
};

TEST_F(OutsideChangeTest, NeinKeepsTheOutsideFileAndJaSavesTheProgramsState) {
  struct Change {
    const char* name;
    void (*change)(const std::string&);
    std::vector<Target> targets;
  };
  const Change changes[] = {
      {"written in place, same size", InPlaceSameSize, {Target::Config, Target::Work}},
      {"replaced by another program's save", ReplacedByRename, {Target::Config, Target::Work}},
      {"replaced by a copy of the same bytes", SameBytesNewFile, {Target::Config, Target::Work}},
      {"removed", Removed, {Target::Config, Target::Work}},
      {"created where there was none", Created, {Target::NewWork}},
  };
  for (Target t : {Target::Config, Target::Work, Target::NewWork}) {
    // The program's state as a save without any outside change writes it.
    Prepare(t);
    const Outcome reference = Drive(t, nullptr, "");
    ASSERT_TRUE(reference.problem.empty()) << reference.problem;
    EXPECT_EQ(reference.asked, 0) << "an untouched file is saved without the question";
    ASSERT_TRUE(reference.reportedDone && reference.flagAfter);
    const Bytes saved = reference.fileAfter;

    for (const Change& c : changes) {
      bool applies = false;
      for (Target ct : c.targets) applies |= ct == t;
      if (!applies) continue;
      const std::string what = PathOf(t) + " " + c.name;

      // "Nein": the outside file stays as the change left it.
      Prepare(t);
      bool outsideExists = false;
      Bytes outside;
      const Outcome no = Drive(
          t,
          [&](const std::string& p) {
            c.change(p);
            outsideExists = Exists(p);
            outside = Get(p);
          },
          "N");
      ASSERT_TRUE(no.problem.empty()) << what << ": " << no.problem;
      EXPECT_EQ(no.asked, 1) << what;
      EXPECT_FALSE(no.reportedDone) << what;
      EXPECT_FALSE(no.flagAfter) << what << ": the state stays unsaved";
      EXPECT_TRUE(no.askedAgain) << what << ": leaving asks again";
      EXPECT_EQ(no.existsAfter, outsideExists) << what;
      EXPECT_EQ(no.fileAfter, outside) << what << ": \"Nein\" keeps the outside file";
      for (const std::string& e : no.entries) EXPECT_NE(e[0], '.') << what << ": stray " << e;

      // "Ja": the program's state is saved over it.
      Prepare(t);
      const Outcome yes = Drive(t, c.change, "J");
      ASSERT_TRUE(yes.problem.empty()) << what << ": " << yes.problem;
      EXPECT_EQ(yes.asked, 1) << what;
      EXPECT_TRUE(yes.reportedDone && yes.flagAfter) << what;
      EXPECT_FALSE(yes.askedAgain) << what;
      EXPECT_EQ(yes.fileAfter, saved) << what << ": \"Ja\" saves the program's state";
    }
  }
}

// After "Ja" the program saves what the user was asked about; a file that
// changes once more while the question waits is asked about again.
TEST_F(OutsideChangeTest, AChangeDuringTheQuestionIsAskedAboutAgain) {
  Prepare(Target::Config);
  int changes = 0;
  Main::Reset();
  int phase = 0;
  int asked = 0;
  Bytes outside;
  StartDriven([&]() -> std::string {
    switch (phase) {
      case 0:
        Main::LearnFactor = 50;
        Main::LearnRepetitions = 3;
        Main::LearnTo = 4;
        phase = 1;
        return "L S";
      case 1:
        if (!ScreenHas(SaveQuestion(Target::Config))) return "";
        ReplacedByRename("KelvaSTD.CFG");
        ++changes;
        phase = 2;
        return "J";
      case 2:
        if (ScreenHas(ChangedQuestion(Target::Config))) {
          ++asked;
          if (asked == 1) {
            // Changed again while the question waits.
            InPlaceSameSize("KelvaSTD.CFG");
            ++changes;
          }
          outside = Get("KelvaSTD.CFG");
          return asked == 1 ? "J" : "N";
        }
        if (ScreenHas("Bitte Taste druecken")) {
          phase = 3;
          return "";
        }
        return "";
    }
    return "";
  });
  RunProgram({});
  EXPECT_EQ(phase, 3) << TestConsole::Dump();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Get("KelvaSTD.CFG"), outside) << "the second change stays after \"Nein\"";
  EXPECT_FALSE(Main::CfgSaved);
}

// "Dateiname" moves both files; the files keep what was loaded, so a save
// under the new name needs no question, while a change made before the
// rename is still noticed under the new name (after the rename itself has
// asked about it and was told "Ja").
TEST_F(OutsideChangeTest, DateinameCarriesTheCheckToTheNewName) {
  const std::string rename = std::string("D2") + Enter;
  const std::string renameAnyway = rename + "J";
  for (Target t : {Target::Config, Target::Work}) {
    const std::string renamed = t == Target::Config ? "KelvaSTD2.CFG" : "KelvaSTD2.WRK";
    Prepare(t);
    const Outcome plain = Drive(t, nullptr, "", rename, false, renamed);
    ASSERT_TRUE(plain.problem.empty()) << plain.problem;
    EXPECT_EQ(plain.asked, 0) << renamed;
    EXPECT_TRUE(plain.reportedDone) << renamed;
    EXPECT_FALSE(Exists(PathOf(t))) << renamed;
    const Bytes saved = plain.fileAfter;

    Prepare(t);
    Bytes outside;
    const Outcome no = Drive(
        t,
        [&](const std::string& p) {
          InPlaceSameSize(p);
          outside = Get(p);
        },
        "N", renameAnyway, true, renamed);
    ASSERT_TRUE(no.problem.empty()) << no.problem;
    EXPECT_EQ(no.asked, 1) << renamed;
    EXPECT_EQ(no.fileAfter, outside) << renamed;

    Prepare(t);
    const Outcome yes = Drive(t, InPlaceSameSize, "J", renameAnyway, true, renamed);
    ASSERT_TRUE(yes.problem.empty()) << yes.problem;
    EXPECT_EQ(yes.asked, 1) << renamed;
    EXPECT_EQ(yes.fileAfter, saved) << renamed;
  }
}

// "Dateiname" renames under the locks of the old and the new base, so a
// run of another program on either base (a `kelvaron-cli import` writing
// KelvaSTD.WRK) either ends before it or waits until both files carry the
// new name; and it looks at both files first, as a save does: one that
// another program changed meanwhile is renamed only after "Ja".
TEST_F(OutsideChangeTest, DateinameRenamesUnderBothLocksAndAsksAboutChangedFiles) {
  struct Case {
    const char* name;
    const char* lockedBase;              // held by "another program" while renaming; null: none
    void (*change)(const std::string&);  // done to KelvaSTD.WRK before renaming
    const char* screen;                  // what the rename shows
    const char* answer;
    bool renamed;
  };
  const Case cases[] = {
      {"old base in use", "KelvaSTD", nullptr,
       "Datei wird gerade von einem anderen Programm benutzt.", "N", false},
      {"new base in use", "neu", nullptr, "Datei wird gerade von einem anderen Programm benutzt.",
       "N", false},
      {"work file replaced, Nein", nullptr, ReplacedByRename,
       " WRK-Datei wurde von aussen geaendert. Trotzdem umbenennen ?", "N", false},
      {"work file created, Nein", nullptr, Created,
       " WRK-Datei wurde von aussen geaendert. Trotzdem umbenennen ?", "N", false},
      {"work file replaced, Ja", nullptr, ReplacedByRename,
       " WRK-Datei wurde von aussen geaendert. Trotzdem umbenennen ?", "J", true},
      {"configuration edited, Nein", nullptr, nullptr,
       " CFG-Datei wurde von aussen geaendert. Trotzdem umbenennen ?", "N", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool created = c.change == Created;
    const bool cfgEdited = c.change == nullptr && c.lockedBase == nullptr;
    Prepare(created ? Target::NewWork : Target::Work);
    Main::Reset();
    BaseLock::Holder other;
    Bytes cfgBefore, wrkBefore;
    int phase = 0;
    bool shown = false;
    StartDriven([&]() -> std::string {
      switch (phase++) {
        case 0:
          if (c.lockedBase != nullptr) {
            EXPECT_EQ(BaseLock::Acquire(other.lock, c.lockedBase, false), BaseLock::Outcome::Held);
          }
          if (c.change != nullptr) c.change("KelvaSTD.WRK");
          if (cfgEdited) InPlaceSameSize("KelvaSTD.CFG");
          cfgBefore = Get("KelvaSTD.CFG");
          wrkBefore = Get("KelvaSTD.WRK");
          return "D" + std::string(8, '\b') + "neu" + Enter;
        case 1:
          shown = ScreenHas(c.screen);
          return c.answer;
        default:
          return "";
      }
    });
    EXPECT_EQ(RunProgram({}), -1);
    EXPECT_TRUE(shown) << TestConsole::Dump();
    BaseLock::Release(other.lock);
    EXPECT_EQ(std::string(Main::BaseFileName), c.renamed ? "neu" : "KelvaSTD");
    const std::string now = c.renamed ? "neu" : "KelvaSTD";
    const std::string gone = c.renamed ? "KelvaSTD" : "neu";
    EXPECT_EQ(Get(now + ".CFG"), cfgBefore);
    EXPECT_EQ(Get(now + ".WRK"), wrkBefore);
    EXPECT_FALSE(Exists(gone + ".CFG"));
    EXPECT_FALSE(Exists(gone + ".WRK"));
  }
}

// The save before "NeueDatei" goes through the same check: "Nein" leaves
// the outside file, the declined state goes to rescue files, and the new
// base name is loaded.
TEST_F(OutsideChangeTest, TheSaveBeforeNeueDateiIsChecked) {
  Prepare(Target::Config);
  Main::Reset();
  int phase = 0;
  int asked = 0;
  bool rescued = false;
  Bytes outside;
  StartDriven([&]() -> std::string {
    switch (phase) {
      case 0:
        Main::LearnFactor = 50;
        Main::LearnRepetitions = 3;
        Main::LearnTo = 4;
        phase = 1;
        return "L N";
      case 1:
        if (!ScreenHas("Neue Datei benutzen ?")) return "";
        phase = 2;
        return "J";
      case 2:
        if (!ScreenHas(SaveQuestion(Target::Config))) return "";
        ReplacedByRename("KelvaSTD.CFG");
        outside = Get("KelvaSTD.CFG");
        phase = 3;
        return "J";
      case 3:
        if (ScreenHas(ChangedQuestion(Target::Config))) {
          ++asked;
          return "N";
        }
        if (ScreenHas("Nicht gesichert ! Bitte Taste druecken")) {
          phase = 4;
          return " ";
        }
        return "";
      case 4:
        // The state the user declined to save over the outside file is
        // kept in rescue files.
        if (ScreenHas("gerettet als KelvaSTD-Rettung")) {
          rescued = true;
          return Esc;
        }
        if (!ScreenHas("Bitte den Namen der neuen Datei eingeben")) return "";
        phase = 5;
        return "Neu" + Enter;
      case 5:
        // The new base has no configuration file: decline to create one.
        if (ScreenHas("CFG-Datei existiert nicht. Erzeugen ?")) {
          phase = 6;
          return "N";
        }
        return "";
    }
    return "";
  });
  EXPECT_EQ(RunProgram({}), 0) << TestConsole::Dump();
  EXPECT_EQ(phase, 6);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Get("KelvaSTD.CFG"), outside);
  EXPECT_TRUE(rescued);
  EXPECT_EQ(ReadConfig("KelvaSTD-Rettung.CFG"), FileDone);
}

// While another program holds the base's lock the save does not wait
// unseen: it says so and offers to try again; the retry after the lock is
// released saves.
TEST_F(OutsideChangeTest, ASaveWhileTheBaseIsLockedOffersToTryAgain) {
  Prepare(Target::Config);
  const Bytes before = Get("KelvaSTD.CFG");
  BaseLock::Holder other;
  ASSERT_EQ(BaseLock::Acquire(other.lock, "KelvaSTD", false), BaseLock::Outcome::Held);
  Main::Reset();
  int phase = 0;
  bool busyShown = false;
  Bytes whileLocked;
  StartDriven([&]() -> std::string {
    switch (phase) {
      case 0:
        Main::LearnFactor = 50;
        Main::LearnRepetitions = 3;
        Main::LearnTo = 4;
        phase = 1;
        return "L SJ";
      case 1:
        if (ScreenHas("Datei wird gerade von einem anderen Programm benutzt.")) {
          busyShown = true;
          whileLocked = Get("KelvaSTD.CFG");
          return Esc;
        }
        if (ScreenHas("Noch einmal versuchen ?")) {
          BaseLock::Release(other.lock);
          phase = 2;
          return "J";
        }
        return "";
      case 2:
        if (!ScreenHas(" Fertig ! Bitte Taste druecken !")) return "";
        phase = 3;
        return " ";
    }
    return "";
  });
  RunProgram({});
  EXPECT_TRUE(busyShown) << TestConsole::Dump();
  EXPECT_EQ(phase, 3) << TestConsole::Dump();
  EXPECT_EQ(whileLocked, before);
  EXPECT_NE(Get("KelvaSTD.CFG"), before);
  EXPECT_TRUE(Main::CfgSaved);
}

}  // namespace
}  // namespace hard
