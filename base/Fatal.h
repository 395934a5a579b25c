// Fatal: the stop of the program on a programming error that cannot be
// recovered from (a lookup in a table that was never loaded).
//
// Lower layers stop through Stop without knowing the terminal; the console
// installs a handler that restores the terminal before the message is shown.
#pragma once

namespace Fatal {

// Ends the program with exit code `code`, showing `message`. Must not return.
using Handler = void (*)(int code, const char* message);

// Installs `handler`; nullptr installs the default, which writes the message
// (when not empty) and a line end to standard error and exits with the code.
void SetHandler(Handler handler);

// Ends the program through the installed handler with `code` and `message`.
// Never returns (a handler that returns ends the program with abort).
[[noreturn]] void Stop(int code, const char* message);

}  // namespace Fatal
