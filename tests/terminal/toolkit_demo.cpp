// toolkit_demo: the text-screen toolkit on the real terminal, for the tmux
// tests.
//
//   toolkit_demo [demo]         a framed window, a menu and a yes/no box
//   toolkit_demo keys LOG       shows and logs the code of every key; q ends
//   toolkit_demo hook FILE      the demo; the termination hook writes FILE,
//                               the process id is written to FILE.pid
//   toolkit_demo fatal          a key ends the program as a fatal error (3)
//   toolkit_demo crash          a key crashes the program (SIGSEGV)
//   toolkit_demo bench [null]   times 2 000 000 number outputs (on the
//                               terminal, or without any back end)
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "screen/Dialogs.h"
#include "screen/Menus.h"
#include "screen/Screen.h"
#include "screen/platform/Console.h"
#include "screen/platform/TermConsole.h"

namespace {

std::string HookFile;

void WriteHookFile(int signal) { std::ofstream(HookFile) << "Signal " << signal << "\n"; }

void ShowFrame() {
  Screen::GotoXY(1, 1);
  Screen::WriteString("Hintergrund der Werkzeug-Probe");
  Screen::OpenWindow(5, 3, 50, 12, " Kelvaron-Werkzeuge ");
  Screen::GotoXY(2, 1);
  Screen::WriteString("Fenster mit Rahmen und Titel");
  Screen::GotoXY(2, 2);
  Screen::WriteString(
      "Gr\x81\xE1"
      "e: \x84\x94\x81 \xE1 \x8E\x99\x9A");  // Grüße: äöü ß ÄÖÜ
}

int Demo() {
  ShowFrame();
  static const MenuItem items[3] = {"Laden", "Sichern", "Beenden"};
  uint16_t selected = 2;
  for (;;) {
    char key = 0;
    Menus::RunMenu(2, 4, 14, 3, 3, items, "LSB", true, false, selected, key);
    Screen::GotoXY(2, 6);
    Screen::WriteString("Gewaehlt: ");
    Screen::WriteCard(selected, 1);
    if (Dialogs::AskYesNo(15, 14, "Wirklich beenden ?", true)) {
      break;
    }
  }
  Screen::SelectWindow(0);
  Screen::ClearWindow();
  return 0;
}

int Keys(const char* logPath) {
  Screen::OpenWindow(1, 1, 80, 25, " Tastencodes ");
  std::FILE* log = std::fopen(logPath, "w");
  if (log == nullptr) {
    Console::Terminate(1, "Protokolldatei nicht anlegbar");
  }
  for (;;) {
    const char key = Screen::ReadKey();
    if (key == 'q') break;
    const uint8_t b = static_cast<uint8_t>(key);
    static const char hex[] = "0123456789ABCDEF";
    Screen::Write(hex[b >> 4]);
    Screen::Write(hex[b & 15]);
    Screen::Write(' ');
    std::fprintf(log, "%02X ", b);
    std::fflush(log);
  }
  std::fclose(log);
  return 0;
}

int Bench(bool onTerminal) {
  if (onTerminal) {
    Screen::OpenWindow(10, 5, 40, 9, " Zaehlen ");
  }
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (uint32_t i = 0; i < 2000000; ++i) {
    Screen::GotoXY(2, 2);
    Screen::WriteCard(static_cast<uint16_t>(i), 6);
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  const long ms = (t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000;
  char message[80];
  std::snprintf(message, sizeof message, "2000000 Zahlen in %ld ms", ms);
  Console::Terminate(0, message);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "demo";
  if (mode == "bench" && argc > 2 && std::strcmp(argv[2], "null") == 0) {
    Dialogs::InitDialogs();
    return Bench(false);
  }
  if (!TermConsole::Start()) {
    return 1;
  }
  Dialogs::InitDialogs();
  if (mode == "keys" && argc > 2) {
    return Keys(argv[2]);
  }
  if (mode == "hook" && argc > 2) {
    HookFile = argv[2];
    std::ofstream(HookFile + ".pid") << getpid() << "\n";
    Console::TerminationHook = WriteHookFile;
    return Demo();
  }
  if (mode == "fatal" || mode == "crash") {
    ShowFrame();
    Dialogs::WaitForKey();
    if (mode == "fatal") {
      Console::Terminate(3, " ----- INTERNER FEHLER : kritischer Fehler");
    }
    std::raise(SIGSEGV);
    return 0;
  }
  if (mode == "bench") {
    return Bench(true);
  }
  return Demo();
}
