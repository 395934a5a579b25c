// Outputs that must not destroy inputs: an output path that names one of
// the command's own files (by any name: the same, another spelling, a
// symbolic or a hard link) is refused with exit code 2 and no file changes;
// `learn --errors` finishes its error file before BASE.CFG is replaced, so
// under every failing call of the file layer exit code 2 means that no file
// changed; and UTF-8 in a CSV file is decoded strictly, each malformed form
// refused with its line named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/FileSys.h"
#include "tests/cli/CliSupport.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/support/FaultFiles.h"

using namespace CliSupport;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// RunCli, and how often the file layer was called for `op` during the run.
Result RunCounted(const std::vector<std::string>& args, const FaultFiles::FaultPlan& plan,
                  FaultFiles::FaultOp op, long& calls) {
  std::vector<std::string> all = {"kelvaron-cli"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Cli::Out = out;
  Cli::Err = err;
  Main::Reset();
  FaultFiles::SetFaults(plan);
  Result r;
  r.code = Cli::Run(static_cast<int>(all.size()), argv.data());
  calls = FaultFiles::CallCount(op);
  FaultFiles::SetFaults({});
  Cli::Reset();
  r.out = Drain(out);
  r.err = Drain(err);
  return r;
}

class CliOutputsTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Put("net.CFG", SmallConfig());
    Put("net.WRK", FileBytes::WorkFile(2, 1, {{{0, 0, 0}, "null"}, {{1, 1, 1}, "eins"}}));
    Put("STANDARD.FKT", LearningTable());
    base = Path("net");
    table = Path("STANDARD.FKT");
  }
  std::string base, table;
};

TEST_F(CliOutputsTest, AnOutputThatNamesAnInputIsRefused) {
  ASSERT_EQ(symlink(Path("net.CFG").c_str(), Path("link.csv").c_str()), 0);
  ASSERT_EQ(link(Path("net.WRK").c_str(), Path("hard.csv").c_str()), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    const char* names;  // the file the output would have destroyed
  };
  const std::vector<Case> cases = {
      {{"learn", base, "--passes", "3", "--rate", "0.5", "--table", table, "--errors",
        Path("net.CFG")},
       "net.CFG"},
      {{"learn", base, "--passes", "3", "--rate", "0.5", "--table", table, "--errors", "net.WRK"},
       "net.WRK"},
      {{"learn", base, "--passes", "3", "--rate", "0.5", "--table", table, "--errors",
        "./STANDARD.FKT"},
       "STANDARD.FKT"},
      {{"learn", "net", "--passes", "3", "--rate", "0.5", "--table", table, "--errors",
        dir + "/./net.CFG"},
       "net.CFG"},
      {{"learn", base, "--passes", "3", "--rate", "0.5", "--table", table, "--errors", "link.csv"},
       "net.CFG"},
      {{"export", base, "--csv", Path("net.WRK")}, "net.WRK"},
      {{"export", "net", "--csv", "net.CFG"}, "net.CFG"},
      {{"export", base, "--csv", "hard.csv"}, "net.WRK"},
      {{"export", base, "--csv", "link.csv"}, "net.CFG"},
  };
  const Files before = Snapshot(dir);
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    const Result r = RunCli(c.args);
    EXPECT_EQ(r.code, 2) << what << r.err;
    EXPECT_TRUE(Contains(r.err, c.names)) << what << r.err;
    EXPECT_TRUE(Contains(r.err, "dieselbe Datei")) << what << r.err;
    EXPECT_EQ(Changes(before, Snapshot(dir)), "") << what;
  }
  // A different file of the same name elsewhere is no conflict.
  ASSERT_EQ(mkdir(Path("out").c_str(), 0700), 0);
  EXPECT_EQ(RunCli({"export", base, "--csv", Path("out/net.WRK")}).code, 0);
  ASSERT_EQ(chdir(cwd), 0);
}

