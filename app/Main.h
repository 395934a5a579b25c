// Main: the program's spine. Start-up, the main menu loop and the end; the
// learning parameters and their form; the learning and working runs; saving,
// renaming and switching files.
//
// The steps of the runs that do not touch the screen live in Runs, shared
// with the command-line companion; LearningRun and WorkingRun show their
// counters through its hooks.
#pragma once

#include <cstdint>
#include <string>

#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "network/FixedPoint.h"

namespace Main {

// Exit codes of the program besides 0 and FatalError's 1 to 4.
constexpr int ExitUsage = 64;       // wrong usage: an unknown option, a name it cannot hold
constexpr int ExitNoTerminal = 69;  // no terminal it can draw on
// A write that failed: the help or the version could not be written, or
// unsaved work could be neither saved nor rescued when the program left it.
constexpr int ExitWriteFailed = 74;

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
// next blank. A "/" belongs to the name (it may be a path). At most 80
// characters; empty when there is none.
void TakeBaseName(const char* commandTail, FileName& baseName);

// The base name given by the program's arguments (argv[0] is the program;
// options already taken off), in code page 437 as the program holds it: the
// name taken from the arguments as TakeBaseName does, then by the rule of
// BaseName (read as UTF-8, a trailing ".CFG" or ".WRK" in any case dropped,
// cut to 80 characters); "KelvaSTD" when there is none. FALSE (baseName
// empty, `refusal` set to what the program says) when the name holds a
// character code page 437 lacks, is no valid UTF-8, or names only a folder.
bool BaseNameFromArguments(int argc, char** argv, FileName& baseName,
                           std::string* refusal = nullptr);
// What the program says when BaseNameFromArguments refuses a name for a
// character it lacks.
extern const char* const BadBaseNameMessage;

// Writes the report for `code` (1..4) and ends the program with that exit
// code: " ----- INTERNER FEHLER : kritischer Fehler" without a problem, else
// " ----- FEHLER : " and the problem, which the user can mend (a table that
// cannot be read, a file that is there but cannot be read). With code 2,
// standard error also names the path of the table and how KELVADIR is set.
[[noreturn]] void FatalError(int code, const std::string& problem = "");

// ---- screens of the main menu ---------------------------------------------
void LoadOrCreateFiles();
void ParameterForm();
void LearningRun();
void WorkingRun();
// Save BASE.CFG / BASE.WRK when `saved` is FALSE; `saved` tells afterwards
// whether the file was written. Each attempt holds the base's lock
// (BaseLock) and first compares the file with what it held when it was
// loaded or last saved here: when someone else has changed, replaced,
// created or removed it, the user is asked " CFG-Datei wurde von aussen
// geaendert. Trotzdem sichern ?" (or the WRK question), and "Nein" leaves
// it as it is and the state unsaved.
void SaveConfiguration(const char* baseName, bool& saved);
void SaveWorkFile(const char* baseName, bool& saved);
void AskSaveUnsaved();
void RenameFiles();
void ChooseNewFile(bool& newFileChosen);

// Back to the state before the program started (tests); resets the modules
// below as well.
void Reset();

}  // namespace Main
