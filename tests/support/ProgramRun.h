// The full-screen program run in-process, as the whole-program tests run it.
#pragma once

#include <string>
#include <vector>

#include "app/Main.h"
#include "screen/platform/TestConsole.h"

namespace ProgramRun {

// Runs "kelvaron ARGS" (Main::RunProgram) on the console back end installed
// now until it ends: its exit code, or -1 when it waited for a key after the
// keys ran out; `message` (when given) gets the message it ended with. -2
// when RunProgram returned, which it never should.
inline int Run(const std::vector<std::string>& args, std::string* message = nullptr) {
  std::vector<std::string> all = {"kelvaron"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  try {
    Main::RunProgram(static_cast<int>(all.size()), argv.data());
  } catch (const TestConsole::Ended& e) {
    if (message != nullptr) *message = e.message;
    return e.code;
  }
  return -2;
}

}  // namespace ProgramRun
