#include "app/Main.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Rescue.h"
#include "app/Runs.h"
#include "base/CodePage.h"
#include "base/Hundredths.h"
#include "editors/NetConfigDialog.h"
#include "editors/PatternEditor.h"
#include "files/BaseLock.h"
#include "files/BaseName.h"
#include "files/BlockIO.h"
#include "files/ConfigFile.h"
#include "files/FileProblem.h"
#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "network/FixedPoint.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/RandomGen.h"
#include "network/TransferTable.h"
#include "screen/Dialogs.h"
#include "screen/Menus.h"
#include "screen/Screen.h"
#include "screen/platform/Console.h"

namespace Main {

FileName BaseFileName = {};
bool CfgSaved = false;
bool WrkSaved = false;
bool NewFileChosen = false;
bool QuitConfirmed = false;
uint16_t MainMenuChoice = 0;
uint16_t MainMenuWindow = 0;

Fixed LearnFactor = 0;
uint16_t LearnRepetitions = 0;
uint16_t LearnFrom = 0;
uint16_t LearnTo = 0;
uint16_t WorkFrom = 0;
uint16_t WorkTo = 0;

const char* const BadBaseNameMessage =
    "kelvaron: Der Basisname enthaelt ein Zeichen, das Kelvaron nicht darstellen\n"
    "kann (erlaubt sind die Zeichen der Codeseite 437, darunter die Umlaute).";
const char* const NoFileNameMessage =
    "kelvaron: Der Basisname nennt einen Ordner, keine Datei (hinter dem letzten\n"
    "\"/\" steht nichts, \".\" oder \"..\").";

namespace {

const char* const DefaultBaseName = "KelvaSTD";

// What the name dialogs say to a name that names only a folder.
const char* const FolderNameText = "DateiName nennt einen Ordner, keine Datei";

// The path of the transfer-function table last looked for, and why it
// could not be read (named when it is missing).
std::string TriedTablePath;
std::string TableProblem;

MenuItem MainMenuItems[8];
MenuItem ParameterItems[6];

// What BASE.CFG and BASE.WRK held when they were loaded or last saved (or
// that they did not exist), so a save can tell whether someone else has
// changed them since.
FileSys::Stamp CfgStamp;
FileSys::Stamp WrkStamp;

void CopyItem(MenuItem& item, const char* text) {
  std::memset(item, 0, sizeof item);
  std::strncpy(item, text, MenuItemLength - 1);
}

void FillMainMenuItems() {
  const char* texts[8] = {"Editieren", "Parameter", "Lernen",    "Arbeiten",
                          "Speichern", "Dateiname", "NeueDatei", "Beenden"};
  for (int i = 0; i < 8; ++i) CopyItem(MainMenuItems[i], texts[i]);
}

void FillParameterItems() {
  const char* texts[6] = {"LernFaktor",     "Lernwiederholungen", "Lernen von Nr.",
                          "Lernen bis Nr.", "Bearbeiten von Nr.", "Bearbeiten bis Nr."};
  for (int i = 0; i < 6; ++i) CopyItem(ParameterItems[i], texts[i]);
}

// The text of a file name (80 characters, NUL-terminated when shorter).
std::string NameText(const char* name) { return std::string(name, strnlen(name, FileNameLength)); }

void SetFileName(FileName& name, const std::string& text) {
  std::memset(name, 0, sizeof name);
  std::memcpy(name, text.data(), std::min<size_t>(text.size(), FileNameLength));
}

// UTF-8 text to code page 437; FALSE when it is no valid UTF-8 or holds a
// character the code page lacks.
bool Utf8ToCp437(const std::string& utf8, std::string& cp437) {
  std::string character;
  return CodePage::Utf8ToCp437(utf8, cp437, character, CodePage::Controls::Graphic) ==
         CodePage::Utf8Result::Done;
}

// The base name of a command tail, not yet cut to the length of a file
// name (see TakeBaseName).
std::string NameOfTail(const char* commandTail) {
  std::string name;
  if (!commandTail) return name;
  const char* p = commandTail;
  while (*p == ' ') ++p;
  if (*p == '"' || *p == '\'') {
    const char quote = *p++;
    while (*p && *p != quote) name += *p++;
  } else {
    while (*p && *p != ' ') name += *p++;
  }
  return name;
}

void WriteTitleLine() {
  std::string title = " Kelvaron 1.0  -  Entwicklungsumgebung fuer neuronale Netze";
  title.resize(76, ' ');
  Screen::WriteString(title.c_str());
}

// Reads "STANDARD.FKT" from the folder named by KELVADIR (prefix unchanged);
// without it the program cannot go on.
void LoadTable() {
  TriedTablePath = Runs::TablePath();
  if (Runs::LoadTable(TriedTablePath)) return;
  TableProblem = FileProblem::OfReading(TriedTablePath);
  if (TableProblem.empty()) TableProblem = FileProblem::LastReason();
  FatalError(2, TableProblem == FileProblem::NotFound ? "STANDARD.FKT nicht gefunden. "
                                                      : "STANDARD.FKT nicht lesbar. ");
}

// The command tail as the user typed it. The shell has already taken the
// quotes off an argument that holds blanks ("mein netz"); such an argument
// gets them back, so the name keeps its blanks.
std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    if (!argv[i]) continue;
    const std::string arg = argv[i];
    const bool quoted = !arg.empty() && (arg[0] == '"' || arg[0] == '\'');
    if (!quoted && arg.find(' ') != std::string::npos) {
      const char quote = arg.find('"') == std::string::npos ? '"' : '\'';
      tail += quote + arg + quote;
    } else {
      tail += arg;
    }
  }
  return tail;
}

