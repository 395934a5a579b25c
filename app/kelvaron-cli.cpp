// kelvaron-cli: the command-line companion of kelvaron.
#include <signal.h>
#include <unistd.h>

#include "app/Cli.h"
#include "base/StandardFiles.h"
#include "files/FileSys.h"

namespace {

// SIGHUP, SIGINT, SIGQUIT, SIGTERM and SIGPIPE (standard output or error a
// pipe whose reader went away) end the program as they would by default
// (exit code 128 + the signal), but not before the temporary file of a save
// in progress is removed; the file being saved keeps its old content.
// Once a run has begun to replace its files, they wait until the program
// ends with the exit code of what it did (FileSys::HoldTermination).
extern "C" void EndOnSignal(int signal) {
  FileSys::RemovePendingTemp();
  _exit(128 + signal);
}

void EndCleanlyOnSignals() {
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) {
    struct sigaction old {};
    // A signal the caller ignores (nohup) stays ignored.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = EndOnSignal;
    sigemptyset(&act.sa_mask);
    sigaction(s, &act, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  StandardFiles::FillClosed();
  EndCleanlyOnSignals();
  return Cli::Run(argc, argv);
}
