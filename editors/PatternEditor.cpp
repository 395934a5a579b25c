/*
 * Runs the pattern editor as a menu loop over four windows: menu, comment, input values and output
 * values. EditPatterns opens them, keeps the number of the pattern on display and has ShowPattern
 * redraw it; with edit, ShowPattern hands a reference into the store to EditLoop, so a typed value
 * or comment changes the stored pattern directly. Both value lists share one numbering, inputs
 * first and outputs behind them, and Top and Position hold such numbers, not screen rows.
 * OpenPatternWindows must run while the menu window is current, because it records that window as
 * MenuWindow.
 */
#include "editors/PatternEditor.h"

#include <cstring>
#include <string>

#include "files/PatternStore.h"
#include "network/NetGlobals.h"
#include "screen/Dialogs.h"
#include "screen/Menus.h"
#include "screen/Screen.h"
#include "screen/platform/Console.h"

namespace PatternEditor {
namespace {

// Rows of a list visible at once; EditLoop scrolls when the position would leave them.
constexpr uint16_t ListRows = 15;

bool Initialised = false;
// The order must match the cases 1 to 7 in EditPatterns and the letters passed to RunMenu.
MenuItem Items[7];
uint16_t MenuChoice = 1;

uint16_t Current = 1;
uint16_t MenuWindow = 0;
uint16_t CommentWindow = 0;
uint16_t InputWindow = 0;
uint16_t OutputWindow = 0;
// Tells ShowPattern whether the three pattern windows still have to be opened.
bool WindowsOpen = false;

// The two value lists: input values 1..InputCount, output values
// InputCount+1 .. InputCount+OutputCount.
enum List { InputList = 0, OutputList = 1 };
List Active = InputList;
// The value in the first visible row of each list. EditLoop keeps Top <= Position <= Top +
// ListRows - 1.
uint16_t Top[2] = {1, 1};
uint16_t Position[2] = {1, 1};

void FillItems() {
  const char* texts[7] = {"Editieren", "Naechstes Muster", "Vorhergeh. Muster",
                          "Loeschen",  "Muster einfuegen", "Uebersicht",
                          "Beenden"};
  for (int i = 0; i < 7; ++i) {
    // Cleared first, because strncpy adds no terminating zero to a text it cuts at MenuItemLength
    // - 1 characters.
    std::memset(Items[i], 0, sizeof Items[i]);
    std::strncpy(Items[i], texts[i], MenuItemLength - 1);
  }
}

uint16_t FirstNumber(List list) {
  return list == InputList ? 1 : static_cast<uint16_t>(NetGlobals::InputCount + 1);
}

// The cap at MaxCells bounds the index into the values and cell names. An empty list ends one
// before its FirstNumber, so loops and range checks find nothing in it: with 2 inputs and 0
// outputs, the output list runs from 3 to 2.
uint16_t LastNumber(List list) {
  uint16_t last = list == InputList
                      ? NetGlobals::InputCount
                      : static_cast<uint16_t>(NetGlobals::InputCount + NetGlobals::OutputCount);
  return last > MaxCells ? MaxCells : last;
}

uint16_t ListWindow(List list) { return list == InputList ? InputWindow : OutputWindow; }

void OpenPatternWindows() {
  MenuWindow = Screen::CurrentWindow;
  std::string title = "Index=Kommentar";
  title.append(61, '=');
  Screen::OpenWindow(1, 6, 80, 8, title.c_str());
  CommentWindow = Screen::CurrentWindow;
  Screen::OpenWindow(1, 9, 40, 25, "Eingabe");
  InputWindow = Screen::CurrentWindow;
  Screen::OpenWindow(41, 9, 80, 25, "Ausgabe");
  OutputWindow = Screen::CurrentWindow;
  // ShowPattern does not reset these, so stepping to another pattern keeps the scrolled rows in
  // view.
  Top[InputList] = 1;
  Top[OutputList] = static_cast<uint16_t>(NetGlobals::InputCount + 1);
  WindowsOpen = true;
}

// Value k and its cell name in a row of the list window, which is current;
// what does not fit is cut at the window's edge.
void DrawRow(uint16_t k, uint16_t row, const PatternRecord& pattern) {
  Screen::GotoXY(1, row);
  // A shorter value or name would otherwise leave the end of the old row standing.
  Screen::ClearToEndOfLine();
  Screen::SetCutAtEdge(true);
  Screen::WriteReal(pattern.values[k], 1, 2);
  Screen::WriteString("  ");
  Screen::WriteString(NetGlobals::CellNames[k], CellNameLength);
  Screen::SetCutAtEdge(false);
}

// Draws a list into its window, which is current.
void DrawList(List list, const PatternRecord& pattern) {
  Screen::ClearWindow();
  uint16_t row = 1;
  for (uint16_t k = Top[list]; k <= LastNumber(list) && row <= ListRows; ++k, ++row) {
    DrawRow(k, row, pattern);
  }
}

void CursorToPosition() {
  // Top 5 and Position 7 give row 3.
  Screen::GotoXY(1, static_cast<uint16_t>(Position[Active] - Top[Active] + 1));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Keys that end an edit field and then also act on the list; a field ended by another key just
// returns to the loop.
bool IsHandedOn(char key) {
  return key == KeyRight || key == KeyUp || key == KeyEnter || key == KeyLeft || key == KeyDown ||
         key == KeyEscape;
}

// Handles one key per turn. A key that ended an edit field is kept in handed and taken on the next
// turn as if freshly typed, so Down stores a value and moves on, and Escape in a field also ends
// the loop.
void EditLoop(PatternRecord& pattern) {
  Screen::UseWindow(ListWindow(Active));
  CursorToPosition();
  bool pending = false;
  char handed = 0;
  for (;;) {
    char key = pending ? handed : Screen::ReadKey();
    // Asked only for a fresh key: for a handed key the answer would concern whatever the edit
    // field read last.
    if (!pending && Screen::LastKeyIsScanCode()) {
      continue;  // function keys, Del, Alt combinations: no meaning here
    }
    pending = false;
    if (key == KeyEscape) break;
    char back = 0;
    bool hasBack = false;
    // With two lists, both arrows mean the other one; each list keeps its own Position.
    if (key == KeyRight || key == KeyLeft) {
      Active = Active == InputList ? OutputList : InputList;
      Screen::UseWindow(ListWindow(Active));
      CursorToPosition();
    } else if (key == KeyUp) {
      if (Position[Active] > Top[Active]) {
        --Position[Active];
      } else if (Top[Active] > FirstNumber(Active)) {
        // The position is on the first visible row, so the list scrolls by one and the cursor
        // stays on that row.
        --Top[Active];
        Position[Active] = Top[Active];
        DrawList(Active, pattern);
      }
      CursorToPosition();
    } else if (key == KeyDown || key == KeyEnter) {
      if (Position[Active] < LastNumber(Active)) {
        ++Position[Active];
        // With Top 1, moving from 15 to 16 passes the last visible row 1 + 15 - 1, so Top becomes
        // 2 and the list is redrawn.
        if (Position[Active] > Top[Active] + ListRows - 1) {
          ++Top[Active];
          DrawList(Active, pattern);
        }
      }
      CursorToPosition();
    } else if (key == 'C' || key == 'c') {
      // Remembered because the comment is edited in another window, while the next key acts on the
      // list again.
      const uint16_t listWindow = Screen::CurrentWindow;
      Screen::UseWindow(CommentWindow);
      Screen::GotoXY(8, 1);
      Screen::ClearToEndOfLine();
      Dialogs::EditLine(pattern.comment, back);
      Screen::UseWindow(listWindow);
      hasBack = true;
    } else {
      // A value of an empty list cannot be edited.
      if (Position[Active] >= FirstNumber(Active) && Position[Active] <= LastNumber(Active)) {
        // Passes the typed key in as the first key of the field and brings back the key that ended
        // it.
        back = key;
        Dialogs::EditFixedRealFrom(pattern.values[Position[Active]], back);
        // The row shows the stored value again (after Esc, or over a value
        // wider than the field).
        if (IsDigit(key)) {
          DrawRow(Position[Active], static_cast<uint16_t>(Position[Active] - Top[Active] + 1),
                  pattern);
        }
        CursorToPosition();
        hasBack = true;
      }
    }
    if (hasBack && IsHandedOn(back)) {
      handed = back;
      pending = true;
    }
  }
  Screen::UseWindow(MenuWindow);
}

void DeleteCurrent(bool& wrkSaved) {
  if (Dialogs::AskYesNo(10, 4, "Muster loeschen ?", false)) {
    PatternStore::DeletePattern(Current);
    // The editor always stands on a pattern: deleting the only one leaves
    // a blank pattern.
    if (PatternStore::PatternCount == 0) {
      PatternStore::InsertPattern(PatternStore::BlankPattern(), 1);
    }
  }
  if (Current > 1) {
    --Current;
  } else {
    Current = PatternStore::PatternCount;
  }
  ShowPattern(false, Current);
  wrkSaved = false;
}

void InsertDialog(bool& wrkSaved) {
  const uint16_t remembered = Screen::EnterWindow(10, 10, 60, 14, "Muster Einfuegen");
  Screen::GotoXY(1, 1);
  Screen::WriteString(" Bitte geben Sie die Nummer an, unter der das ");
  Screen::GotoXY(1, 2);
  Screen::WriteString(" Muster eingefuegt werden soll : ");
  // Starts at the current number, so confirming it unchanged puts the blank pattern at that place.
  uint16_t number = Current;
  char key = 0;
  Dialogs::EditCardinal(number, key);
  // Pattern numbers start at 1, so 0 inserts nothing, just as Escape does.
  if (key != KeyEscape && number != 0) {
    PatternStore::InsertPattern(PatternStore::BlankPattern(), number);
  }
  Screen::LeaveWindow(remembered);
  wrkSaved = false;
}

void Overview() {
  const uint16_t remembered = Screen::EnterWindow(1, 4, 80, 25, "Uebersicht. Weiter mit ESC");
  for (uint16_t k = 1; k <= PatternStore::PatternCount; ++k) {
    Screen::GotoXY(2, k);
    Screen::WriteCard(k, 1);
    Screen::GotoXY(10, k);
    Screen::SetCutAtEdge(true);
    Screen::WriteString(PatternStore::Pattern(k).comment, CommentLength);
    Screen::SetCutAtEdge(false);
  }
  Dialogs::WaitForEscape();
  Screen::LeaveWindow(remembered);
}

// Closes the three pattern windows; the menu window stays.
void ClosePatternWindows() {
  Screen::CloseWindow();  // output
  Screen::CloseWindow();  // input
  Screen::CloseWindow();  // comment
  // Makes the next ShowPattern open the windows again instead of drawing into closed ones.
  WindowsOpen = false;
}

}  // namespace

void Init() {
  if (Initialised) return;
  Initialised = true;
  Dialogs::InitDialogs();
  FillItems();
}

// Clamps the number to the stored patterns and draws nothing when there are none. Without edit it
// returns with the input window current; with edit, EditLoop switches back to the menu window.
void ShowPattern(bool edit, uint16_t number) {
  if (PatternStore::PatternCount == 0) return;
  if (number < 1) number = 1;
  if (number > PatternStore::PatternCount) number = PatternStore::PatternCount;
  if (!WindowsOpen) OpenPatternWindows();
  PatternRecord& pattern = PatternStore::Pattern(number);

  Screen::UseWindow(CommentWindow);
  Screen::GotoXY(1, 1);
  Screen::ClearToEndOfLine();  // from the first column: nothing of the last pattern stays
  Screen::GotoXY(2, 1);
  Screen::WriteCard(number, 3);
  Screen::GotoXY(8, 1);
  Screen::SetCutAtEdge(true);
  Screen::WriteString(pattern.comment, CommentLength);
  Screen::SetCutAtEdge(false);

  Screen::UseWindow(OutputWindow);
  DrawList(OutputList, pattern);
  Screen::UseWindow(InputWindow);
  DrawList(InputList, pattern);
  Active = InputList;

  // The cursor starts on the first visible row, which need not be the first value if the list was
  // scrolled before.
  Position[InputList] = Top[InputList];
  Position[OutputList] = Top[OutputList];
  if (!edit) return;
  EditLoop(pattern);
}

void EditPatterns(bool& wrkSaved) {
  Init();
  const uint16_t remembered = Screen::EnterWindow(1, 2, 80, 5, "EditorMenue");
  Current = 1;
  MenuChoice = 1;
  OpenPatternWindows();
  ShowPattern(false, Current);
  for (;;) {
    // Needed on each turn, since ShowPattern without edit leaves the input window current.
    Screen::SelectWindow(MenuWindow);
    char key = 0;
    Menus::RunMenu(1, 1, 20, 4, 7, Items, "ENVLMUB", true, false, MenuChoice, key);
    // Read anew on each turn, because deleting and inserting change it.
    const uint16_t count = PatternStore::PatternCount;
    switch (MenuChoice) {
      case 1:
        wrkSaved = false;
        ShowPattern(true, Current);
        break;
      case 2:
        wrkSaved = false;
        // Steps round in a ring: with 3 patterns, 3 is followed by 1, and the previous one of 1 is
        // 3.
        Current = Current < count ? static_cast<uint16_t>(Current + 1) : 1;
        ShowPattern(true, Current);
        break;
      case 3:
        wrkSaved = false;
        Current = Current > 1 ? static_cast<uint16_t>(Current - 1) : count;
        ShowPattern(true, Current);
        break;
      case 4:
        DeleteCurrent(wrkSaved);
        break;
      case 5:
        InsertDialog(wrkSaved);
        break;
      case 6:
        Overview();
        break;
      case 7:
        ClosePatternWindows();
        Screen::LeaveWindow(remembered);  // the menu window
        return;
      default: {
        const char* text = "Internal Error : unexpected menue selection";
        Dialogs::ShowMessage(1, 3, text);
        Console::Terminate(1, text);
      }
    }
  }
}

// Closes no window; it only forgets the handles.
void Reset() {
  Initialised = false;
  std::memset(Items, 0, sizeof Items);
  MenuChoice = 1;
  Current = 1;
  MenuWindow = CommentWindow = InputWindow = OutputWindow = 0;
  WindowsOpen = false;
  Active = InputList;
  Top[0] = Top[1] = 1;
  Position[0] = Position[1] = 1;
}

}  // namespace PatternEditor