// The path of a base name plus extension, as the file operations of the
// toolkit compose it.
std::string PathOf(const std::string& baseName, const char* ext) {
  return Dialogs::PathWithExtension(baseName.c_str(), ext);
}

// Told when another program holds the lock of a base; TRUE when the user
// wants another try (the message and the question at column x, rows y and
// y + 1).
bool RetryWhileBusy(uint16_t x, uint16_t y) {
  Dialogs::ShowMessage(x, y, "Datei wird gerade von einem anderen Programm benutzt.");
  return Dialogs::AskYesNo(x, y + 1, "Noch einmal versuchen ?", true);
}

// "Fehler beim Speichern der Datei." with the reason of the failure when it
// is known, within the 67 characters the message box has at column 10.
std::string SaveErrorText() {
  std::string text = "Fehler beim Speichern der Datei.";
  const std::string reason = FileProblem::LastReason();
  if (!reason.empty()) text += " (" + reason + ")";
  if (text.size() > 67) text = text.substr(0, 66) + ")";
  return text;
}

// The notes on files whose save replaced a file with other hard links
// (they keep the old content), shown on standard error once the screen is
// restored at the end: the screen itself stays as it is.
std::string LinkNotes;

void NoteOtherLinks(const std::string& path, unsigned links) {
  const std::string note = "Hinweis: \"" + path + "\" ist eine neue Datei; " +
                           (links == 1 ? std::string("der weitere harte Link auf die alte behaelt")
                                       : "die " + std::to_string(links) +
                                             " weiteren harten Links auf die alte behalten") +
                           " den alten Inhalt\n";
  if (LinkNotes.find("\"" + path + "\"") == std::string::npos) LinkNotes += note;
}

// One save with the retry question; TRUE when the file was really written.
// `writer` replaces the file's contents and reports a FileResult. Each
// attempt runs under the base's lock and first looks whether the file is
// still what `stamp` says was loaded or last saved; when someone else has
// changed, replaced, created or removed it, the user decides with
// `changedQuestion` whether to overwrite it. `stamp` follows the file.
bool WriteWithRetry(const std::string& baseName, const char* ext, const char* changedQuestion,
                    FileSys::Stamp& stamp, void (*writer)(FileSys::File&, FileResult&)) {
  const std::string path = PathOf(baseName, ext);
  FileSys::Stamp expected = stamp;
  FileSys::File f;
  bool written = false;
  for (;;) {
    BaseLock::Holder lock;
    if (BaseLock::Acquire(lock.lock, PathOf(baseName, ""), false) == BaseLock::Outcome::Busy) {
      if (!RetryWhileBusy(10, 3)) break;
      continue;
    }
    const FileSys::Stamp now = FileSys::StampOf(path);
    if (!FileSys::SameStamp(now, expected)) {
      BaseLock::Release(lock.lock);
      if (!Dialogs::AskYesNo(10, 4, changedQuestion, false)) break;
      // Overwrite what the user has just been asked about, and nothing
      // that comes after it.
      expected = now;
      continue;
    }
    if (!FileSys::IsOpen(f)) Dialogs::OpenWithExtension(f, baseName.c_str(), ext, true);
    FileResult result = FileShortWrite;
    if (FileSys::IsOpen(f)) writer(f, result);
    // The file is in place only when closing succeeded.
    written = result == FileDone && FileSys::Close(f);
    if (FileSys::OtherLinks(f) > 0) NoteOtherLinks(path, FileSys::OtherLinks(f));
    // Under the lock only this save can have changed the file, also when it
    // failed after its new content was in place.
    const FileSys::Stamp after = FileSys::StampOf(path);
    if (written || !FileSys::SameStamp(after, expected)) {
      stamp = after;
      expected = after;
    }
    if (written) break;
    BaseLock::Release(lock.lock);
    Dialogs::ShowMessage(10, 3, SaveErrorText().c_str());
    if (!Dialogs::AskYesNo(10, 4, "Noch einmal versuchen ?", true)) break;
  }
  FileSys::Discard(f);  // drops an incomplete save
  return written;
}

