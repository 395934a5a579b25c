// BlockIO: the byte-exact block reader and writer of every binary file.
//
// Each value moves with exactly its in-memory width (1 byte for a BOOLEAN or
// CHAR, 2 for a CARDINAL or INTEGER, 4 for a Real), least significant byte
// first whatever the host. Every call sets result afresh.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/FileSys.h"

// 0 done, 1 a read delivered fewer bytes than requested, 2 a write stored
// fewer bytes than requested.
using FileResult = uint16_t;
constexpr FileResult FileDone = 0;
constexpr FileResult FileShortRead = 1;
constexpr FileResult FileShortWrite = 2;

namespace BlockIO {

// Reads the value's bytes from the current position. result := 1 if fewer
// bytes arrived (the value is then unchanged), else 0.
void ReadBlock(FileSys::File& f, uint8_t& target, FileResult& result);
void ReadBlock(FileSys::File& f, char& target, FileResult& result);
void ReadBlock(FileSys::File& f, uint16_t& target, FileResult& result);
void ReadBlock(FileSys::File& f, int16_t& target, FileResult& result);
void ReadBlock(FileSys::File& f, float& target, FileResult& result);

// Writes the value's bytes at the current position. result := 2 if fewer
// bytes were stored, else 0.
void WriteBlock(FileSys::File& f, uint8_t source, FileResult& result);
void WriteBlock(FileSys::File& f, char source, FileResult& result);
void WriteBlock(FileSys::File& f, uint16_t source, FileResult& result);
void WriteBlock(FileSys::File& f, int16_t source, FileResult& result);
void WriteBlock(FileSys::File& f, float source, FileResult& result);

}  // namespace BlockIO
