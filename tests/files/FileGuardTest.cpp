// What the file layer offers against lost updates and leftovers: stamps
// that tell every outside change from none, the lock of a base taken anew
// when a save replaced the file it waited on, saves made ready before they
// replace, and the removal of a save's temporary file from a signal handler.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "files/BaseLock.h"
#include "files/FileSys.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/support/FaultFiles.h"

namespace {

using FilesTest::Get;
using FilesTest::Put;

class FileGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FaultFiles::Reset();
    ASSERT_FALSE(folder.dir.empty());
  }
  void TearDown() override { FaultFiles::Reset(); }
  std::string At(const std::string& name) const { return folder.At(name); }

  // A safe save of bytes to path; f stays open when keepOpen.
  static bool Save(const std::string& path, const std::string& bytes) {
    FileSys::File f;
    return FileSys::OpenForSave(f, path) &&
           FileSys::Write(f, bytes.data(), bytes.size()) == bytes.size() && FileSys::Close(f);
  }

  FilesTest::TempFolder folder;
};

TEST_F(FileGuardTest, AStampTellsEveryChangeFromNone) {
  const std::string p = At("x.CFG");
  struct Change {
    const char* name;
    void (*change)(const std::string&);
  };
  const Change changes[] = {
      {"one byte in place",
       [](const std::string& q) {
         const int fd = ::open(q.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, "Y", 1, 3), 1);
         ::close(fd);
       }},
      {"cut", [](const std::string& q) { ASSERT_EQ(::truncate(q.c_str(), 4), 0); }},
      {"replaced by a safe save", [](const std::string& q) { ASSERT_TRUE(Save(q, "other")); }},
      {"replaced by the same bytes",
       [](const std::string& q) { ASSERT_TRUE(Save(q, FilesTest::Get(q))); }},
      {"removed", [](const std::string& q) { ASSERT_EQ(::unlink(q.c_str()), 0); }},
  };
  for (const Change& c : changes) {
    Put(p, "0123456789");
    const FileSys::Stamp before = FileSys::StampOf(p);
    EXPECT_TRUE(before.exists && before.readable) << c.name;
    EXPECT_TRUE(FileSys::SameStamp(before, FileSys::StampOf(p))) << c.name << ": no change";
    c.change(p);
    EXPECT_FALSE(FileSys::SameStamp(before, FileSys::StampOf(p))) << c.name;
  }
  // Created where there was nothing.
  ::unlink(p.c_str());
  const FileSys::Stamp none = FileSys::StampOf(p);
  EXPECT_FALSE(none.exists);
  Put(p, "");
  EXPECT_FALSE(FileSys::SameStamp(none, FileSys::StampOf(p)));
  // A rename keeps the stamp: it is still the same file with the same bytes.
  Put(p, "kept");
  const FileSys::Stamp kept = FileSys::StampOf(p);
  ASSERT_EQ(std::rename(p.c_str(), At("y.CFG").c_str()), 0);
  EXPECT_TRUE(FileSys::SameStamp(kept, FileSys::StampOf(At("y.CFG"))));
  // A folder or a FIFO is looked at without blocking and without content.
  ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
  const FileSys::Stamp fifo = FileSys::StampOf(At("fifo"));
  EXPECT_TRUE(fifo.exists);
  EXPECT_FALSE(fifo.readable);
}

// A run waiting for the lock on a configuration file that a save replaces
// takes the lock anew on the new file; one that waited on the folder of a
// base without a configuration file takes it on the file once it exists.
TEST_F(FileGuardTest, TheLockFollowsTheFileASaveReplaced) {
  const std::string base = At("net");
  for (bool fileAtFirst : {true, false}) {
    ::unlink((base + ".CFG").c_str());
    if (fileAtFirst) Put(base + ".CFG", "first");
    BaseLock::Holder first;
    ASSERT_EQ(BaseLock::Acquire(first.lock, base, false), BaseLock::Outcome::Held);
    std::atomic<bool> held{false};
    BaseLock::Lock second;
    std::thread waiter(
        [&] { held = BaseLock::Acquire(second, base, true) == BaseLock::Outcome::Held; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(held) << "the second must wait";
    // The first replaces the file as its last step, then lets go.
    ASSERT_TRUE(Save(base + ".CFG", "second"));
    BaseLock::Release(first.lock);
    waiter.join();
    EXPECT_TRUE(held);
    // The lock the second holds is the one on the file as it is now: a third
    // cannot have it.
    BaseLock::Lock third;
    EXPECT_EQ(BaseLock::Acquire(third, base, false), BaseLock::Outcome::Busy)
        << (fileAtFirst ? "file at first" : "folder at first");
    BaseLock::Release(second);
    EXPECT_EQ(BaseLock::Acquire(third, base, false), BaseLock::Outcome::Held);
    BaseLock::Release(third);
  }
  // The lock leaves no file behind.
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"net.CFG"});
}