// Whether the last attempt to save each file failed (and was not retried to
// success): such a file is rescued when the program leaves it.
bool CfgSaveFailed = false;
bool WrkSaveFailed = false;

void SaveFile(const char* baseName, bool& saved, bool& failed, const char* firstText,
              const char* afterName, const char* ext, const char* changedQuestion,
              FileSys::Stamp& stamp, void (*writer)(FileSys::File&, FileResult&)) {
  if (saved) return;
  const uint16_t remembered = Screen::EnterWindow(10, 3, 70, 6, "Abspeichern");
  const std::string name = NameText(baseName);
  Screen::WriteString(firstText);
  Screen::WriteString(name.c_str());
  Screen::WriteString(afterName);
  const bool written = WriteWithRetry(name, ext, changedQuestion, stamp, writer);
  Screen::WriteLn();
  if (written) {
    Screen::WriteString(" Fertig ! Bitte Taste druecken !");
  } else {
    Screen::WriteString(" Nicht gesichert ! Bitte Taste druecken !");
  }
  Dialogs::WaitForKey();
  Screen::LeaveWindow(remembered);
  saved = written;
  failed = !written;
}

// Whether unsaved work was lost in this run: neither saved nor rescued.
bool WorkLost = false;

// Before the files in memory are left (the program ends or another base
// name is chosen): a file whose save failed and that is still unsaved goes
// to rescue files, so its work is not lost. Returns the rescue's base name,
// "" when there was nothing to rescue or it could not be written (then
// `lost` is TRUE).
std::string RescueFailedSaves(bool& lost) {
  const bool cfg = !CfgSaved && CfgSaveFailed;
  const bool wrk = !WrkSaved && WrkSaveFailed;
  CfgSaveFailed = false;
  WrkSaveFailed = false;
  lost = false;
  if (!cfg && !wrk) return "";
  const std::string rescue = Rescue::RescueNow(cfg, wrk, &lost);
  if (lost) WorkLost = true;
  return rescue;
}

void EditNumberParameter(uint16_t x, uint16_t y, uint16_t& parameter, const char* label) {
  const uint16_t length = static_cast<uint16_t>(std::strlen(label));
  const uint16_t remembered = Screen::EnterWindow(x, y, x + length + 2, y + 2, label);
  Screen::GotoXY(1, 1);
  char key = 0;
  Dialogs::EditCardinal(parameter, key);
  Screen::LeaveWindow(remembered);
}

void EditLearnFactor(uint16_t x, uint16_t y) {
  const uint16_t remembered = Screen::EnterWindow(x, y, x + 14, y + 2, "Lernfaktor");
  // The number that converts back to the same factor when kept (n / 100
  // itself may lie below it).
  Real r = Hundredths::ToReal(LearnFactor);
  Screen::GotoXY(1, 1);
  Dialogs::EditFixedReal(r);
  LearnFactor = FixedPoint::RealToFixed(r);
  Screen::LeaveWindow(remembered);
}

// TRUE when the open work file f has a whole head whose counts the store
// could hold (at most 20 patterns, 50 values) but whose inputs and outputs
// together are more than the network's cells; gives those counts.
bool CountsDoNotFit(FileSys::File& f, uint16_t& inputs, uint16_t& outputs) {
  Real versionMark = 0.0f;
  uint16_t patterns = 0;
  FileResult result = FileDone;
  if (!FileSys::Rewind(f)) return false;
  BlockIO::ReadBlock(f, versionMark, result);
  if (result == FileDone) BlockIO::ReadBlock(f, inputs, result);
  if (result == FileDone) BlockIO::ReadBlock(f, outputs, result);
  if (result == FileDone) BlockIO::ReadBlock(f, patterns, result);
  if (result != FileDone) return false;
  const unsigned values = unsigned(inputs) + outputs;
  return patterns <= MaxPatterns && values <= MaxCells && values > NetGlobals::CellCount;
}

