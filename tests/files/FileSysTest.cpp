// The file facility: safe saving, renaming without replacing, and the fault
// plan that the file tests use.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/FileSys.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/support/FaultFiles.h"

namespace {

using FilesTest::Get;
using FilesTest::Put;

class FileSysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FaultFiles::Reset();
    ASSERT_FALSE(folder.dir.empty());
    dir = folder.dir;
  }
  void TearDown() override { FaultFiles::Reset(); }

  std::string At(const std::string& name) const { return folder.At(name); }
  std::vector<std::string> Entries() const { return folder.Entries(); }

  static mode_t Mode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

  // A save as the writers make one: cut to length 0, write the chunks,
  // stop at the first short write, close.
  static bool Save(const std::string& path, const std::string& bytes, size_t chunk = 25) {
    FileSys::File f;
    if (!FileSys::OpenForSave(f, path)) return false;
    FileSys::Rewind(f);
    FileSys::Truncate(f);
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      size_t n = std::min(chunk, bytes.size() - at);
      if (FileSys::Write(f, bytes.data() + at, n) != n) break;
    }
    return FileSys::Close(f);
  }

  FilesTest::TempFolder folder;
  std::string dir;
};

const std::string OldBytes = "old content that must survive every failed save\n";
const std::string NewBytes(100, 'N');

TEST_F(FileSysTest, SaveReplacesOldFileOnlyAtCloseAndKeepsItsPermissions) {
  Put(At("A.CFG"), OldBytes);
  chmod(At("A.CFG").c_str(), 0640);
  FileSys::File f;
  ASSERT_TRUE(FileSys::OpenForSave(f, At("A.CFG")));
  ASSERT_EQ(FileSys::Write(f, NewBytes.data(), NewBytes.size()), NewBytes.size());
  EXPECT_EQ(Get(At("A.CFG")), OldBytes);  // nothing visible before Close
  EXPECT_TRUE(FileSys::Close(f));
  EXPECT_TRUE(FileSys::Done(f));
  EXPECT_EQ(Get(At("A.CFG")), NewBytes);
  EXPECT_EQ(Mode(At("A.CFG")), 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"A.CFG"});
}

TEST_F(FileSysTest, NewSaveFileGetsTheModeOfACreatedFile) {
  for (bool named : {false, true}) {
    FaultFiles::FaultPlan plan;
    plan.namedTemp = named;
    FaultFiles::SetFaults(plan);
    mode_t old = umask(027);
    EXPECT_TRUE(Save(At("N.WRK"), NewBytes));
    umask(old);
    EXPECT_EQ(Mode(At("N.WRK")), 0640u);
    EXPECT_EQ(Get(At("N.WRK")), NewBytes);
    EXPECT_EQ(Entries(), std::vector<std::string>{"N.WRK"});
    unlink(At("N.WRK").c_str());
  }
}

TEST_F(FileSysTest, ShortWriteThenRetryAfterCutGivesOnlyTheSecondAttempt) {
  Put(At("R.WRK"), OldBytes);
  FileSys::File f;
  ASSERT_TRUE(FileSys::OpenForSave(f, At("R.WRK")));
  FaultFiles::FaultPlan plan;
  plan.writeBudget = 30;
  FaultFiles::SetFaults(plan);
  EXPECT_EQ(FileSys::Write(f, NewBytes.data(), 20), 20u);
  EXPECT_EQ(FileSys::Write(f, NewBytes.data(), 20), 10u);
  EXPECT_EQ(FileSys::Write(f, NewBytes.data(), 20), 0u);
  EXPECT_TRUE(FileSys::WriteFailed(f));
  FaultFiles::SetFaults({});
  const std::string second = "second attempt";
  ASSERT_TRUE(FileSys::Rewind(f));
  ASSERT_TRUE(FileSys::Truncate(f));
  EXPECT_FALSE(FileSys::WriteFailed(f));
  ASSERT_EQ(FileSys::Write(f, second.data(), second.size()), second.size());
  EXPECT_TRUE(FileSys::Close(f));
  EXPECT_EQ(Get(At("R.WRK")), second);
  EXPECT_EQ(Entries(), std::vector<std::string>{"R.WRK"});
}

