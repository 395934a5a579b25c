// ConfigFile: the configuration file (".CFG"): version mark, counts,
// connection block, cell names, weight block.
#pragma once

#include "files/BlockIO.h"
#include "files/FileSys.h"

namespace ConfigFile {

// Replaces the network (counts, connections, names, weights) with the
// contents of the open file, taken from its beginning in one read. result 1 for a short file, or
// for counts the network cannot hold (CellCount above 50, InputCount + OutputCount above
// CellCount), which are refused before they reach the network. Else 0.
void ReadConfigFile(FileSys::File& f, FileResult& result);

// Replaces the file's contents with the network in memory (from the
// beginning, cutting the file to length 0 first, then one write of the whole
// contents). result 0 or 2.
void WriteConfigFile(FileSys::File& f, FileResult& result);

}  // namespace ConfigFile