// Tells the user, in a window of its own, which counts of the work file do
// not fit the network, and waits for a key.
void ReportUnfittingWorkFile(uint16_t inputs, uint16_t outputs) {
  const uint16_t remembered =
      Screen::EnterWindow(5, 9, 76, 15, "Arbeitsdatei passt nicht zum Netz");
  const std::string lines[] = {
      " Die Arbeitsdatei hat " + std::to_string(inputs) + " Eingabe- und " +
          std::to_string(outputs) + " Ausgabewerte je Muster (" + std::to_string(inputs + outputs) +
          "),",
      " das Netz der CFG-Datei nur " + std::to_string(NetGlobals::CellCount) + " Zellen (" +
          std::to_string(NetGlobals::InputCount) + " Eingabe-, " +
          std::to_string(NetGlobals::OutputCount) + " Ausgabezellen).",
      " Weiter mit einem leeren Muster; die alte Arbeitsdatei bleibt,",
      " bis Sie sichern.                    Bitte Taste druecken !",
  };
  for (uint16_t row = 0; row < 4; ++row) {
    Screen::GotoXY(1, static_cast<uint16_t>(row + 1));
    Screen::WriteString(lines[row].c_str());
  }
  Dialogs::WaitForKey();
  Screen::LeaveWindow(remembered);
}

// A file that is there but cannot be read (a folder, no permission, a
// FIFO) is neither created nor replaced: the program stops with `code` and
// says why.
void StopWhenUnreadable(const std::string& base, const char* ext, int code) {
  const std::string problem = FileProblem::OfReading(PathOf(base, ext));
  if (problem.empty() || problem == FileProblem::NotFound) return;
  FatalError(code, base + ext + " " + problem);
}

void InitModules() {
  Screen::InitScreen();
  Menus::InitMenus();
  Dialogs::InitDialogs();
  NetConfigDialog::Init();
  PatternEditor::Init();
}

}  // namespace

// ---- start, loop and end --------------------------------------------------

void TakeBaseName(const char* commandTail, FileName& baseName) {
  SetFileName(baseName, NameOfTail(commandTail));
}

bool BaseNameFromArguments(int argc, char** argv, FileName& baseName, std::string* refusal) {
  SetFileName(baseName, "");
  std::string name;
  switch (BaseName::TakeUtf8(NameOfTail(CommandTail(argc, argv).c_str()), name,
                             BaseName::Length::Cut)) {
    case BaseName::Verdict::Done:
      break;
    case BaseName::Verdict::Empty:
      name = DefaultBaseName;
      break;
    case BaseName::Verdict::NoFileName:
      if (refusal != nullptr) *refusal = NoFileNameMessage;
      return false;
    default:
      if (refusal != nullptr) *refusal = BadBaseNameMessage;
      return false;
  }
  SetFileName(baseName, name);
  return true;
}

void FatalError(int code, const std::string& problem) {
  // A problem the user can mend is reported as such; the rest are internal.
  const std::string heading = problem.empty() ? " ----- INTERNER FEHLER : " : " ----- FEHLER : ";
  const std::string text = problem.empty() ? "kritischer Fehler" : problem;
  Screen::WriteString(heading.c_str());
  Screen::WriteString(text.c_str());
  Screen::WriteLn();
  Screen::WriteString(" ==============> Programmabbruch. ");
  Screen::WriteLn();
  std::string message = heading + text + "\n ==============> Programmabbruch. ";
  if (code == 2) {
    // Where the table was looked for, why it could not be read, and how to
    // name its folder. The message is shown in code page 437.
    auto shown = [](const std::string& utf8) {
      const std::string escaped = CodePage::Escaped(utf8);
      std::string cp437;
      return Utf8ToCp437(escaped, cp437) ? cp437 : escaped;
    };
    message += "\nGesucht wurde: " + shown(TriedTablePath);
    if (!TableProblem.empty() && TableProblem != FileProblem::NotFound)
      message += "\n(" + shown(TableProblem) + ")";
    const std::string installed = Runs::InstalledTablePath();
    if (std::getenv("KELVADIR") == nullptr && !installed.empty() && installed != TriedTablePath) {
      message += "\nund die installierte Tabelle: " + shown(installed);
    }
    message +=
        "\nKELVADIR nennt das Verzeichnis der Datei, zum Beispiel"
        "\nKELVADIR=/usr/share/kelvaron (ohne KELVADIR: das aktuelle Verzeichnis,"
        "\ndann die installierte Tabelle).";
  }
  Console::Terminate(code, message.c_str());
}

