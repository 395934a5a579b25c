// Shared helpers of the network tests: a fresh temporary directory, files
// of given bytes, and a reset of all network state. The little-endian
// encoders come from tests/support/FileBytes.h.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "files/FileSys.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/RandomGen.h"
#include "network/TransferTable.h"
#include "tests/support/FaultFiles.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempFolder.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;

inline void ResetNetwork() {
  NetGlobals::Reset();
  NetEngine::Reset();
  RandomGen::Reset();
  TransferTable::Reset();
  FaultFiles::SetFaults({});
}

inline void SetCounts(uint16_t inputs, uint16_t hidden, uint16_t outputs) {
  NetGlobals::InputCount = inputs;
  NetGlobals::OutputCount = outputs;
  NetGlobals::CellCount = static_cast<uint16_t>(inputs + hidden + outputs);
}

// The worked network of the propagation and learning examples: 2 inputs,
// 2 hidden, 1 output, standard topology, weights (1,3) = 0.50, (2,3) = 0.20,
// (1,4) = -0.90, (2,4) = 1.00, (3,5) = 0.70, (4,5) = 0.40.
inline void SetWorkedNetwork() {
  SetCounts(2, 2, 1);
  NetEngine::InitConnections();
  NetEngine::Weights[1][3] = 50;
  NetEngine::Weights[2][3] = 20;
  NetEngine::Weights[1][4] = -90;
  NetEngine::Weights[2][4] = 100;
  NetEngine::Weights[3][5] = 70;
  NetEngine::Weights[4][5] = 40;
}

// A fixture with a fresh temporary directory (removed afterwards) and clean
// network state.
class NetFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNetwork();
    folder_.emplace("kelvaron-net");
    ASSERT_FALSE(folder_->dir.empty());
    dir_ = folder_->dir;
  }

  void TearDown() override {
    if (FileSys::IsOpen(file_)) FileSys::Close(file_);
    FaultFiles::SetFaults({});
    folder_.reset();
    ResetNetwork();
  }

  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

  void WriteFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  Bytes ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Writes the bytes to `name` and opens the file; the fixture closes it.
  FileSys::File& Open(const std::string& name, const Bytes& bytes) {
    WriteFile(name, bytes);
    EXPECT_TRUE(FileSys::OpenExisting(file_, PathOf(name)));
    return file_;
  }

  void CloseFile() { FileSys::Close(file_); }

  std::optional<TempFolders::TempFolder> folder_;
  std::string dir_;
  FileSys::File file_;
};

}  // namespace nettest