// Every failing call of the file layer in `learn --errors`: exit code 2
// leaves both files as they were; otherwise both hold the new content (or,
// with exit code 3, the error file, which is put in place first, is new
// while the message says what is not complete).
TEST_F(CliOutputsTest, LearnWithErrorsFileChangesNothingWhenItFails) {
  using FaultFiles::FaultKind;
  using FaultFiles::FaultOp;
  const std::vector<std::string> args = {
      "learn", base,      "--passes", "3",        "--rate",
      "0.5",   "--table", table,      "--errors", Path("errors.csv")};
  Put("errors.csv", "old\n");
  const Files before = Snapshot(dir);
  ASSERT_EQ(RunCli(args).code, 0);
  const std::string newCfg = Get("net.CFG"), newErrors = Get("errors.csv");
  int failed = 0, partial = 0;
  for (FaultOp op :
       {FaultOp::Write, FaultOp::Fsync, FaultOp::Close, FaultOp::Open, FaultOp::Rename}) {
    for (long n = 1;; ++n) {
      for (const auto& [name, bytes] : before) WriteFile(name, bytes);
      FaultFiles::FaultPlan plan;
      plan.failOp = op;
      plan.failAt = n;
      plan.failKind = FaultKind::Eio;
      long calls = 0;
      const Result r = RunCounted(args, plan, op, calls);
      const std::string what = "fault " + std::to_string(static_cast<int>(op)) + " at call " +
                               std::to_string(n) + ": exit " + std::to_string(r.code) + " " + r.err;
      if (r.code == 2) {
        ++failed;
        EXPECT_EQ(Changes(before, Snapshot(dir)), "") << what;
      } else if (r.code == 3) {
        ++partial;
        EXPECT_EQ(Get("errors.csv"), newErrors) << what;
        EXPECT_TRUE(Get("net.CFG") == newCfg || Get("net.CFG") == before.at(Path("net.CFG")))
            << what;
        EXPECT_TRUE(Contains(r.err, "ersetzt")) << what;
      } else {
        EXPECT_EQ(r.code, 0) << what;
        EXPECT_EQ(Get("net.CFG"), newCfg) << what;
        EXPECT_EQ(Get("errors.csv"), newErrors) << what;
      }
      for (const std::string& n2 : FilesTest::Entries(dir))
        EXPECT_NE(n2[0], '.') << what << ": left " << n2;
      if (calls < n) break;
      ASSERT_LT(n, 10000) << what;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(failed, 0);
  std::printf(
      "[ errors ] learn --errors under faults: exit 2 with nothing changed %d times, "
      "exit 3 %d times\n",
      failed, partial);
}

// Malformed UTF-8 in the comment column of an import, each refused with
// the line named, nothing written.
TEST_F(CliOutputsTest, MalformedUtf8IsRefusedWithItsLine) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"stray continuation byte", "\x80"},
      {"continuation byte after ASCII", "a\xbf"},
      {"lead byte without its continuation", "\xc3"},
      {"lead byte followed by ASCII", "\xc3("},
      {"three-byte form cut short", "\xe2\x82"},
      {"overlong NUL", std::string("\xc0\x80")},
      {"overlong slash", "\xc0\xaf"},
      {"overlong two-byte lead C1", "\xc1\xbf"},
      {"overlong three-byte form", "\xe0\x80\xaf"},
      {"overlong four-byte form", "\xf0\x80\x80\xaf"},
      {"surrogate D800", "\xed\xa0\x80"},
      {"surrogate DFFF", "\xed\xbf\xbf"},
      {"past U+10FFFF", "\xf4\x90\x80\x80"},
      {"lead byte F5", "\xf5\x80\x80\x80"},
      {"lead byte FF", "\xff"},
      {"lead byte FE", "\xfe"},
  };
  const Files before = Snapshot(dir);
  for (const Case& c : cases) {
    WriteFile(Path("in.csv"), "a,b,y,comment\n0,0,0,gut\n1,1,1,x" + c.bytes + "y\n");
    const Files withCsv = Snapshot(dir);
    const Result r = RunCli({"import", base, "--csv", Path("in.csv")});
    EXPECT_EQ(r.code, 2) << c.name << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, "Zeile 3")) << c.name << ": " << r.err;
    EXPECT_EQ(Changes(withCsv, Snapshot(dir)), "") << c.name;
  }
  // The well-formed neighbours pass: the largest two-, three- and
  // four-byte forms decode (and are refused only as characters the code
  // page lacks), and umlauts arrive.
  WriteFile(Path("in.csv"), "a,b,y,comment\n1,1,1,\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\n");
  EXPECT_EQ(RunCli({"import", base, "--csv", Path("in.csv")}).code, 0);
  for (const std::string& ok : {std::string("\xdf\xbf"), std::string("\xef\xbf\xbf"),
                                std::string("\xf4\x8f\xbf\xbf"), std::string("\xee\x80\x80")}) {
    WriteFile(Path("in.csv"), "a,b,y,comment\n1,1,1," + ok + "\n");
    const Result r = RunCli({"import", base, "--csv", Path("in.csv")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Contains(r.err, "gibt es")) << r.err;
  }
  (void)before;
}