void LoadOrCreateFiles() {
  const std::string base = NameText(BaseFileName);
  // Each file is stamped before it is read: a change while it is read then
  // shows at the next save rather than going unnoticed.
  CfgStamp = FileSys::StampOf(PathOf(base, ".CFG"));
  // Configuration.
  StopWhenUnreadable(base, ".CFG", 3);
  if (Dialogs::FileExists(base.c_str(), ".CFG")) {
    FileSys::File f;
    Dialogs::OpenWithExtension(f, base.c_str(), ".CFG", false);
    FileResult result = FileShortRead;
    if (FileSys::IsOpen(f)) ConfigFile::ReadConfigFile(f, result);
    FileSys::Close(f);
    if (result != FileDone) FatalError(3);
    CfgSaved = true;
  } else if (Dialogs::AskYesNo(25, 2, "CFG-Datei existiert nicht. Erzeugen ?", true)) {
    NetConfigDialog::ConfigureNetwork();
    CfgSaved = false;
    SaveConfiguration(BaseFileName, CfgSaved);
  } else {
    Console::Terminate(0, "");
  }
  // Work file.
  WrkStamp = FileSys::StampOf(PathOf(base, ".WRK"));
  StopWhenUnreadable(base, ".WRK", 4);
  if (Dialogs::FileExists(base.c_str(), ".WRK")) {
    FileSys::File f;
    Dialogs::OpenWithExtension(f, base.c_str(), ".WRK", false);
    FileResult result = FileShortRead;
    if (FileSys::IsOpen(f)) PatternStore::ReadWorkFile(f, result);
    uint16_t inputs = 0, outputs = 0;
    const bool unfitting =
        result != FileDone && FileSys::IsOpen(f) && CountsDoNotFit(f, inputs, outputs);
    FileSys::Close(f);
    if (unfitting) {
      // The file is whole but made for another network: the user goes on
      // with a blank pattern; the file stays as it is until a save.
      ReportUnfittingWorkFile(inputs, outputs);
      PatternStore::InsertPattern(PatternStore::BlankPattern(), 1);
      WrkSaved = false;
    } else if (result != FileDone) {
      FatalError(4);
    } else {
      WrkSaved = true;
    }
    // The editor and the runs need a pattern to stand on: a file without
    // patterns gets one blank pattern, as a new work file does.
    if (WrkSaved && PatternStore::PatternCount == 0) {
      PatternStore::InsertPattern(PatternStore::BlankPattern(), 1);
    }
  } else {
    PatternStore::InsertPattern(PatternStore::BlankPattern(), 1);
    WrkSaved = false;
  }
  // From now on a termination signal rescues unsaved work of these files.
  Rescue::Arm(BaseFileName, &CfgSaved, &WrkSaved);
  NewFileChosen = false;
}

void RunProgram(int argc, char** argv) {
  InitModules();
  FillMainMenuItems();
  Screen::OpenWindow(1, 2, 80, 5, "HauptMenue");
  MainMenuWindow = Screen::CurrentWindow;
  FillParameterItems();
  Screen::SelectWindow(0);
  Screen::GotoXY(1, 1);
  WriteTitleLine();
  LoadTable();
  std::string refusal;
  if (!BaseNameFromArguments(argc, argv, BaseFileName, &refusal)) {
    Console::Terminate(ExitUsage, refusal.c_str());
  }
  QuitConfirmed = false;

  for (;;) {
    LoadOrCreateFiles();
    while (!QuitConfirmed && !NewFileChosen) {
      Screen::SelectWindow(MainMenuWindow);
      char key = 0;
      Menus::RunMenu(1, 1, 18, 4, 8, MainMenuItems, "EPLASDNB", true, false, MainMenuChoice, key);
      switch (MainMenuChoice) {
        case 1:
          PatternEditor::EditPatterns(WrkSaved);
          break;
        case 2:
          ParameterForm();
          break;
        case 3:
          LearningRun();
          break;
        case 4:
          WorkingRun();
          break;
        case 5:
          AskSaveUnsaved();
          break;
        case 6:
          RenameFiles();
          break;
        case 7:
          ChooseNewFile(NewFileChosen);
          break;
        case 8:
          QuitConfirmed = Dialogs::AskYesNo(30, 6, "Kelvaron verlassen ?", false);
          break;
        default:
          FatalError(1);
      }
    }
    if (QuitConfirmed) break;
  }
  AskSaveUnsaved();
  bool lost = false;
  RescueFailedSaves(lost);
  Screen::SelectWindow(0);
  Screen::ClearWindow();
  Console::Terminate(WorkLost ? ExitWriteFailed : 0, LinkNotes.c_str());
}

// ---- parameters -------------------------------------------------------------