TEST_F(FileSysTest, CutAwayFromTheStartKeepsAnEarlierWriteFailure) {
  Put(At("C.WRK"), OldBytes);
  FileSys::File f;
  ASSERT_TRUE(FileSys::OpenForSave(f, At("C.WRK")));
  FaultFiles::FaultPlan plan;
  plan.writeBudget = 5;
  FaultFiles::SetFaults(plan);
  FileSys::Write(f, NewBytes.data(), 10);
  FaultFiles::SetFaults({});
  ASSERT_TRUE(FileSys::Truncate(f));  // at position 5, not 0
  EXPECT_TRUE(FileSys::WriteFailed(f));
  EXPECT_FALSE(FileSys::Close(f));
  EXPECT_EQ(Get(At("C.WRK")), OldBytes);
  EXPECT_EQ(Entries(), std::vector<std::string>{"C.WRK"});
}

TEST_F(FileSysTest, ReadBudgetAndCallCounts) {
  Put(At("B.FKT"), "0123456789");
  FaultFiles::FaultPlan plan;
  plan.readBudget = 4;
  FaultFiles::SetFaults(plan);
  FileSys::File f;
  ASSERT_TRUE(FileSys::OpenExisting(f, At("B.FKT")));
  char buf[10];
  EXPECT_EQ(FileSys::Read(f, buf, 3), 3u);
  EXPECT_EQ(FileSys::Read(f, buf, 3), 1u);
  EXPECT_EQ(FileSys::Read(f, buf, 3), 0u);
  EXPECT_EQ(FaultFiles::CallCount(FaultFiles::FaultOp::Read), 3);
  EXPECT_EQ(FaultFiles::CallCount(FaultFiles::FaultOp::Open), 1);
  FaultFiles::SetFaults({});
  EXPECT_EQ(FaultFiles::CallCount(FaultFiles::FaultOp::Read), 0);
  EXPECT_EQ(FileSys::Read(f, buf, 10), 6u);  // the rest of the file, then EOF
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_TRUE(FileSys::Close(f));
}

// For every operation a save makes and every kind of fault, the N-th call
// fails (transiently and persistently) for N = 1, 2, ... until a save
// completes: the target is then the new content, before that always the old
// one (after a failed folder flush the replacement is already in place), and
// never is a temporary file left behind.
TEST_F(FileSysTest, NthCallFailuresNeverDamageTheOldFileNorLeaveATempFile) {
  using FaultFiles::FaultKind;
  using FaultFiles::FaultOp;
  for (FaultOp op :
       {FaultOp::Open, FaultOp::Write, FaultOp::Fsync, FaultOp::Close, FaultOp::Rename})
    for (FaultKind kind : {FaultKind::Short, FaultKind::Eio, FaultKind::Enospc})
      for (bool persistent : {false, true})
        for (bool named : {false, true}) {
          SCOPED_TRACE(::testing::Message()
                       << "op " << static_cast<int>(op) << " kind " << static_cast<int>(kind)
                       << " persistent " << persistent << " named " << named);
          bool saved = false;
          for (long n = 1; n <= 20 && !saved; ++n) {
            Put(At("F.CFG"), OldBytes);
            FaultFiles::FaultPlan plan;
            plan.failOp = op;
            plan.failAt = n;
            plan.failKind = kind;
            plan.persistent = persistent;
            plan.namedTemp = named;
            FaultFiles::SetFaults(plan);
            saved = Save(At("F.CFG"), NewBytes);
            long calls = FaultFiles::CallCount(op);
            FaultFiles::SetFaults({});
            if (n == 1) {
              EXPECT_FALSE(saved);
            }
            if (saved) {
              EXPECT_EQ(Get(At("F.CFG")), NewBytes);
              EXPECT_LT(calls, n);  // the failing call was never reached
            } else if (op == FaultOp::Fsync && n >= 2) {
              EXPECT_EQ(Get(At("F.CFG")), NewBytes);  // folder flush failed
            } else {
              EXPECT_EQ(Get(At("F.CFG")), OldBytes);
            }
            EXPECT_EQ(Entries(), std::vector<std::string>{"F.CFG"});
          }
          EXPECT_TRUE(saved);
        }
}

