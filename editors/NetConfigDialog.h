// NetConfigDialog: the dialog "Netzwerk-Konfiguration" that defines a new
// network: the numbers of input, hidden and output cells, the names of the
// input and output cells, and fresh connections with random initial weights.
#pragma once

#include <cstdint>

namespace NetConfigDialog {

// Module start (the screen toolkit). Later calls do nothing.
void Init();

// Runs the dialog. On a confirmed "Okay" the counts and names of NetGlobals
// are replaced and the connections set up with random weights; left with
// Escape, nothing changes. At most 50 cells; at least one input and one
// output cell.
void ConfigureNetwork();

// Edits one count in its own window titled with the prompt; Escape or a text
// that is no number leaves it unchanged.
void AskCellCount(uint16_t& count, const char* prompt);

// Reads the names of the input cells, then those of the output cells, into
// CellNames (each starts empty; Escape leaves a name empty).
void EnterCellNames();

// Back to the state before the first Init (tests).
void Reset();

}  // namespace NetConfigDialog