TEST_F(FileGuardTest, ASaveMadeReadyReplacesOnlyAtClose) {
  const std::string p = At("x.CFG");
  Put(p, "old");
  FileSys::File f;
  ASSERT_TRUE(FileSys::OpenForSave(f, p));
  ASSERT_EQ(FileSys::Write(f, "new", 3), 3u);
  ASSERT_TRUE(FileSys::Ready(f));
  EXPECT_TRUE(FileSys::IsOpen(f));
  EXPECT_EQ(Get(p), "old");
  EXPECT_TRUE(FileSys::Close(f));
  EXPECT_TRUE(FileSys::Placed(f));
  EXPECT_EQ(Get(p), "new");

  // Discarded after Ready: the old file and no temporary file.
  ASSERT_TRUE(FileSys::OpenForSave(f, p));
  ASSERT_EQ(FileSys::Write(f, "newer", 5), 5u);
  ASSERT_TRUE(FileSys::Ready(f));
  FileSys::Discard(f);
  EXPECT_FALSE(FileSys::Placed(f));
  EXPECT_EQ(Get(p), "new");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"x.CFG"});

  // A failed flush of the folder after the replacement: Close fails, but the
  // file holds the new content and Placed says so.
  FaultFiles::FaultPlan plan;
  plan.failOp = FaultFiles::FaultOp::Fsync;
  plan.failAt = 2;  // the file's flush is the first
  FaultFiles::SetFaults(plan);
  ASSERT_TRUE(FileSys::OpenForSave(f, p));
  ASSERT_EQ(FileSys::Write(f, "newest", 6), 6u);
  EXPECT_FALSE(FileSys::Close(f));
  EXPECT_TRUE(FileSys::Placed(f));
  EXPECT_EQ(Get(p), "newest");
}

// What the signal handler of kelvaron-cli calls: the named temporary files
// of the saves in progress go, their targets stay.
TEST_F(FileGuardTest, PendingTemporaryFilesAreRemovedForASignal) {
  const std::string p = At("x.CFG");
  const std::string q = At("y.WRK");
  Put(p, "old");
  FaultFiles::FaultPlan plan;
  plan.namedTemp = true;
  FaultFiles::SetFaults(plan);
  FileSys::File a, b;
  ASSERT_TRUE(FileSys::OpenForSave(a, p));
  ASSERT_EQ(FileSys::Write(a, "new", 3), 3u);
  FaultFiles::SetFaults({});
  // An unnamed temporary file stays without a name even once the save is
  // ready: a program ended now leaves nothing of it.
  ASSERT_TRUE(FileSys::OpenForSave(b, q));
  ASSERT_EQ(FileSys::Write(b, "new", 3), 3u);
  ASSERT_TRUE(FileSys::Ready(b));
  EXPECT_EQ(folder.Entries().size(), 2u) << "one temporary file beside x.CFG";
  FileSys::RemovePendingTemp();
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"x.CFG"});
  EXPECT_FALSE(FileSys::Close(a));
  FileSys::Discard(b);
  EXPECT_EQ(Get(p), "old");
  EXPECT_FALSE(FileSys::NameTaken(q));
  // Nothing is pending any more: a second call removes nothing.
  Put(At(".x.CFG.aaaaaa"), "someone's");
  FileSys::RemovePendingTemp();
  EXPECT_EQ(Get(At(".x.CFG.aaaaaa")), "someone's");
}

}  // namespace
