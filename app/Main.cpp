#include "app/Main.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "app/Rescue.h"
#include "app/Runs.h"
#include "base/Hundredths.h"
#include "editors/NetConfigDialog.h"
#include "editors/PatternEditor.h"
#include "files/ConfigFile.h"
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

namespace {

const char* const DefaultBaseName = "KelvaSTD";

MenuItem MainMenuItems[8];
MenuItem ParameterItems[6];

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

void WriteTitleLine() {
  std::string title = " Kelvaron 1.0  -  Entwicklungsumgebung fuer neuronale Netze";
  title.resize(76, ' ');
  Screen::WriteString(title.c_str());
}

// Reads "STANDARD.FKT" from the folder named by KELVADIR (prefix unchanged);
// without it the program cannot go on.
void LoadTable() {
  if (!Runs::LoadTable(Runs::TablePath())) FatalError(2);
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

// One save with the retry question; TRUE when the file was really written.
// `writer` replaces the file's contents and reports a FileResult.
bool WriteWithRetry(const std::string& baseName, const char* ext,
                    void (*writer)(FileSys::File&, FileResult&)) {
  FileSys::File f;
  bool written = false;
  for (;;) {
    if (!FileSys::IsOpen(f)) Dialogs::OpenWithExtension(f, baseName.c_str(), ext, true);
    FileResult result = FileShortWrite;
    if (FileSys::IsOpen(f)) writer(f, result);
    if (result == FileDone) {
      // The file is in place only when closing succeeded.
      if (FileSys::Close(f)) {
        written = true;
        break;
      }
    }
    Dialogs::ShowMessage(10, 3, "Fehler beim Speichern der Datei.");
    if (!Dialogs::AskYesNo(10, 4, "Noch einmal versuchen ?", true)) break;
  }
  if (FileSys::IsOpen(f)) FileSys::Close(f);  // drops an incomplete save
  return written;
}

void SaveFile(const char* baseName, bool& saved, const char* firstText, const char* afterName,
              const char* ext, void (*writer)(FileSys::File&, FileResult&)) {
  if (saved) return;
  const uint16_t remembered = Screen::CurrentWindow;
  Screen::OpenWindow(10, 3, 70, 6, "Abspeichern");
  const std::string name = NameText(baseName);
  Screen::WriteString(firstText);
  Screen::WriteString(name.c_str());
  Screen::WriteString(afterName);
  const bool written = WriteWithRetry(name, ext, writer);
  Screen::WriteLn();
  if (written) {
    Screen::WriteString(" Fertig ! Bitte Taste druecken !");
  } else {
    Screen::WriteString(" Nicht gesichert ! Bitte Taste druecken !");
  }
  Dialogs::WaitForKey();
  Screen::CloseWindow();
  Screen::SelectWindow(remembered);
  saved = written;
}

void EditNumberParameter(uint16_t x, uint16_t y, uint16_t& parameter, const char* label) {
  const uint16_t remembered = Screen::CurrentWindow;
  const uint16_t length = static_cast<uint16_t>(std::strlen(label));
  Screen::OpenWindow(x, y, x + length + 2, y + 2, label);
  Screen::GotoXY(1, 1);
  char key = 0;
  Dialogs::EditCardinal(parameter, key);
  Screen::CloseWindow();
  Screen::SelectWindow(remembered);
}

void EditLearnFactor(uint16_t x, uint16_t y) {
  const uint16_t remembered = Screen::CurrentWindow;
  Screen::OpenWindow(x, y, x + 14, y + 2, "Lernfaktor");
  // The number that converts back to the same factor when kept (n / 100
  // itself may lie below it).
  Real r = Hundredths::ToReal(LearnFactor);
  Screen::GotoXY(1, 1);
  Dialogs::EditFixedReal(r);
  LearnFactor = FixedPoint::RealToFixed(r);
  Screen::CloseWindow();
  Screen::SelectWindow(remembered);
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
  std::memset(baseName, 0, sizeof baseName);
  if (!commandTail) return;
  const char* p = commandTail;
  while (*p == ' ') ++p;
  std::string name;
  if (*p == '"' || *p == '\'') {
    const char quote = *p++;
    while (*p && *p != quote) name += *p++;
  } else {
    while (*p && *p != ' ' && *p != '/') name += *p++;
  }
  SetFileName(baseName, name);
}

void FatalError(int code) {
  const char* text = code == 2 ? "STANDARD.FKT nicht gefunden. " : "kritischer Fehler";
  Screen::WriteString(" ----- INTERNER FEHLER : ");
  Screen::WriteString(text);
  Screen::WriteLn();
  Screen::WriteString(" ==============> Programmabbruch. ");
  Screen::WriteLn();
  const std::string message =
      std::string(" ----- INTERNER FEHLER : ") + text + "\n ==============> Programmabbruch. ";
  Console::Terminate(code, message.c_str());
}

void LoadOrCreateFiles() {
  const std::string base = NameText(BaseFileName);
  // Configuration.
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
  if (Dialogs::FileExists(base.c_str(), ".WRK")) {
    FileSys::File f;
    Dialogs::OpenWithExtension(f, base.c_str(), ".WRK", false);
    FileResult result = FileShortRead;
    if (FileSys::IsOpen(f)) PatternStore::ReadWorkFile(f, result);
    FileSys::Close(f);
    if (result != FileDone) FatalError(4);
    WrkSaved = true;
    // The editor and the runs need a pattern to stand on: a file without
    // patterns gets one blank pattern, as a new work file does.
    if (PatternStore::PatternCount == 0) {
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
  const std::string tail = CommandTail(argc, argv);
  TakeBaseName(tail.c_str(), BaseFileName);
  if (BaseFileName[0] == '\0') SetFileName(BaseFileName, DefaultBaseName);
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
  Screen::SelectWindow(0);
  Screen::ClearWindow();
  Console::Terminate(0, "");
}

// ---- parameters -------------------------------------------------------------

void ParameterForm() {
  const uint16_t remembered = Screen::CurrentWindow;
  Screen::OpenWindow(4, 3, 29, 10, "Parameter");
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
  Screen::CloseWindow();
  Screen::SelectWindow(remembered);
}

// ---- learning run -------------------------------------------------------------

namespace {

// The counters of the "Lernen" window.
void ShowPass(void*, uint16_t pass) {
  Screen::GotoXY(23, 2);
  Screen::WriteCard(pass, 1);
}

void ShowPatternCount(void*, uint16_t count) {
  Screen::GotoXY(36, 5);
  Screen::WriteInt(static_cast<int16_t>(count), 1);
}

void ShowAverage(void*, uint16_t, Fixed average) {
  Screen::GotoXY(34, 7);
  Screen::WriteReal(std::fabs(FixedPoint::FixedToReal(average)), 1, 2);
}

// The counter of the "Arbeiten" window.
void ShowWorkedCount(void*, uint16_t count) {
  Screen::GotoXY(22, 2);
  Screen::WriteInt(static_cast<int16_t>(count), 1);
}

}  // namespace

void LearningRun() {
  const uint16_t remembered = Screen::CurrentWindow;
  Runs::BoundLearnRange(LearnFrom, LearnTo);
  const uint16_t patterns = Runs::RangeSize(LearnFrom, LearnTo);
  Screen::OpenWindow(20, 3, 70, 11, "Lernen");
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
  Runs::LearnHooks hooks;
  hooks.passStarts = ShowPass;
  hooks.patternStarts = ShowPatternCount;
  hooks.passEnds = ShowAverage;
  Runs::LearnPasses(LearnFrom, LearnTo, LearnRepetitions, LearnFactor, hooks);
  CfgSaved = false;
  Dialogs::WaitForKey();
  Screen::CloseWindow();
  Screen::SelectWindow(remembered);
}

// ---- working run --------------------------------------------------------------

void WorkingRun() {
  const uint16_t remembered = Screen::CurrentWindow;
  Screen::OpenWindow(25, 3, 70, 6, "Arbeiten");
  Screen::GotoXY(1, 1);
  Runs::BoundWorkRange(WorkFrom, WorkTo);
  Screen::WriteString(" Anzahl der zu bearbeitenden Muster : ");
  Screen::WriteInt(static_cast<int16_t>(Runs::RangeSize(WorkFrom, WorkTo)), 1);
  Screen::GotoXY(1, 2);
  Screen::WriteString(" Davon bearbeitet : ");
  Runs::WorkPatterns(WorkFrom, WorkTo, ShowWorkedCount, nullptr);
  WrkSaved = false;
  Dialogs::WaitForKey();
  Screen::CloseWindow();
  Screen::SelectWindow(remembered);
}

// ---- saving, renaming, new files ------------------------------------------------

void SaveConfiguration(const char* baseName, bool& saved) {
  SaveFile(baseName, saved, " Konfigurationsdatei ", ".CFG wird gesichert ... ", ".CFG",
           ConfigFile::WriteConfigFile);
}

void SaveWorkFile(const char* baseName, bool& saved) {
  SaveFile(baseName, saved, " Arbeitsdatei ", ".WRK wird gesichert ... ", ".WRK",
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

void RenameFiles() {
  const uint16_t remembered = Screen::CurrentWindow;
  Screen::OpenWindow(1, 5, 80, 7, "DateiNamen aendern : Bitte geben Sie den neuen DateiNamen an !");
  Screen::GotoXY(1, 1);
  FileName newName;
  std::memcpy(newName, BaseFileName, sizeof newName);
  char key = 0;
  Dialogs::EditLine(newName, key);
  if (key != KeyEscape) {
    const std::string oldText = NameText(BaseFileName);
    const std::string newText = NameText(newName);
    bool done = false;
    if (newText.empty()) {
      Dialogs::ShowMessage(30, 5, "Kein DateiName angegeben");
    } else {
      Dialogs::RenameWithExtension(oldText.c_str(), newText.c_str(), ".CFG", done);
      if (!done) {
        Dialogs::ShowMessage(30, 5, "FEHLER beim CFG-Namen aendern");
      } else {
        Dialogs::RenameWithExtension(oldText.c_str(), newText.c_str(), ".WRK", done);
        if (!done) {
          // Both files keep one name: the configuration file goes back.
          bool back = false;
          Dialogs::RenameWithExtension(newText.c_str(), oldText.c_str(), ".CFG", back);
          Dialogs::ShowMessage(30, 5, "FEHLER beim WRK-Namen aendern");
          if (!back) Dialogs::ShowMessage(30, 5, "FEHLER beim Zurueckbenennen der CFG-Datei");
        } else {
          SetFileName(BaseFileName, newText);
        }
      }
    }
  }
  Screen::CloseWindow();
  Screen::SelectWindow(remembered);
}

void ChooseNewFile(bool& newFileChosen) {
  if (!Dialogs::AskYesNo(15, 4, "Neue Datei benutzen ?", false)) {
    newFileChosen = false;
    return;
  }
  newFileChosen = true;
  AskSaveUnsaved();
  // From here on the old files are no longer in memory: nothing to rescue
  // until the new ones are loaded.
  Rescue::Reset();
  PatternStore::ClearPatterns();
  const uint16_t remembered = Screen::CurrentWindow;
  Screen::OpenWindow(1, 4, 80, 6, "Bitte den Namen der neuen Datei eingeben");
  std::memset(BaseFileName, 0, sizeof BaseFileName);
  char key = 0;
  Dialogs::EditLine(BaseFileName, key);
  if (BaseFileName[0] == '\0') SetFileName(BaseFileName, DefaultBaseName);
  Screen::CloseWindow();
  Screen::SelectWindow(remembered);
}

// ---- tests ----------------------------------------------------------------------

void Reset() {
  std::memset(BaseFileName, 0, sizeof BaseFileName);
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
  std::memset(MainMenuItems, 0, sizeof MainMenuItems);
  std::memset(ParameterItems, 0, sizeof ParameterItems);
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
