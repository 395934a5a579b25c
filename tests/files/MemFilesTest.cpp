// The in-memory twin of the file backend: the same sequence of file
// operations gives the same results and the same files on the twin as on the
// real file system, with and without the fault wrapper around it; what only
// the twin offers (read-only marks, the count of open handles) on its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "files/ConfigFile.h"
#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/support/FaultFiles.h"
#include "tests/support/MemFiles.h"

namespace {

// Where a scenario keeps its files: a real folder or the twin.
struct Place {
  std::function<std::string(const std::string&)> path;  // name -> path for FileSys
  std::function<std::vector<std::string>()> names;      // every file, sorted
  std::function<std::string(const std::string&)> get;   // bytes of a file
};

// Reads the whole file through the facility; "<none>" when it cannot be
// opened.
std::string ReadAll(const std::string& path) {
  FileSys::File f;
  if (!FileSys::OpenExisting(f, path)) return "<none>";
  std::string bytes, chunk(7, '\0');
  size_t n;
  while ((n = FileSys::Read(f, chunk.data(), chunk.size())) > 0) bytes.append(chunk.data(), n);
  FileSys::Close(f);
  return bytes;
}

// Every step's result, in order: two places agree when their logs agree.
std::vector<std::string> Scenario(const Place& at) {
  std::vector<std::string> log;
  auto note = [&](const std::string& what, bool ok) { log.push_back(what + (ok ? " 1" : " 0")); };
  auto folder = [&]() {
    std::string s = "folder:";
    for (const std::string& n : at.names()) s += " " + n + "=" + at.get(n);
    log.push_back(s);
  };
  FileSys::File f;
  note("open missing", FileSys::OpenExisting(f, at.path("A")));
  note("exists missing", FileSys::Exists(at.path("A")));
  note("taken missing", FileSys::NameTaken(at.path("A")));
  note("save empty name", FileSys::OpenForSave(f, ""));

  // A new file, written in two calls.
  note("save A", FileSys::OpenForSave(f, at.path("A")));
  note("rewind", FileSys::Rewind(f));
  note("cut", FileSys::Truncate(f));
  note("write", FileSys::Write(f, "hello ", 6) == 6);
  note("write", FileSys::Write(f, "world", 5) == 5);
  folder();  // the save is not in place yet
  note("close", FileSys::Close(f));
  folder();
  note("exists A", FileSys::Exists(at.path("A")));
  log.push_back("read A " + ReadAll(at.path("A")));

  // An open file keeps its bytes while a save replaces its name.
  FileSys::File old;
  note("open A", FileSys::OpenExisting(old, at.path("A")));
  note("writable", FileSys::IsWritable(old));
  note("save A again", FileSys::OpenForSave(f, at.path("A")));
  note("write", FileSys::Write(f, "new", 3) == 3);
  note("close", FileSys::Close(f));
  char buf[32] = {};
  log.push_back("old handle reads " + std::string(buf, FileSys::Read(old, buf, sizeof buf)));
  log.push_back("at the end " + std::to_string(FileSys::Read(old, buf, sizeof buf)));
  note("rewind old", FileSys::Rewind(old));
  log.push_back("again " + std::string(buf, FileSys::Read(old, buf, 5)));
  note("close old", FileSys::Close(old));
  note("close twice", FileSys::Close(old));
  log.push_back("read A " + ReadAll(at.path("A")));

  // Writing in place: overwrite, cut in the middle, extend.
  note("open A", FileSys::OpenExisting(f, at.path("A")));
  note("write", FileSys::Write(f, "N", 1) == 1);
  note("cut at 1", FileSys::Truncate(f));
  note("write", FileSys::Write(f, "EW!", 3) == 3);
  note("close", FileSys::Close(f));
  log.push_back("read A " + ReadAll(at.path("A")));

  // A save given up (a discarded one and one whose write failed) leaves
  // the old file and nothing beside it.
  note("save A", FileSys::OpenForSave(f, at.path("A")));
  FileSys::Write(f, "lost", 4);
  FileSys::Discard(f);
  note("save A", FileSys::OpenForSave(f, at.path("A")));
  FileSys::Write(f, "lost", 4);
  FaultFiles::FaultPlan plan;
  plan.failOp = FaultFiles::FaultOp::Write;
  plan.failAt = 1;
  FaultFiles::SetFaults(plan);
  note("failing write", FileSys::Write(f, "more", 4) == 4);
  note("write failed", FileSys::WriteFailed(f));
  note("close failed save", FileSys::Close(f));
  plan.failOp = FaultFiles::FaultOp::Rename;
  FaultFiles::SetFaults(plan);
  note("save A, failing rename", FileSys::OpenForSave(f, at.path("A")));
  FileSys::Write(f, "lost", 4);
  note("close", FileSys::Close(f));
  folder();

  // A write that fails and a cut back to the start forgive each other.
  plan.failOp = FaultFiles::FaultOp::Write;
  plan.failKind = FaultFiles::FaultKind::Short;
  FaultFiles::SetFaults(plan);
  note("save B", FileSys::OpenForSave(f, at.path("B")));
  note("short write", FileSys::Write(f, "abcdef", 6) == 6);
  note("rewind", FileSys::Rewind(f));
  note("cut", FileSys::Truncate(f));
  note("write", FileSys::Write(f, "bee", 3) == 3);
  note("close", FileSys::Close(f));
  FaultFiles::SetFaults({});
  folder();

  // Renaming, never over an existing file.
  note("rename onto B", FileSys::RenameNoReplace(at.path("A"), at.path("B")));
  note("rename missing", FileSys::RenameNoReplace(at.path("X"), at.path("Y")));
  note("rename to C", FileSys::RenameNoReplace(at.path("A"), at.path("C")));
  note("open C", FileSys::OpenExisting(f, at.path("C")));
  FileSys::SetNewName(f, at.path("B"));
  note("close with a taken name", FileSys::Close(f));
  note("open C", FileSys::OpenExisting(f, at.path("C")));
  FileSys::SetNewName(f, at.path("D"));
  note("close with a new name", FileSys::Close(f));
  note("copy mode", FileSys::CopyPermissions(at.path("B"), at.path("D")));
  note("copy mode missing", FileSys::CopyPermissions(at.path("X"), at.path("D")));
  folder();
  note("remove D", FileSys::Remove(at.path("D")));
  note("remove D", FileSys::Remove(at.path("D")));
  note("taken B", FileSys::NameTaken(at.path("B")));
  folder();

  // The named temporary file of a save (as after a failed rename) lies in
  // the folder until Close.
  plan = {};
  plan.namedTemp = true;
  FaultFiles::SetFaults(plan);
  note("save E", FileSys::OpenForSave(f, at.path("E")));
  log.push_back("while saving " + std::to_string(at.names().size()) + " files");
  note("close", FileSys::Close(f));
  FaultFiles::SetFaults({});
  folder();

  // Stamps tell a changed file from an unchanged one, a renamed file keeps
  // its stamp.
  const FileSys::Stamp first = FileSys::StampOf(at.path("B"));
  note("stamp exists", first.exists && first.readable && first.size == 3);
  note("same stamp", FileSys::SameStamp(first, FileSys::StampOf(at.path("B"))));
  note("rename B to F", FileSys::RenameNoReplace(at.path("B"), at.path("F")));
  note("renamed keeps the stamp", FileSys::SameStamp(first, FileSys::StampOf(at.path("F"))));
  note("rename back", FileSys::RenameNoReplace(at.path("F"), at.path("B")));
  note("save B", FileSys::OpenForSave(f, at.path("B")));
  FileSys::Write(f, "bee", 3);
  note("close", FileSys::Close(f));
  note("replaced: another stamp", FileSys::SameStamp(first, FileSys::StampOf(at.path("B"))));
  note("missing stamp", FileSys::StampOf(at.path("X")).exists);

  // One lock per base.
  FileSys::Handle lock = FileSys::NoHandle, second = FileSys::NoHandle;
  note("lock", FileSys::LockBase(at.path("B"), false, &lock) == FileSys::LockResult::Held);
  note("second lock busy",
       FileSys::LockBase(at.path("B"), false, &second) == FileSys::LockResult::Busy);
  FileSys::UnlockBase(lock);
  note("lock again", FileSys::LockBase(at.path("B"), false, &lock) == FileSys::LockResult::Held);
  FileSys::UnlockBase(lock);

  // Files that only look like temporary files by their names stay.
  note("save .B.ab12CD", FileSys::OpenForSave(f, at.path(".B.ab12CD")));
  note("close", FileSys::Close(f));
  note("save .B.toolong", FileSys::OpenForSave(f, at.path(".B.toolong")));
  note("close", FileSys::Close(f));
  log.push_back("stale removed " + std::to_string(FileSys::RemoveStaleTemps(at.path("B"))));
  folder();

  // The network's files written and read back through the facility.
  NetGlobals::Reset();
  NetEngine::Reset();
  NetGlobals::CellCount = 5;
  NetGlobals::InputCount = 2;
  NetGlobals::OutputCount = 1;
  NetEngine::InitConnections();
  NetEngine::RandomizeWeights();
  FileResult r = 9;
  note("save CFG", FileSys::OpenForSave(f, at.path("N.CFG")));
  ConfigFile::WriteConfigFile(f, r);
  note("written", r == FileDone && FileSys::Close(f));
  note("open CFG", FileSys::OpenExisting(f, at.path("N.CFG")));
  ConfigFile::ReadConfigFile(f, r);
  note("read", r == FileDone && FileSys::Close(f));
  log.push_back("CFG " + std::to_string(at.get("N.CFG").size()) + " bytes");
  return log;
}

class MemFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FaultFiles::Reset();
    MemFiles::Clear();
    ASSERT_FALSE(folder.dir.empty());
  }
  void TearDown() override {
    FaultFiles::Reset();
    MemFiles::Clear();
  }
  FilesTest::TempFolder folder;
};