// A NUL that arrives by decoding is refused as the NUL byte itself is.
TEST_F(CliOutputsTest, ANulInACommentIsRefusedInEveryForm) {
  for (const std::string& nul : {std::string(1, '\0'), std::string("\xc0\x80"),
                                 std::string("\xe0\x80\x80"), std::string("\xf0\x80\x80\x80")}) {
    WriteFile(Path("in.csv"), "a,b,y,comment\n1,1,1,vor" + nul + "nach\n");
    const Files withCsv = Snapshot(dir);
    const Result r = RunCli({"import", base, "--csv", Path("in.csv")});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_TRUE(Contains(r.err, "Zeile 2")) << r.err;
    EXPECT_EQ(Changes(withCsv, Snapshot(dir)), "");
  }
}

// A save replaces a file by a new one, so another hard link of the old file
// keeps the old content: the run says so once on standard error, and only
// when there was such a link.
TEST_F(CliOutputsTest, ASaveOverAHardLinkSaysOnceThatTheLinkKeepsTheOldContent) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string file;  // the output that has a second name
  };
  const std::vector<Case> cases = {
      {"learn", {"learn", base, "--passes", "2", "--rate", "0.5", "--table", table}, "net.CFG"},
      {"learn --errors",
       {"learn", base, "--passes", "2", "--rate", "0.5", "--table", table, "--errors",
        Path("errors.csv")},
       "errors.csv"},
      {"work", {"work", base, "--table", table}, "net.WRK"},
      {"export --csv", {"export", base, "--csv", Path("out.csv")}, "out.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.file, "old content\n");
    if (c.file == "net.CFG") Put(c.file, SmallConfig());
    if (c.file == "net.WRK")
      Put(c.file, FileBytes::WorkFile(2, 1, {{{0, 0, 0}, "null"}, {{1, 1, 1}, "eins"}}));
    const std::string old = Get(c.file);
    ASSERT_EQ(link(Path(c.file).c_str(), Path("second name").c_str()), 0);
    Result r = RunCli(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(Get(c.file), old);
    EXPECT_EQ(Get("second name"), old);
    size_t notes = 0;
    for (size_t at = r.err.find("harte Link"); at != std::string::npos;
         at = r.err.find("harte Link", at + 1))
      ++notes;
    EXPECT_EQ(notes, 1u) << r.err;
    EXPECT_TRUE(Contains(r.err, "\"" + Path(c.file) + "\"")) << r.err;
    // Now the file has one name: no note.
    r = RunCli(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "harte")) << r.err;
    ASSERT_EQ(unlink(Path("second name").c_str()), 0);
  }
}

}  // namespace