TEST_F(FileSysTest, SaveKilledInTheMiddleLeavesTheOldFileAndNoTempFile) {
  Put(At("K.CFG"), OldBytes);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FaultFiles::FaultPlan plan;
    plan.writeDelayMs = 20;
    FaultFiles::SetFaults(plan);
    FileSys::File f;
    if (!FileSys::OpenForSave(f, At("K.CFG"))) _exit(1);
    for (int i = 0; i < 1000; ++i) {
      FileSys::Write(f, NewBytes.data(), 10);
      if (i == 2 && write(ready[1], "x", 1) != 1) _exit(1);
    }
    FileSys::Close(f);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Get(At("K.CFG")), OldBytes);
  EXPECT_EQ(Entries(), std::vector<std::string>{"K.CFG"});
}

// Saves finished for their replacement (Ready) but killed before it leave
// nothing beside their targets where the file system has unnamed files.
TEST_F(FileSysTest, SavesKilledWhenReadyToBePutInPlaceLeaveNoTempFile) {
  Put(At("K.CFG"), OldBytes);
  Put(At("e.csv"), "old\n");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileSys::File a, b;
    if (!FileSys::OpenForSave(a, At("e.csv")) || !FileSys::OpenForSave(b, At("K.CFG"))) _exit(1);
    if (FileSys::Write(a, "new\n", 4) != 4 || !FileSys::Ready(a)) _exit(1);
    if (FileSys::Write(b, NewBytes.data(), NewBytes.size()) != NewBytes.size()) _exit(1);
    if (!FileSys::Ready(b) || write(ready[1], "x", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Get(At("K.CFG")), OldBytes);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"K.CFG", "e.csv"}));
}

// An output that is not a regular file is written where it stands and never
// replaced; a descriptor named by /dev/fd/N or /proc/self/fd/N is written
// through at its position (appending when it appends), also when it leads
// to a regular file; a regular file named as itself gets a safe save.
TEST_F(FileSysTest, OutputsThatAreNotRegularFilesAreWrittenInPlace) {
  struct Case {
    const char* name;
    std::string content;  // the file before
    int flags;            // how the descriptor is opened; 0: named as itself
    off_t at;             // its position
    const char* prefix;   // how it is named
    bool inPlace;
    std::string after;
    off_t endsAt;  // the descriptor's position afterwards
  };
  const std::vector<Case> cases = {
      {"appending descriptor", "head\n", O_WRONLY | O_APPEND, 0, "/dev/fd/", true, "head\nTAIL", 9},
      {"descriptor at an offset", "abcdefgh", O_RDWR, 3, "/proc/self/fd/", true, "abcTAILh", 7},
      {"descriptor through a link", "abc", O_WRONLY, 0, "link", true, "TAIL", 4},
      {"the file by its name", "old", 0, 0, "", false, "TAIL", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = At("out.txt");
    Put(path, c.content);
    struct stat before {
    }, after{};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    int fd = -1;
    std::string name = path;
    if (c.flags != 0) {
      fd = open(path.c_str(), c.flags);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(lseek(fd, c.at, SEEK_SET), c.at);
      name = std::string(c.prefix) + std::to_string(fd);
      if (name.rfind("link", 0) == 0) {
        ASSERT_EQ(symlink(("/dev/fd/" + std::to_string(fd)).c_str(), At("link").c_str()), 0);
        name = At("link");
      }
    }
    FileSys::File f;
    ASSERT_TRUE(FileSys::OpenForOutput(f, name));
    EXPECT_EQ(FileSys::WrittenInPlace(f), c.inPlace);
    EXPECT_EQ(FileSys::Write(f, "TAIL", 4), 4u);
    EXPECT_TRUE(FileSys::Close(f));
    EXPECT_EQ(Get(path), c.after);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << "replaced exactly when not in place";
    if (fd >= 0) {
      // The descriptor stays open and has moved on.
      EXPECT_EQ(lseek(fd, 0, SEEK_CUR), c.endsAt);
      close(fd);
    }
    unlink(At("link").c_str());
  }

  // A pipe, and the null device.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  FileSys::File f;
  ASSERT_TRUE(FileSys::OpenForOutput(f, "/dev/fd/" + std::to_string(p[1])));
  EXPECT_FALSE(FileSys::Rewind(f));
  EXPECT_FALSE(FileSys::Truncate(f));
  EXPECT_EQ(FileSys::Write(f, "piped", 5), 5u);
  EXPECT_TRUE(FileSys::Ready(f));
  EXPECT_TRUE(FileSys::Close(f));
  char buf[8] = {};
  EXPECT_EQ(read(p[0], buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "piped");
  ASSERT_TRUE(FileSys::OpenForOutput(f, "/dev/null"));
  EXPECT_TRUE(FileSys::WrittenInPlace(f));
  EXPECT_EQ(FileSys::Write(f, "gone", 4), 4u);
  EXPECT_TRUE(FileSys::Close(f));

  // Refused: a descriptor open for reading only, one that is closed, a
  // folder; nothing is created anywhere.
  const int closed = dup(p[0]);
  close(closed);
  const std::vector<std::string> refused = {"/dev/fd/" + std::to_string(p[0]),
                                            "/proc/self/fd/" + std::to_string(closed), dir};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FileSys::OpenForOutput(f, name));
    EXPECT_FALSE(FileSys::IsOpen(f));
  }
  close(p[0]);
  close(p[1]);
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
}

