/*
 * Asks for the cell counts of a new network in a menu, builds the network and then asks for the
 * names of its input and output cells. ConfigureNetwork holds the counts in locals until they are
 * confirmed and pass the check, so leaving with Escape from another entry changes no network.
 * NewNetwork must run before EnterCellNames, which reads the counts from NetGlobals. Each step
 * draws in its own window and goes back to the one it came from.
 */
#include "editors/NetConfigDialog.h"

#include <cstring>

#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/NetSetup.h"
#include "screen/Dialogs.h"
#include "screen/Menus.h"
#include "screen/Screen.h"

namespace NetConfigDialog {
namespace {

bool Initialised = false;
MenuItem Items[4];

void FillItems() {
  const char* texts[4] = {"Eingabezellen", "Verborgene Zellen", "Ausgabezellen", "Okay"};
  for (int i = 0; i < 4; ++i) {
    // Zeroing first and copying one byte less than the length keeps every item terminated.
    std::memset(Items[i], 0, sizeof Items[i]);
    std::strncpy(Items[i], texts[i], MenuItemLength - 1);
  }
}

// Only displays messages and waits for a key; NewNetwork has already made the connections by then.
void ShowInitialisation() {
  const uint16_t remembered =
      Screen::EnterWindow(5, 10, 75, 14, "Verbindungen werden initialisiert");
  Screen::WriteString(" Bitte Warten ... ");
  Screen::WriteLn();
  Screen::WriteString("             Halbfertig ... ");
  Screen::WriteLn();
  Screen::WriteString("                        Fertig ! Bitte beliebige Taste druecken ");
  Dialogs::WaitForKey();
  Screen::LeaveWindow(remembered);
}

}  // namespace

void Init() {
  if (Initialised) return;
  Initialised = true;
  Dialogs::InitDialogs();
  FillItems();
}

void AskCellCount(uint16_t& count, const char* prompt) {
  const uint16_t length = static_cast<uint16_t>(std::strlen(prompt));
  // The window grows with its title: the 24 characters of "Anzahl der Eingabezellen" give columns
  // 30 to 63.
  const uint16_t remembered = Screen::EnterWindow(30, 5, 39 + length, 7, prompt);
  char key = 0;
  Dialogs::EditCardinal(count, key);
  Screen::LeaveWindow(remembered);
}

// Input names come first and output names follow directly; hidden cells get none. With 3 inputs
// and 2 outputs, names 1 to 3 are inputs and 4 to 5 outputs.
void EnterCellNames() {
  const uint16_t names = NetGlobals::InputCount + NetGlobals::OutputCount;
  for (uint16_t i = 1; i <= names && i <= MaxCells; ++i) {
    std::memset(NetGlobals::CellNames[i], 0, CellNameLength);
  }
  const uint16_t remembered = Screen::EnterWindow(1, 5, 40, 25, "Namen der Eingabezellen");
  const uint16_t inputWindow = Screen::CurrentWindow;
  Screen::OpenWindow(41, 5, 80, 25, "Namen der Ausgabezellen");
  const uint16_t outputWindow = Screen::CurrentWindow;
  char key = 0;
  Screen::UseWindow(inputWindow);
  for (uint16_t i = 1; i <= NetGlobals::InputCount && i <= MaxCells; ++i) {
    Dialogs::EditLine(NetGlobals::CellNames[i], key);
    Screen::WriteLn();
  }
  Screen::UseWindow(outputWindow);
  for (uint16_t i = NetGlobals::InputCount + 1; i <= names && i <= MaxCells; ++i) {
    Dialogs::EditLine(NetGlobals::CellNames[i], key);
    Screen::WriteLn();
  }
  // The output window is current here, so it is left first, back to the input window, and that one
  // then to the caller's.
  Screen::LeaveWindow(inputWindow);
  Screen::LeaveWindow(remembered);
}

void ConfigureNetwork() {
  Init();
  const uint16_t remembered = Screen::EnterWindow(1, 3, 25, 8, "Netzwerk-Konfiguration");
  uint16_t inputs = 1, hidden = 1, outputs = 1;
  uint16_t selected = 1;
  char key = 0;
  for (;;) {
    Menus::RunMenu(2, 1, 20, 1, 4, Items, "EVAO", true, true, selected, key);
    switch (selected) {
      case 1:
        AskCellCount(inputs, "Anzahl der Eingabezellen");
        break;
      case 2:
        AskCellCount(hidden, "Anzahl der verborgenen Zellen");
        break;
      case 3:
        AskCellCount(outputs, "Anzahl der Ausgabezellen");
        break;
      case 4:
        // The loop ends on entry 4, so a "no" moves the selection to 3 to keep the menu open.
        if (!Dialogs::AskYesNo(20, 5, " Werte Okay ?", true)) selected = 3;
        break;
      default:
        break;
    }
    // Checked after every choice, so too large a sum is reported at once, but the entered counts
    // stay for correction.
    const NetGlobals::CountCheck check = NetGlobals::CheckCounts(inputs, hidden, outputs);
    if (check == NetGlobals::CountCheck::TooManyCells) {
      if (key != KeyEscape) Dialogs::ShowMessage(3, 3, "Mehr Zellen als zulaessig. ");
      if (selected == 4) selected = 3;
    } else if (selected == 4 && check == NetGlobals::CountCheck::NoInputOrOutput) {
      // Learning and working need an input and an output cell.
      Dialogs::ShowMessage(3, 3, "Mindestens je eine Eingabe- und Ausgabezelle ! ");
      // Returns to the entry that needs correcting: 0 inputs selects 1, otherwise the outputs are
      // 0 and 3 is selected.
      selected = inputs == 0 ? 1 : 3;
    }
    if (selected == 4 || key == KeyEscape) break;
  }
  if (selected == 4) {
    // The counts, the connections and the first weights, then the names.
    NetSetup::NewNetwork(inputs, hidden, outputs, 0, NetSetup::FirstWeights{});
    EnterCellNames();
    ShowInitialisation();
  }
  Screen::LeaveWindow(remembered);
}

// Clearing the flag makes the next Init fill the emptied items again.
void Reset() {
  Initialised = false;
  std::memset(Items, 0, sizeof Items);
}

}  // namespace NetConfigDialog
