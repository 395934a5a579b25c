// Dialogs: the line editor, the value fields, the yes/no and message boxes,
// key waiting, and the file operations by base name and extension.
//
// The boxes open their own window and on leaving close it and make the
// previously current window current again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Real.h"
#include "files/FileSys.h"

namespace Dialogs {

// Module start: Screen, Menus. Later calls do nothing.
void InitDialogs();

// Edits the text in s (capacity n >= 2, NUL-terminated when shorter) at the
// cursor: characters are added and removed at the end only; the field keeps
// to the rest of the cursor's row (a longer text shows its end). Returns
// with key = Enter (the text, NUL-terminated when shorter than n), Esc (the
// text and the field as they were before), or the character whose typing
// filled the field (n characters, no NUL). Extended keys and control
// characters are no text: ignored, the latter with the bell, as is a
// character typed into a field that was full from the start. n = 0: returns
// Esc at once.
void EditLine(char* s, size_t n, char& key);
template <size_t N>
void EditLine(char (&s)[N], char& key) {
  EditLine(s, N, key);
}

// Edits n in a 5-character field at the cursor. key = Esc when cancelled or
// not a valid number 0..65535 (n unchanged); else n is the new value and key
// is Enter or the character that filled the field.
void EditCardinal(uint16_t& n, char& key);

// Edits x as d.dd in a 4-character field at the cursor; ends with Enter, Esc,
// cursor up or down; x changes unless Esc ended it (the field then shows x
// again). The field shows x truncated to hundredths (0.999 as 0.99); a value
// typed into the field shows the same digits again and becomes the number
// that the network reads as exactly the typed hundredths. Extended keys
// other than the cursor keys are ignored.
void EditFixedReal(Real& x);

// The same, entered with key holding a key already pressed: a digit becomes
// the units digit and editing starts on the point; any other key returns at
// once with x and key unchanged. Returns the terminating key in key.
void EditFixedRealFrom(Real& x, char& key);

// Yes/no box with its top-left corner at (x, y) and the question as title.
// TRUE when left on "Ja".
bool AskYesNo(uint16_t x, uint16_t y, const char* question, bool defaultYes);

// Message box at (x, y) with the text and " Weiter mit ESC "; returns on Esc.
void ShowMessage(uint16_t x, uint16_t y, const char* text);

// Reads keys until Esc (the scan code of an extended key is never an Esc).
void WaitForEscape();
// Reads one key and discards it; an extended key is taken whole, both its
// codes.
void WaitForKey();

// The file operations take names in code page 437, as the program holds and
// shows them; on disk the files are named in UTF-8 (the name "M\x81ller" is
// the file "M\xC3\xBCller.CFG" with its extension).

// The name on disk (UTF-8) of the file name + ext, as the file operations
// below compose it (the extension never cut off).
std::string PathWithExtension(const char* name, const char* ext);

// TRUE when name + ext (the extension never cut off) can be opened as an
// existing file. Nothing is created. name may be a full 80-character array
// without NUL.
bool FileExists(const char* name, const char* ext);

// Opens name + ext (the extension never cut off): an existing file for
// reading and writing where possible, else for reading; with create, for
// saving (created when missing; see FileSys::OpenForSave). The outcome is
// FileSys::Done(f).
void OpenWithExtension(FileSys::File& f, const char* name, const char* ext, bool create);

// Renames oldName + ext to newName + ext (extensions never cut off). done is
// TRUE only when the old file was found and renamed; an existing target
// makes it fail and leaves both files unchanged.
void RenameWithExtension(const char* oldName, const char* newName, const char* ext, bool& done);

// Module not initialised again (tests).
void Reset();

}  // namespace Dialogs