TEST_F(MemFilesTest, TheTwinBehavesLikeTheRealFileSystem) {
  const Place real{[&](const std::string& n) { return folder.At(n); },
                   [&]() { return folder.Entries(); },
                   [&](const std::string& n) { return FilesTest::Get(folder.At(n)); }};
  const std::vector<std::string> onDisk = Scenario(real);

  MemFiles::Install();
  const Place twin{[](const std::string& n) { return n; }, []() { return MemFiles::Names(); },
                   [](const std::string& n) { return MemFiles::Get(n); }};
  const std::vector<std::string> inMemory = Scenario(twin);
  EXPECT_EQ(MemFiles::OpenHandles(), 0);
  EXPECT_EQ(MemFiles::LocksHeld(), 0);

  ASSERT_EQ(inMemory.size(), onDisk.size());
  for (size_t k = 0; k < onDisk.size(); ++k) EXPECT_EQ(inMemory[k], onDisk[k]) << "step " << k;
  // A few of the facts the logs hold, stated plainly.
  EXPECT_EQ(MemFiles::Names(),
            (std::vector<std::string>{".B.ab12CD", ".B.toolong", "B", "E", "N.CFG"}));
  EXPECT_EQ(MemFiles::Get("B"), "bee");
  EXPECT_EQ(MemFiles::Get("N.CFG").size(), 10u + 25 + 3 * 1 + 2 * 6);
}

