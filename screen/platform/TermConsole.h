// TermConsole: the terminal back end of Console, on ncursesw.
//
// Shows the 80 x 25 buffer in the terminal (code page 437 as Unicode, the 16
// PC colours), turns the terminal's keys into DOS key codes, draws lazily,
// and restores the terminal on every way out. The only code that includes
// curses.
#pragma once

namespace TermConsole {

// FALSE, with a message on standard error, when standard input and output
// are a terminal the program cannot draw on: TERM unset or empty, of an
// unknown type, or of one without cursor addressing (TERM=dumb); else TRUE
// (redirected streams are left to Start). Only looks the type up.
bool TerminalUsable();

// Takes over the terminal and installs this back end into Console. Returns
// FALSE (with a message on standard error) when no terminal can be used.
// A termination signal that was ignored at the start (nohup) stays ignored;
// the others end the program at the next key wait with exit code
// 128 + signal, after Console::TerminationHook.
bool Start();

// Restores the terminal (idempotent); called on every way out.
void Stop();

}  // namespace TermConsole
