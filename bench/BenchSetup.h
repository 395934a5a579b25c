// The state every measurement starts from: the table the program ships,
// a network of the standard topology with the first weights the program
// would give it, and 20 patterns with inputs and targets between 0.00 and
// 1.00 from a fixed sequence, in the pattern store.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/Main.h"
#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "files/TransferFile.h"
#include "network/FastEngine.h"
#include "network/FixedPoint.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/RandomGen.h"
#include "network/TransferTable.h"
#include "screen/Screen.h"
#include "screen/platform/TestConsole.h"

namespace benchsetup {

constexpr int Patterns = 20;
constexpr Fixed Rate = 50;  // learning factor 0.50

// The table shape of tools/kelvaron-maketable.
inline TransferFile::LogisticShape ShippedShape() {
  TransferFile::LogisticShape shape;
  shape.centre = 0.6;
  shape.steepness = 3.0;
  return shape;
}

// Loads the shipped table through a temporary file, as the program does.
inline void LoadTable() {
  char path[] = "/tmp/kelvaron-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::abort();
  close(fd);
  if (!TransferFile::WriteLogisticTable(path, ShippedShape())) std::abort();
  FileSys::File f;
  if (!FileSys::OpenExisting(f, path)) std::abort();
  TransferTable::LoadTransferTable(f);
  FileSys::Close(f);
  unlink(path);
}

struct PatternSet {
  float inputs[Patterns][MaxCells];
  float targets[Patterns][MaxCells];
  Fixed fixedInputs[Patterns][MaxCells];
  Fixed fixedTargets[Patterns][MaxCells];
};

inline PatternSet MakePatterns(int nIn, int nOut) {
  PatternSet set{};
  uint32_t x = 12345;
  auto next = [&x]() {
    x = x * 1103515245u + 12345u;
    return static_cast<int>((x >> 16) % 101);  // 0..100 hundredths
  };
  for (int p = 0; p < Patterns; ++p) {
    for (int k = 0; k < nIn; ++k) {
      set.inputs[p][k] = static_cast<float>(next()) / 100.0f;
      set.fixedInputs[p][k] = FixedPoint::RealToFixed(set.inputs[p][k]);
    }
    for (int k = 0; k < nOut; ++k) {
      set.targets[p][k] = static_cast<float>(next()) / 100.0f;
      set.fixedTargets[p][k] = FixedPoint::RealToFixed(set.targets[p][k]);
    }
  }
  return set;
}

// The first weights of a network.
enum class Start {
  // As the program gives them (0.00 .. 0.99): the net inputs of wide
  // layers lie above the table's end, where its slope is 0, so the output
  // deltas of 10-10-10, 16-17-17 and 25-24-1 are 0 in every step and their
  // weights never change.
  Fresh,
  // The same numbers less 0.50 (-0.50 .. 0.49): net inputs around 0, output
  // deltas that are not 0, a network that learns.
  Centred,
};

// A fresh program state (test back end installed) with the network
// in-hid-out, the table and the 20 patterns.
inline PatternSet SetUpNetwork(int nIn, int nHid, int nOut, Start start = Start::Fresh) {
  Main::Reset();
  TestConsole::Start();
  Screen::InitScreen();
  LoadTable();
  NetGlobals::InputCount = static_cast<uint16_t>(nIn);
  NetGlobals::OutputCount = static_cast<uint16_t>(nOut);
  NetGlobals::CellCount = static_cast<uint16_t>(nIn + nHid + nOut);
  RandomGen::Reset();
  NetEngine::InitConnections();
  NetEngine::RandomizeWeights();
  if (start == Start::Centred) {
    for (int i = 1; i <= MaxCells; ++i) {
      for (int j = 1; j <= MaxCells; ++j) {
        if (NetEngine::Connected[i][j]) NetEngine::Weights[i][j] -= 50;
      }
    }
  }
  FastEngine::Reset();
  PatternSet set = MakePatterns(nIn, nOut);
  for (int p = 0; p < Patterns; ++p) {
    PatternRecord r = PatternStore::BlankPattern();
    for (int k = 0; k < nIn; ++k) r.values[1 + k] = set.inputs[p][k];
    for (int k = 0; k < nOut; ++k) r.values[1 + nIn + k] = set.targets[p][k];
    PatternStore::InsertPattern(r, static_cast<uint16_t>(p + 1));
  }
  return set;
}

// The counts of a network as the measuring tools take them.
struct Shape {
  int nIn, nHid, nOut;
};

// Whether argc counts the arguments IN HID OUT [IN HID OUT ...] of the tool
// `tool`; else its usage on standard error.
inline bool ShapeArguments(const char* tool, int argc) {
  if (argc >= 4 && (argc - 1) % 3 == 0) return true;
  std::fprintf(stderr, "usage: %s IN HID OUT [IN HID OUT ...]\n", tool);
  return false;
}

// The network of the three arguments from arg[0] into *shape; false (with
// the reason on standard error, in the name of `tool`) where they are not
// the counts of a network of at most MaxCells cells.
inline bool ReadShape(const char* tool, char** arg, Shape* shape) {
  *shape = {std::atoi(arg[0]), std::atoi(arg[1]), std::atoi(arg[2])};
  if (shape->nIn >= 1 && shape->nHid >= 1 && shape->nOut >= 1 &&
      shape->nIn + shape->nHid + shape->nOut <= MaxCells) {
    return true;
  }
  std::fprintf(stderr, "%s: %d-%d-%d is no network of at most %d cells\n", tool, shape->nIn,
               shape->nHid, shape->nOut, MaxCells);
  return false;
}

}  // namespace benchsetup
