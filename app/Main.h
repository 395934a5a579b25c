// Main: the program's spine. Start-up, the main menu loop and the end; the
// learning parameters and their form; the learning and working runs; saving,
// renaming and switching files.
//
// The steps of the runs that do not touch the screen live in Runs, shared
// with the command-line companion; LearningRun and WorkingRun show their
// counters through its hooks.
#pragma once

#include <cstdint>

#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "network/FixedPoint.h"

namespace Main {

// ---- program state -------------------------------------------------------
extern FileName BaseFileName;
extern bool CfgSaved;
extern bool WrkSaved;
extern bool NewFileChosen;
extern bool QuitConfirmed;
extern uint16_t MainMenuChoice;
extern uint16_t MainMenuWindow;

// ---- learning parameters (in memory only) --------------------------------
extern Fixed LearnFactor;
extern uint16_t LearnRepetitions;
extern uint16_t LearnFrom;
extern uint16_t LearnTo;
extern uint16_t WorkFrom;
extern uint16_t WorkTo;

// Runs the whole program on the installed Console back end: arguments as
// given to main() (argv[0] is the program). Ends through Console::Terminate
// with the exit code; never returns normally.
[[noreturn]] void RunProgram(int argc, char** argv);

// The base name taken from a command tail: leading blanks skipped; a name in
// double quotes or apostrophes runs to the matching quote; otherwise to the
// next blank or "/". At most 80 characters; empty when there is none.
void TakeBaseName(const char* commandTail, FileName& baseName);

// Writes the internal-error report for `code` (1..4) and ends the program
// with that exit code.
[[noreturn]] void FatalError(int code);

// ---- screens of the main menu ---------------------------------------------
void LoadOrCreateFiles();
void ParameterForm();
void LearningRun();
void WorkingRun();
void SaveConfiguration(const char* baseName, bool& saved);
void SaveWorkFile(const char* baseName, bool& saved);
void AskSaveUnsaved();
void RenameFiles();
void ChooseNewFile(bool& newFileChosen);

// Back to the state before the program started (tests); resets the modules
// below as well.
void Reset();

}  // namespace Main