void ParameterForm() {
  const uint16_t remembered = Screen::EnterWindow(4, 3, 29, 10, "Parameter");
  uint16_t selected = 1;
  for (;;) {
    char key = 0;
    Menus::RunMenu(1, 1, 20, 1, 6, ParameterItems, "LLLLMM", true, true, selected, key);
    if (key == KeyEscape) break;
    switch (selected) {
      case 1:
        EditLearnFactor(20, 4);
        break;
      case 2:
        EditNumberParameter(20, 5, LearnRepetitions, "Lernwiederholungen");
        break;
      case 3:
        EditNumberParameter(20, 6, LearnFrom, "Lernen von Nr.");
        break;
      case 4:
        EditNumberParameter(20, 7, LearnTo, "Lernen bis Nr.");
        break;
      case 5:
        EditNumberParameter(20, 8, WorkFrom, "Bearbeiten von Nr.");
        break;
      case 6:
        EditNumberParameter(20, 9, WorkTo, "Bearbeiten bis Nr.");
        break;
      default:
        break;
    }
  }
  Screen::LeaveWindow(remembered);
}

// ---- learning run -------------------------------------------------------------

namespace {

// Where the numbers of a run window end, so that a shorter number written
// over a longer one ("0.37" over "12.34", "1" over "20") blanks what is left
// of it. Columns inside the window; 0 before the first number.
struct RunNumbers {
  uint16_t passEnd = 0;
  uint16_t countEnd = 0;
  uint16_t averageEnd = 0;
};

// After a number has been written: blanks up to where the field's last
// number ended; the field now ends where this number ends.
void EndNumber(uint16_t& fieldEnd) {
  const uint16_t end = Screen::WhereX();
  if (end < fieldEnd) Screen::WriteString(std::string(fieldEnd - end, ' ').c_str());
  fieldEnd = end;
}

// The counters of the "Lernen" window.
void ShowPass(void* numbers, uint16_t pass) {
  Screen::GotoXY(23, 2);
  Screen::WriteCard(pass, 1);
  EndNumber(static_cast<RunNumbers*>(numbers)->passEnd);
}

void ShowPatternCount(void* numbers, uint16_t count) {
  Screen::GotoXY(36, 5);
  Screen::WriteInt(static_cast<int16_t>(count), 1);
  EndNumber(static_cast<RunNumbers*>(numbers)->countEnd);
}

void ShowAverage(void* numbers, uint16_t, Fixed average) {
  Screen::GotoXY(34, 7);
  Screen::WriteReal(std::fabs(FixedPoint::FixedToReal(average)), 1, 2);
  EndNumber(static_cast<RunNumbers*>(numbers)->averageEnd);
}

// The counter of the "Arbeiten" window.
void ShowWorkedCount(void* numbers, uint16_t count) {
  Screen::GotoXY(22, 2);
  Screen::WriteInt(static_cast<int16_t>(count), 1);
  EndNumber(static_cast<RunNumbers*>(numbers)->countEnd);
}

}  // namespace

void LearningRun() {
  Runs::BoundLearnRange(LearnFrom, LearnTo);
  const uint16_t patterns = Runs::RangeSize(LearnFrom, LearnTo);
  const uint16_t remembered = Screen::EnterWindow(20, 3, 70, 11, "Lernen");
  Screen::GotoXY(1, 1);
  Screen::WriteString(" Lernwiederholungen : ");
  Screen::WriteCard(LearnRepetitions, 1);
  Screen::GotoXY(1, 2);
  Screen::WriteString(" Bisher : ");
  Screen::GotoXY(1, 4);
  Screen::WriteString(" Anzahl der zu lernenden Muster : ");
  Screen::WriteInt(static_cast<int16_t>(patterns), 1);
  Screen::GotoXY(1, 5);
  Screen::WriteString(" Bisher : ");
  Screen::GotoXY(1, 7);
  Screen::WriteString(" Durchschnittlicher Fehler : ");
  RunNumbers numbers;
  Runs::LearnHooks hooks;
  hooks.context = &numbers;
  hooks.passStarts = ShowPass;
  hooks.patternStarts = ShowPatternCount;
  hooks.passEnds = ShowAverage;
  Runs::LearnPasses(LearnFrom, LearnTo, LearnRepetitions, LearnFactor, hooks);
  CfgSaved = false;
  Dialogs::WaitForKey();
  Screen::LeaveWindow(remembered);
}

// ---- working run --------------------------------------------------------------

void WorkingRun() {
  const uint16_t remembered = Screen::EnterWindow(25, 3, 70, 6, "Arbeiten");
  Screen::GotoXY(1, 1);
  Runs::BoundWorkRange(WorkFrom, WorkTo);
  Screen::WriteString(" Anzahl der zu bearbeitenden Muster : ");
  Screen::WriteInt(static_cast<int16_t>(Runs::RangeSize(WorkFrom, WorkTo)), 1);
  Screen::GotoXY(1, 2);
  Screen::WriteString(" Davon bearbeitet : ");
  RunNumbers numbers;
  Runs::WorkPatterns(WorkFrom, WorkTo, ShowWorkedCount, &numbers);
  WrkSaved = false;
  Dialogs::WaitForKey();
  Screen::LeaveWindow(remembered);
}