TEST_F(FileSysTest, RenameNeverReplacesAnExistingFile) {
  Put(At("A.CFG"), "a");
  Put(At("B.CFG"), "b");
  EXPECT_FALSE(FileSys::RenameNoReplace(At("A.CFG"), At("B.CFG")));
  EXPECT_EQ(Get(At("A.CFG")), "a");
  EXPECT_EQ(Get(At("B.CFG")), "b");
  EXPECT_FALSE(FileSys::RenameNoReplace(At("missing"), At("C.CFG")));
  EXPECT_TRUE(FileSys::RenameNoReplace(At("A.CFG"), At("C.CFG")));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"B.CFG", "C.CFG"}));
  EXPECT_EQ(Get(At("C.CFG")), "a");
}

TEST_F(FileSysTest, NewNameTakesEffectAtCloseAndRefusesAnExistingFile) {
  Put(At("A.WRK"), "a");
  Put(At("B.WRK"), "b");
  FileSys::File f;
  ASSERT_TRUE(FileSys::OpenExisting(f, At("A.WRK")));
  FileSys::SetNewName(f, At("B.WRK"));
  EXPECT_FALSE(FileSys::Close(f));
  EXPECT_EQ(Get(At("A.WRK")), "a");
  EXPECT_EQ(Get(At("B.WRK")), "b");
  ASSERT_TRUE(FileSys::OpenExisting(f, At("A.WRK")));
  FileSys::SetNewName(f, At("C.WRK"));
  EXPECT_TRUE(FileSys::Close(f));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"B.WRK", "C.WRK"}));
  EXPECT_FALSE(FileSys::Close(f));  // not open any more
}

