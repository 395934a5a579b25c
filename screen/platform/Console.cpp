// Console: the video buffer, the cursor and the dispatch to the installed
// back end.
#include "screen/platform/Console.h"

#include <cstdio>
#include <cstdlib>

#include "base/Fatal.h"

namespace Console {

Cell Video[Rows * Columns];
int CursorColumn = 1;
int CursorRow = 1;
void (*TerminationHook)(int signal) = nullptr;

namespace {

// The null back end: no device at all.
uint8_t NullReadByte() { return 0x1B; }
void NullBell() {}
void NullOutputDone() {}
[[noreturn]] void NullTerminate(int code, const char* message) {
  if (message != nullptr && message[0] != '\0') {
    std::fprintf(stderr, "%s\n", message);
  }
  std::exit(code);
}

constexpr Backend NullBackend = {NullReadByte, NullBell, NullOutputDone, NullTerminate};

Backend Current = NullBackend;

[[noreturn]] void FatalStop(int code, const char* message) { Terminate(code, message); }

}  // namespace

void SetBackend(const Backend& backend) {
  Current = backend;
  // Fatal stops of the lower layers end through the back end, which
  // restores its device before the message is shown.
  Fatal::SetHandler(FatalStop);
}

void PlaceCursor(int column, int row) {
  if (column >= 1 && column <= Columns && row >= 1 && row <= Rows) {
    CursorColumn = column;
    CursorRow = row;
  }
  Current.outputDone();
}

uint8_t ReadByte() { return Current.readByte(); }

void Bell() { Current.bell(); }

void Terminate(int code, const char* message) {
  Current.terminate(code, message != nullptr ? message : "");
  std::abort();  // a back end that returns from terminate is broken
}

void Reset() {
  for (Cell& cell : Video) {
    cell = Cell{0x00, 0x07};
  }
  CursorColumn = 1;
  CursorRow = 1;
  Current = NullBackend;
}

}  // namespace Console
