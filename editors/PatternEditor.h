// PatternEditor: the editor of the training patterns behind the main-menu
// item "Editieren". Shows one pattern at a time (number and comment, inputs
// on the left, outputs on the right), lets the user edit it, step to the
// next or previous pattern, delete it, insert a blank pattern and list all
// comments. Changes are made in place in the pattern store.
#pragma once

#include <cstdint>

namespace PatternEditor {

// Module start (the screen toolkit). Later calls do nothing.
void Init();

// One visit of the editor, until "Beenden". wrkSaved (Main's flag) becomes
// FALSE whenever an editing item is chosen. REQUIRES: at least one pattern.
void EditPatterns(bool& wrkSaved);

// Draws pattern `number` (1..PatternCount) into the pattern windows
// (opening them when needed); with edit, then lets the user edit it until
// Escape.
void ShowPattern(bool edit, uint16_t number);

// Back to the state before the first Init, windows forgotten (tests).
void Reset();

}  // namespace PatternEditor