TEST_F(MemFilesTest, ReadOnlyFilesAreReadButNeverWrittenOrReplaced) {
  MemFiles::Install();
  MemFiles::Put("R", "keep");
  MemFiles::SetReadOnly("R", true);
  FileSys::File f;
  ASSERT_TRUE(FileSys::OpenExisting(f, "R"));
  EXPECT_FALSE(FileSys::IsWritable(f));
  EXPECT_EQ(FileSys::Write(f, "x", 1), 0u);
  EXPECT_FALSE(FileSys::Truncate(f));
  char buf[8];
  EXPECT_EQ(FileSys::Read(f, buf, sizeof buf), 4u);
  EXPECT_TRUE(FileSys::Close(f));
  EXPECT_FALSE(FileSys::OpenForSave(f, "R"));
  EXPECT_EQ(MemFiles::Get("R"), "keep");
  MemFiles::SetReadOnly("R", false);
  ASSERT_TRUE(FileSys::OpenForSave(f, "R"));
  EXPECT_EQ(FileSys::Write(f, "new", 3), 3u);
  EXPECT_TRUE(FileSys::Close(f));
  EXPECT_EQ(MemFiles::Get("R"), "new");
  EXPECT_EQ(MemFiles::OpenHandles(), 0);
  // FileSys::Reset puts the real backend back; the twin's files stay.
  FileSys::Reset();
  EXPECT_FALSE(FileSys::Exists("R"));
  MemFiles::Install();
  EXPECT_TRUE(FileSys::Exists("R"));
}

}  // namespace
