// kalvoarc as its users run it: the built binary on archives in a scratch
// directory, checked by exit code, output and the files it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/lzh_builder.h"
#include "support/expected_files.h"
#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;

using test_support::ExpectedFingerprint;
using test_support::Fingerprint;
using test_support::ReadHostFile;
using test_support::WriteHostFile;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// Every file below `root`, relative, sorted.
std::vector<std::string> Files(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class KalvoarcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kalvoarc_test_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs kalvoarc with `args` in the scratch directory Work().
  Result Run(const std::vector<std::string>& args) {
    std::string command = "cd ";
    command.append(Quoted((root_ / "work").string()));
    command.append(" && ");
    command.append(Quoted(std::string(KALVOSET_BINARY_DIR) + "/kalvoarc"));
    for (const std::string& arg : args) command.append(" ").append(Quoted(arg));
    command.append(" >").append(Quoted((root_ / "out").string()));
    command.append(" 2>").append(Quoted((root_ / "err").string()));
    Result result;
    const int status = std::system(command.c_str());
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadHostFile(root_ / "out");
    result.err = ReadHostFile(root_ / "err");
    return result;
  }

  // Puts a fixture (tests/fixtures/<dir>/<name>) into the working directory.
  std::string Stage(const std::string& dir, const std::string& name) {
    WriteHostFile(root_ / "work" / name, test_support::Fixture(dir + "/" + name));
    return name;
  }
  std::string Stage(const std::string& name, const std::vector<lzh_test::Member>& members) {
    WriteHostFile(root_ / "work" / name, lzh_test::ArchiveBytes(members));
    return name;
  }

  fs::path Work(const std::string& relative = "") const { return root_ / "work" / relative; }

  fs::path root_;
};

lzh_test::Member Stored(const std::string& name, const std::string& data) { return lzh_test::Member(name, data); }

TEST_F(KalvoarcTest, ListsEveryMember) {
  const Result r = Run({"l", Stage("method1", "members.lzh")});
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* row : {"    120000      32032 -lh1-  2024-05-06 07:08:10  0C25  TEXT.TXT",
                          "         0          0 -lh1-  2024-05-06 07:08:10  0000  EMPTY.TXT",
                          "    210992      62810 6 members"}) {
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
  }
}

TEST_F(KalvoarcTest, ChecksWithoutWritingAnything) {
  const std::string good = Stage("method1", "members.lzh");
  Result r = Run({"t", good});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  TEXT.TXT  OK\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  EMPTY.TXT  OK\n"), std::string::npos) << r.out;

  lzh_test::Member bad = Stored("BAD.TXT", "hello");
  bad.crc = 0x1234;
  const std::string broken = Stage("BROKEN.LZH", {Stored("A.TXT", "first"), bad, Stored("C.TXT", "third")});
  r = Run({"t", broken});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("  A.TXT  OK\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  BAD.TXT  FAILED: CRC error: Is"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  C.TXT  OK\n"), std::string::npos) << r.out;  // a check goes on

  // Compressed data that ends long before the member does.
  const std::string members = ReadHostFile(Work(good));
  lzh_test::Member cut("CUT.TXT", members.substr(2 + static_cast<unsigned char>(members[0]), 2000));
  cut.method = '1';
  cut.original_size = 120000;
  r = Run({"t", Stage("CUT.LZH", {cut})});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("  CUT.TXT  FAILED: the archive ends inside this member's data"), std::string::npos)
      << r.out;
  EXPECT_EQ(Files(Work()), (std::vector<std::string>{"BROKEN.LZH", "CUT.LZH", "members.lzh"}));
}