TEST_F(FileSysTest, OnlyRegularFilesAreOpenedOrReplaced) {
  mkdir(At("sub").c_str(), 0755);
  mkfifo(At("fifo").c_str(), 0644);
  FileSys::File f;
  for (const char* name : {"sub", "fifo", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FileSys::Exists(At(name)));
    EXPECT_FALSE(FileSys::OpenExisting(f, At(name)));  // never blocks on the FIFO
    EXPECT_FALSE(FileSys::Done(f));
  }
  EXPECT_FALSE(FileSys::OpenForSave(f, At("sub")));
  EXPECT_FALSE(FileSys::OpenForSave(f, At("fifo")));
  EXPECT_FALSE(FileSys::OpenForSave(f, At("nofolder/X.CFG")));
  EXPECT_FALSE(FileSys::OpenForSave(f, ""));
  rmdir(At("sub").c_str());
  Put(At("X.CFG"), "x");
  EXPECT_TRUE(FileSys::Exists(At("X.CFG")));
  ASSERT_TRUE(FileSys::OpenExisting(f, At("X.CFG")));
  EXPECT_TRUE(FileSys::IsWritable(f));
  EXPECT_TRUE(FileSys::Close(f));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"X.CFG", "fifo"}));
}

// Runs check as an ordinary user (in a child process when the tests run as
// root); the child's exit code is check's result.
int AsOrdinaryUser(int (*check)(const std::string&), const std::string& dir) {
  if (geteuid() != 0) return check(dir);
  chmod(dir.c_str(), 0777);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(check(dir));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// Failures as bits: 1 not opened for reading, 2 opened for writing, 4 a
// write got through, 8 the save was not refused, 16 the old file changed,
// 32 a file was left behind.
int CheckReadOnlyFile(const std::string& dir) {
  const std::string path = dir + "/RO.CFG";
  int failures = 0;
  FileSys::File f;
  if (!FileSys::OpenExisting(f, path)) failures |= 1;
  if (FileSys::IsWritable(f)) failures |= 2;
  if (FileSys::Write(f, "x", 1) != 0) failures |= 4;
  FileSys::Close(f);
  FileSys::File s;
  if (FileSys::OpenForSave(s, path)) {
    failures |= 8;
    FileSys::Close(s);
  }
  std::ifstream in(path, std::ios::binary);
  if (std::string(std::istreambuf_iterator<char>(in), {}) != OldBytes) failures |= 16;
  return failures;
}

// Failures as bits: 1 the save into the locked folder succeeded, 2 a file
// appeared there.
int CheckLockedFolder(const std::string& dir) {
  const std::string locked = dir + "/locked";
  int failures = 0;
  FileSys::File f;
  if (FileSys::OpenForSave(f, locked + "/L.CFG")) {
    failures |= 1;
    FileSys::Close(f);
  }
  if (access((locked + "/L.CFG").c_str(), F_OK) == 0) failures |= 2;
  return failures;
}

TEST_F(FileSysTest, ReadOnlyFileOpensForReadingAndRefusesASave) {
  Put(At("RO.CFG"), OldBytes);
  chmod(At("RO.CFG").c_str(), 0444);
  EXPECT_EQ(AsOrdinaryUser(CheckReadOnlyFile, dir), 0);
  EXPECT_EQ(Get(At("RO.CFG")), OldBytes);
  EXPECT_EQ(Entries(), std::vector<std::string>{"RO.CFG"});
}

TEST_F(FileSysTest, SaveIntoAFolderWithoutWritePermissionFailsCleanly) {
  ASSERT_EQ(mkdir(At("locked").c_str(), 0555), 0);
  EXPECT_EQ(AsOrdinaryUser(CheckLockedFolder, dir), 0);
  DIR* d = opendir(At("locked").c_str());
  ASSERT_NE(d, nullptr);
  int names = 0;
  while (readdir(d) != nullptr) ++names;
  closedir(d);
  EXPECT_EQ(names, 2);  // only . and ..
}

TEST_F(FileSysTest, SaveThroughALinkReplacesTheFileItPointsTo) {
  Put(At("real.CFG"), OldBytes);
  ASSERT_EQ(symlink("real.CFG", At("link.CFG").c_str()), 0);
  EXPECT_TRUE(Save(At("link.CFG"), NewBytes));
  struct stat st {};
  ASSERT_EQ(lstat(At("link.CFG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Get(At("real.CFG")), NewBytes);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link.CFG", "real.CFG"}));
}

}  // namespace