// ---- saving, renaming, new files ------------------------------------------------

void SaveConfiguration(const char* baseName, bool& saved) {
  SaveFile(baseName, saved, CfgSaveFailed, " Konfigurationsdatei ", ".CFG wird gesichert ... ",
           ".CFG", " CFG-Datei wurde von aussen geaendert. Trotzdem sichern ?", CfgStamp,
           ConfigFile::WriteConfigFile);
}

void SaveWorkFile(const char* baseName, bool& saved) {
  SaveFile(baseName, saved, WrkSaveFailed, " Arbeitsdatei ", ".WRK wird gesichert ... ", ".WRK",
           " WRK-Datei wurde von aussen geaendert. Trotzdem sichern ?", WrkStamp,
           PatternStore::WriteWorkFile);
}

void AskSaveUnsaved() {
  if (!CfgSaved && Dialogs::AskYesNo(15, 3, "CFG-Datei nicht gesichert. Sichern ?", true)) {
    SaveConfiguration(BaseFileName, CfgSaved);
  }
  if (!WrkSaved && Dialogs::AskYesNo(15, 3, "WRK-Datei nicht gesichert. Sichern ?", true)) {
    SaveWorkFile(BaseFileName, WrkSaved);
  }
}

namespace {

// Renames both files of the base `oldText` to the base `newText`, under the
// locks of both bases (taken in the order of their names, so two programs
// renaming towards each other cannot hold one each), after looking whether
// the files are still what was loaded or last saved; a file someone else
// has changed, replaced, created or removed is renamed only when the user
// says so. Shows what went wrong; TRUE when both files carry the new name.
bool RenameBothFiles(const std::string& oldText, const std::string& newText) {
  const std::string oldCfg = PathOf(oldText, ".CFG"), oldWrk = PathOf(oldText, ".WRK");
  const std::string first = std::min(PathOf(oldText, ""), PathOf(newText, ""));
  const std::string second = std::max(PathOf(oldText, ""), PathOf(newText, ""));
  FileSys::Stamp expectedCfg = CfgStamp, expectedWrk = WrkStamp;
  for (;;) {
    // A configuration file that is missing, or one already under the new
    // name, fails as the rename would, before any lock: the lock of a base
    // without one is its folder's, which the other base may share.
    if (!FileSys::Exists(oldCfg) || FileSys::NameTaken(PathOf(newText, ".CFG"))) {
      Dialogs::ShowMessage(30, 5, "FEHLER beim CFG-Namen aendern");
      return false;
    }
    BaseLock::Holder firstLock, secondLock;
    if (BaseLock::Acquire(firstLock.lock, first, false) == BaseLock::Outcome::Busy ||
        BaseLock::Acquire(secondLock.lock, second, false) == BaseLock::Outcome::Busy) {
      BaseLock::Release(secondLock.lock);
      BaseLock::Release(firstLock.lock);
      if (!RetryWhileBusy(10, 5)) return false;
      continue;
    }
    const FileSys::Stamp nowCfg = FileSys::StampOf(oldCfg), nowWrk = FileSys::StampOf(oldWrk);
    const bool cfgChanged = !FileSys::SameStamp(nowCfg, expectedCfg);
    if (cfgChanged || !FileSys::SameStamp(nowWrk, expectedWrk)) {
      BaseLock::Release(secondLock.lock);
      BaseLock::Release(firstLock.lock);
      if (!Dialogs::AskYesNo(10, 6,
                             cfgChanged
                                 ? " CFG-Datei wurde von aussen geaendert. Trotzdem umbenennen ?"
                                 : " WRK-Datei wurde von aussen geaendert. Trotzdem umbenennen ?",
                             false))
        return false;
      // Rename what the user has just been asked about, and nothing that
      // comes after it. The remembered stamps stay: the files still differ
      // from what the program holds, so a save asks again.
      (cfgChanged ? expectedCfg : expectedWrk) = cfgChanged ? nowCfg : nowWrk;
      continue;
    }
    bool done = false;
    Dialogs::RenameWithExtension(oldText.c_str(), newText.c_str(), ".CFG", done);
    if (!done) {
      Dialogs::ShowMessage(30, 5, "FEHLER beim CFG-Namen aendern");
      return false;
    }
    Dialogs::RenameWithExtension(oldText.c_str(), newText.c_str(), ".WRK", done);
    if (!done) {
      // Both files keep one name: the configuration file goes back.
      bool back = false;
      Dialogs::RenameWithExtension(newText.c_str(), oldText.c_str(), ".CFG", back);
      Dialogs::ShowMessage(30, 5, "FEHLER beim WRK-Namen aendern");
      if (!back) Dialogs::ShowMessage(30, 5, "FEHLER beim Zurueckbenennen der CFG-Datei");
      return false;
    }
    return true;
  }
}

}  // namespace

