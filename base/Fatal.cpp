/*
 * Keeps one handler for the whole process and runs it on a fatal error, with abort behind it so
 * that Stop cannot return to its caller.
 */
#include "base/Fatal.h"

#include <cstdio>
#include <cstdlib>

namespace Fatal {
namespace {

[[noreturn]] void DefaultHandler(int code, const char* message) {
  if (message != nullptr && message[0] != '\0') std::fprintf(stderr, "%s\n", message);
  std::exit(code);
}

Handler Installed = DefaultHandler;

}  // namespace

void SetHandler(Handler handler) { Installed = handler != nullptr ? handler : DefaultHandler; }

void Stop(int code, const char* message) {
  Installed(code, message != nullptr ? message : "");
  std::abort();
}

}  // namespace Fatal
