// kalvoarc against a hostile host: closed standard descriptors, pipes and
// FIFOs as archives, symbolic links planted in the destination, a member
// named like the archive. Every run goes through the shell under a time
// limit, so that a hang fails the test instead of stopping the suite.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/lzh_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTimedOut = 124;  // timeout(1)'s exit code

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

bool IsLink(const fs::path& path) { return fs::is_symlink(fs::symlink_status(path)); }

struct Result {
  int code = -1;
  std::string err;
};

class SafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kalvoarc_safety_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(Work());
    fs::create_directories(Outside());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Work(const std::string& relative = "") const { return root_ / "work" / relative; }
  fs::path Outside(const std::string& relative = "") const { return root_ / "outside" / relative; }

  // Runs `shell` in the work directory, where $K names kalvoarc, with
  // standard error captured and a time limit of 20 s.
  Result Shell(const std::string& shell) {
    const std::string command = "cd '" + Work().string() + "' && K='" +
                                std::string(KALVOSET_BINARY_DIR) + "/kalvoarc' timeout 20 sh -c '" +
                                shell + "' >'" + (root_ / "out").string() + "' 2>'" +
                                (root_ / "err").string() + "'";
    Result result;
    const int status = std::system(command.c_str());
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = ReadAll(root_ / "err");
    return result;
  }

  fs::path root_;
};

const std::vector<lzh_test::Member> kThreeMembers = {
    lzh_test::Member("ONE.TXT", "first member"),
    lzh_test::Member("TWO.TXT", std::string(5000, 'b')),
    lzh_test::Member("THREE.TXT", "third"),
};

TEST_F(SafetyTest, ClosedStandardDescriptorsNeverReachTheArchive) {
  const std::string archive = lzh_test::ArchiveBytes(kThreeMembers);
  WriteAll(Work("a.lzh"), archive);
  // Standard error is the file the harness reads, so it is closed inside.
  for (const char* command : {"$K l a.lzh", "$K t a.lzh", "$K x -f a.lzh -d out"}) {
    for (const char* closing : {">&-", "2>&-", ">&- 2>&-", "<&- >&- 2>&-"}) {
      SCOPED_TRACE(std::string(command) + " " + closing);
      const Result r = Shell(std::string(command) + " " + closing);
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(ReadAll(Work("a.lzh")), archive);
    }
  }
  EXPECT_EQ(ReadAll(Work("out/TWO.TXT")), std::string(5000, 'b'));
}

TEST_F(SafetyTest, PipesAndFifosEndInsteadOfHanging) {
  WriteAll(Work("a.lzh"), lzh_test::ArchiveBytes(kThreeMembers));
  ASSERT_EQ(::mkfifo(Work("fifo.lzh").c_str(), 0600), 0);
  struct Row {
    const char* shell;
    const char* message;
  };
  const Row rows[] = {
      {"cat a.lzh | $K t /dev/stdin", "not a pipe"},
      {"cat a.lzh | $K x /dev/stdin -d out", "not a pipe"},
      {"$K t fifo.lzh", "not an LZH archive"},  // nobody writes: the FIFO ends at once
      {"(cat a.lzh > fifo.lzh &) ; $K l fifo.lzh", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shell);
    const Result r = Shell(row.shell);
    EXPECT_NE(r.code, kTimedOut);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(Work("out/ONE.TXT")));
}