void RenameFiles() {
  const uint16_t remembered = Screen::EnterWindow(
      1, 5, 80, 7, "DateiNamen aendern : Bitte geben Sie den neuen DateiNamen an !");
  Screen::GotoXY(1, 1);
  FileName newName;
  std::memcpy(newName, BaseFileName, sizeof newName);
  char key = 0;
  Dialogs::EditLine(newName, key);
  if (key != KeyEscape) {
    const std::string oldText = NameText(BaseFileName);
    std::string newText = NameText(newName);
    const BaseName::Verdict verdict = BaseName::Take(newText);
    if (verdict == BaseName::Verdict::Empty) {
      Dialogs::ShowMessage(30, 5, "Kein DateiName angegeben");
    } else if (verdict != BaseName::Verdict::Done) {
      Dialogs::ShowMessage(30, 5, FolderNameText);
    } else if (newText == oldText) {
      // The files already carry this name: nothing to rename.
    } else if (RenameBothFiles(oldText, newText)) {
      SetFileName(BaseFileName, newText);
    }
  }
  Screen::LeaveWindow(remembered);
}

void ChooseNewFile(bool& newFileChosen) {
  if (!Dialogs::AskYesNo(15, 4, "Neue Datei benutzen ?", false)) {
    newFileChosen = false;
    return;
  }
  newFileChosen = true;
  AskSaveUnsaved();
  bool lost = false;
  const std::string rescue = RescueFailedSaves(lost);
  if (!rescue.empty()) {
    Dialogs::ShowMessage(15, 5, ("Nicht Gesichertes gerettet als " + rescue).c_str());
  } else if (lost) {
    Dialogs::ShowMessage(15, 5, "Nicht Gesichertes konnte nicht gerettet werden");
  }
  // From here on the old files are no longer in memory: nothing to rescue
  // until the new ones are loaded.
  Rescue::Reset();
  PatternStore::ClearPatterns();
  const uint16_t remembered =
      Screen::EnterWindow(1, 4, 80, 6, "Bitte den Namen der neuen Datei eingeben");
  for (;;) {
    std::memset(BaseFileName, 0, sizeof BaseFileName);
    Screen::GotoXY(1, 1);
    char key = 0;
    Dialogs::EditLine(BaseFileName, key);
    std::string name = NameText(BaseFileName);
    const BaseName::Verdict verdict = BaseName::Take(name);
    if (verdict == BaseName::Verdict::Empty) name = DefaultBaseName;
    if (verdict == BaseName::Verdict::Done || verdict == BaseName::Verdict::Empty) {
      SetFileName(BaseFileName, name);
      break;
    }
    // A name that names only a folder: the user types another.
    Dialogs::ShowMessage(15, 5, FolderNameText);
    Screen::ClearWindow();
  }
  Screen::LeaveWindow(remembered);
}

// ---- tests ----------------------------------------------------------------------

void Reset() {
  std::memset(BaseFileName, 0, sizeof BaseFileName);
  LinkNotes.clear();
  CfgSaved = false;
  WrkSaved = false;
  NewFileChosen = false;
  QuitConfirmed = false;
  MainMenuChoice = 0;
  MainMenuWindow = 0;
  LearnFactor = 0;
  LearnRepetitions = 0;
  LearnFrom = 0;
  LearnTo = 0;
  WorkFrom = 0;
  WorkTo = 0;
  CfgSaveFailed = false;
  WrkSaveFailed = false;
  WorkLost = false;
  TriedTablePath.clear();
  TableProblem.clear();
  std::memset(MainMenuItems, 0, sizeof MainMenuItems);
  std::memset(ParameterItems, 0, sizeof ParameterItems);
  CfgStamp = {};
  WrkStamp = {};
  Rescue::Reset();
  NetConfigDialog::Reset();
  PatternEditor::Reset();
  PatternStore::Reset();
  NetEngine::Reset();
  NetGlobals::Reset();
  TransferTable::Reset();
  RandomGen::Reset();
  Dialogs::Reset();
  Menus::Reset();
  Screen::Reset();
  Console::Reset();
  FileSys::Reset();
}

}  // namespace Main
