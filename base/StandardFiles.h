// StandardFiles: the three standard descriptors as the programs find them.
#pragma once

namespace StandardFiles {

// Puts something on each of the descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later gets one of those numbers (and is
// read as standard input or overwritten as standard output): /dev/null,
// opened for reading only. A closed standard input thus reads as empty; a
// closed standard output or error stays unusable: writing to it fails as it
// would have on the closed descriptor, so a lost output is still reported.
// Call it first thing in main().
void FillClosed();

}  // namespace StandardFiles