TEST_F(SafetyTest, LinksInTheDestinationAreReplacedNeverWrittenThrough) {
  WriteAll(Outside("target.txt"), "outside, keep me");
  WriteAll(Outside("lower.txt"), "outside too");
  fs::create_directories(Work("out"));
  fs::create_symlink(Outside("target.txt"), Work("out/ONE.TXT"));
  fs::create_symlink(Outside("not-yet.txt"), Work("out/TWO.TXT"));  // dangling
  fs::create_symlink(Outside("lower.txt"), Work("out/three.txt"));  // found whatever the case
  WriteAll(Work("a.lzh"), lzh_test::ArchiveBytes(kThreeMembers));

  // Without -f every link stays, as any existing name does.
  Result r = Shell("$K x a.lzh -d out >/dev/null");
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_TRUE(IsLink(Work("out/ONE.TXT")));

  r = Shell("$K x -f a.lzh -d out >/dev/null");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadAll(Outside("target.txt")), "outside, keep me");
  EXPECT_EQ(ReadAll(Outside("lower.txt")), "outside too");
  EXPECT_FALSE(fs::exists(Outside("not-yet.txt")));
  for (const char* name : {"ONE.TXT", "TWO.TXT", "three.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsLink(Work("out") / name));
    EXPECT_TRUE(fs::is_regular_file(Work("out") / name));
  }
  EXPECT_EQ(ReadAll(Work("out/ONE.TXT")), "first member");
  EXPECT_EQ(ReadAll(Work("out/three.txt")), "third");
  EXPECT_FALSE(fs::exists(Work("out/THREE.TXT")));
}

TEST_F(SafetyTest, AFailingMemberLeavesALinksTargetAlone) {
  WriteAll(Outside("target.txt"), "outside, keep me");
  fs::create_directories(Work("out"));
  fs::create_symlink(Outside("target.txt"), Work("out/CUT.TXT"));
  lzh_test::Member unknown("CUT.TXT", "packed by a method we do not know");
  unknown.method = '5';  // fails after the create, which is then deleted
  WriteAll(Work("a.lzh"), lzh_test::ArchiveBytes({unknown}));

  const Result r = Shell("$K x -f a.lzh -d out >/dev/null");
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(ReadAll(Outside("target.txt")), "outside, keep me");
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(Outside()), fs::directory_iterator()),
            std::vector<fs::path>{Outside("target.txt")});
}

TEST_F(SafetyTest, ALinkedDirectoryBelowTheDestinationIsRefused) {
  fs::create_directories(Outside("dir"));
  fs::create_directories(Work("out"));
  fs::create_symlink(Outside("dir"), Work("out/sub"));
  fs::create_directories(Work("real"));
  fs::create_symlink(Work("real"), Work("dest-link"));  // the destination itself: the user's choice
  WriteAll(Work("a.lzh"), lzh_test::ArchiveBytes({lzh_test::Member("SUB\\FILE.TXT", "x"),
                                                  lzh_test::Member("SUB\\DEEP\\FILE.TXT", "y"),
                                                  lzh_test::Member("OK.TXT", "fine")}));

  Result r = Shell("$K x a.lzh -d out");
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(fs::is_empty(Outside("dir")));
  EXPECT_TRUE(IsLink(Work("out/sub")));
  EXPECT_EQ(ReadAll(Work("out/OK.TXT")), "fine");

  r = Shell("$K x a.lzh -d dest-link >/dev/null");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadAll(Work("real/SUB/DEEP/FILE.TXT")), "y");
}

TEST_F(SafetyTest, AMemberNamedLikeTheArchiveCannotReplaceIt) {
  const std::string archive = lzh_test::ArchiveBytes(
      {lzh_test::Member("A.TXT", "a"), lzh_test::Member("self.lzh", "overwritten"),
       lzh_test::Member("SELF.LZH", "overwritten too"), lzh_test::Member("B.TXT", "b")});
  WriteAll(Work("self.lzh"), archive);
  fs::create_hard_link(Work("self.lzh"), Work("hard.lzh"));

  for (const char* shell : {"$K x -f self.lzh -d . >out.txt", "$K x -f hard.lzh -d . >out.txt"}) {
    SCOPED_TRACE(shell);
    const Result r = Shell(shell);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(ReadAll(Work("self.lzh")), archive);
    EXPECT_EQ(ReadAll(Work("A.TXT")), "a");
    EXPECT_EQ(ReadAll(Work("B.TXT")), "b");
    const std::string out = ReadAll(Work("out.txt"));
    EXPECT_NE(out.find("  self.lzh  FAILED: Cannot create output file"), std::string::npos) << out;
    EXPECT_NE(out.find("  SELF.LZH  FAILED: same name as an earlier member"), std::string::npos)
        << out;
  }
}

}  // namespace