TEST_F(KalvoarcTest, ExtractsByteExactIntoTheDirectory) {
  const Result r = Run({"x", Stage("method1", "members.lzh"), "-d", "out/here"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::vector<std::string> names = {"BLOCK.BIN", "EMPTY.TXT", "RANDOM.BIN",
                                          "RUNS.BIN",  "SPACES.TXT", "TEXT.TXT"};
  std::vector<std::string> expected_files;
  for (const std::string& name : names) expected_files.push_back("out/here/" + name);
  expected_files.insert(expected_files.begin(), "members.lzh");
  EXPECT_EQ(Files(Work()), expected_files);
  for (const std::string& name : names) {
    EXPECT_EQ(Fingerprint(ReadHostFile(Work("out/here/" + name))), ExpectedFingerprint("method1", name)) << name;
  }
}

TEST_F(KalvoarcTest, PatternsAndKeepDirsReachTheEngine) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;
  } cases[] = {
      {"a pattern selects", {"x", "members.lzh", "*.BIN"}, {"BLOCK.BIN", "RANDOM.BIN", "RUNS.BIN"}},
      {"two patterns", {"x", "members.lzh", "text.txt", "EMPTY.*"}, {"EMPTY.TXT", "TEXT.TXT"}},
      {"directories dropped", {"x", "dirs.lzh"}, {"INDEX.TXT", "README.TXT"}},
      {"directories kept", {"x", "dirs.lzh", "-k"}, {"DOCS/API/INDEX.TXT", "DOCS/README.TXT"}},
      {"a pattern with a directory", {"x", "dirs.lzh", "-k", "DOCS\\API\\*.*"}, {"DOCS/API/INDEX.TXT"}},
  };
  Stage("method1", "members.lzh");
  Stage("lzh", "dirs.lzh");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Work("out"));
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 2, {"-d", "out"});
    const Result r = Run(args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(Files(Work("out")), c.files);
  }
}

TEST_F(KalvoarcTest, NoStoredNameWritesOutsideTheDirectory) {
  Stage("lzh", "hostile.lzh");
  for (const char* keep : {"", "-k"}) {
    SCOPED_TRACE(keep);
    fs::remove_all(Work("deep"));
    std::vector<std::string> args = {"x", "hostile.lzh", "-d", "deep/out"};
    if (*keep != '\0') args.push_back(keep);
    Run(args);
    for (const std::string& file : Files(Work())) {
      EXPECT_TRUE(file == "hostile.lzh" || file.rfind("deep/out/", 0) == 0) << file;
    }
    EXPECT_FALSE(Files(Work("deep/out")).empty());
  }
}

TEST_F(KalvoarcTest, AFailedMemberMakesExitCodeOne) {
  lzh_test::Member bad = Stored("BAD.TXT", "hello");
  bad.crc = 0x1234;
  lzh_test::Member unknown = Stored("ODD.TXT", "data");
  unknown.method = '5';
  const Result r = Run({"x", Stage("MIXED.LZH", {bad, unknown, Stored("GOOD.TXT", "fine")}), "-d", "out"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("  BAD.TXT  FAILED: CRC error: Is"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  ODD.TXT  FAILED: Unknown compression method used"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  GOOD.TXT  OK\n"), std::string::npos) << r.out;
  // A CRC mismatch keeps the complete file, as the installer does.
  EXPECT_EQ(Files(Work("out")), (std::vector<std::string>{"BAD.TXT", "GOOD.TXT"}));
}

TEST_F(KalvoarcTest, ArchivesThatCannotBeUsed) {
  WriteHostFile(Work("notes.txt"), "no archive here, just words\n");
  Stage("method1", "truncated.lzh");
  Stage("method1", "members.lzh");
  const struct {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {"missing", {"t", "nothing.lzh"}, 2, "file not found"},
      {"missing directory", {"l", "no/such/dir/a.lzh"}, 2, "no such directory"},
      {"not an archive", {"l", "notes.txt"}, 2, "not an LZH archive"},
      {"no end marker", {"t", "truncated.lzh"}, 1, "ends before its end marker"},
      {"nothing matches", {"x", "members.lzh", "-d", "out", "NONE.*"}, 1, "no member selected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(KalvoarcTest, UsageErrorsAndHelp) {
  Stage("method1", "members.lzh");
  const struct {
    std::vector<std::string> args;
    int code;
    const char* text;
  } cases[] = {
      {{}, 2, "usage: kalvoarc"},
      {{"l"}, 2, "a command and an archive are needed"},
      {{"q", "members.lzh"}, 2, "unknown command 'q'"},
      {{"x", "members.lzh", "-z"}, 2, "unknown option '-z' for x"},
      {{"l", "members.lzh", "-k"}, 2, "unknown option '-k' for l"},
      {{"x", "members.lzh", "-d"}, 2, "-d needs a directory"},
      {{"--help"}, 0, "usage: kalvoarc"},
      {{"--version"}, 0, "kalvoarc "},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args.front());
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
  }
  EXPECT_EQ(Files(Work()), std::vector<std::string>{"members.lzh"});  // nothing extracted
}

}  // namespace
