// kalvoarc as its users run it: the built binary on archives in a scratch
// directory, checked by exit code, output and the files it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kalvoarc/kalvoarc_run.h"
#include "support/expected_files.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

using kalvoarc_test::Installed;
using kalvoarc_test::KalvoarcRun;
using kalvoarc_test::Result;
using test_support::ExpectedFingerprint;
using test_support::Fingerprint;
using test_support::ReadHostFile;
using test_support::WriteHostFile;

// Every file below `root`, relative, sorted.
std::vector<std::string> Files(const fs::path& root) {
  // Only regular files are collected, so an empty directory does not show here and a test that
  // expects one asks fs::is_directory itself. The iterator throws when root does not exist.
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // generic_string() writes "/" on each host, so expected lists can be spelled as
    // "out/here/TEXT.TXT".
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
  }
  // Directory iteration has no fixed order. The sort is by byte value, so capitals come before
  // small letters: expected lists put "OTHER.TXT" before "hello.txt".
  std::sort(files.begin(), files.end());
  return files;
}

// Both Stage overloads hand back the name they were given, so a call can stand inside the argument
// list of Run: the archive is written while the list is built, before kalvoarc starts.
class KalvoarcTest : public KalvoarcRun {
 protected:
  // Puts a fixture (tests/fixtures/<dir>/<name>) into the working directory.
  std::string Stage(const std::string& dir, const std::string& name) {
    WriteHostFile(Work(name), test_support::Fixture(dir + "/" + name));
    return name;
  }
  // Builds the archive in memory from members. A test that needs a damaged or unusual one changes
  // a Member's fields before passing it here.
  std::string Stage(const std::string& name, const std::vector<lzh_test::Member>& members) {
    WriteHostFile(Work(name), lzh_test::ArchiveBytes(members));
    return name;
  }
};

// Gives only the name and the bytes and leaves the other fields at the builder's defaults, which
// the listing test shows as "-lh0-", level 0, 2025-01-01 12:00:00. Tests then alter single fields,
// such as crc or method.
lzh_test::Member Stored(const std::string& name, const std::string& data) {
  return lzh_test::Member(name, data);
}

TEST_F(KalvoarcTest, ListsEveryMember) {
  const Result r = Run({"l", Stage("method1", "members.lzh")});
  EXPECT_EQ(r.code, 0) << r.err;
  // The rows are matched with their column spacing. The last one is the total: 62810 packed of
  // 210992 original bytes is 29.77 percent, rounded to 29.8%.
  for (const char* row : {"    120000      32032 -lh1-  2024-05-06 07:08:10  0C25  TEXT.TXT",
                          "         0          0 -lh1-  2024-05-06 07:08:10  0000  EMPTY.TXT",
                          "    210992      62810  29.8% 6 members"}) {
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
  }
}

TEST_F(KalvoarcTest, ChecksWithoutWritingAnything) {
  const std::string good = Stage("method1", "members.lzh");
  Result r = Run({"t", good});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  TEXT.TXT  OK\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  EMPTY.TXT  OK\n"), std::string::npos) << r.out;

  // The data stays whole and only the recorded CRC is wrong, so the failure can come from nothing
  // but the comparison after decoding.
  lzh_test::Member bad = Stored("BAD.TXT", "hello");
  bad.crc = 0x1234;
  const std::string broken =
      Stage("BROKEN.LZH", {Stored("A.TXT", "first"), bad, Stored("C.TXT", "third")});
  // The bad member stands between two good ones: A.TXT shows that results before it are reported,
  // C.TXT that one failure does not end the check.
  r = Run({"t", broken});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("  A.TXT  OK\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  BAD.TXT  FAILED: CRC error: Is"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  C.TXT  OK\n"), std::string::npos) << r.out;  // a check goes on

  // Compressed data that ends long before the member does.
  const std::string members = ReadHostFile(Work(good));
  // The first header byte counts the header's bytes after the two leading ones (size and
  // checksum), so the packed data begins at 2 plus that value. The cast keeps a size of 128 or
  // more from turning negative. Of the 32032 packed bytes of TEXT.TXT, 2000 are taken.
  lzh_test::Member cut("CUT.TXT", members.substr(2 + static_cast<unsigned char>(members[0]), 2000));
  cut.method = '1';
  // The header promises the 120000 bytes of the full TEXT.TXT while its packed size matches the
  // 2000 bytes present. The archive's structure is therefore intact, and only decoding can notice
  // the loss.
  cut.original_size = 120000;
  r = Run({"t", Stage("CUT.LZH", {cut, Stored("AFTER.TXT", "after")})});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("  CUT.TXT  FAILED: damaged: its data gives fewer bytes"), std::string::npos)
      << r.out;
  // The next header stands where the sizes say: the damage is the member's
  // own, and the check goes on.
  EXPECT_NE(r.out.find("  AFTER.TXT  OK\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("kalvoarc: 1 of 2 members failed\n"), std::string::npos) << r.err;
  // Just the three staged archives are there: t decoded the members without leaving a file.
  EXPECT_EQ(Files(Work()), (std::vector<std::string>{"BROKEN.LZH", "CUT.LZH", "members.lzh"}));
}

TEST_F(KalvoarcTest, ExtractsByteExactIntoTheDirectory) {
  const Result r = Run({"x", Stage("method1", "members.lzh"), "-d", "out/here"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // Listed in the order Files() sorts them, as this list is also used to build the expected
  // result.
  const std::vector<std::string> names = {"BLOCK.BIN", "EMPTY.TXT",  "RANDOM.BIN",
                                          "RUNS.BIN",  "SPACES.TXT", "TEXT.TXT"};
  std::vector<std::string> expected_files;
  for (const std::string& name : names) expected_files.push_back("out/here/" + name);
  // The archive lies in the working directory too, and "members.lzh" sorts before "out/...", hence
  // the insertion at the front.
  expected_files.insert(expected_files.begin(), "members.lzh");
  EXPECT_EQ(Files(Work()), expected_files);
  for (const std::string& name : names) {
    EXPECT_EQ(Fingerprint(ReadHostFile(Work("out/here/" + name))),
              ExpectedFingerprint("method1", name))
        << name;
  }
}

TEST_F(KalvoarcTest, PatternsAndDirectoriesReachTheEngine) {
  // Each case names the arguments and the exact set of files below out. The lower-case patterns
  // show that letter case is ignored: "text.txt" selects TEXT.TXT. With "*es.txt" just SPACES.TXT
  // fits, so the letters after the star must really be compared.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;
  } cases[] = {
      {"a pattern selects", {"x", "members.lzh", "*.BIN"}, {"BLOCK.BIN", "RANDOM.BIN", "RUNS.BIN"}},
      {"two patterns", {"x", "members.lzh", "text.txt", "EMPTY.*"}, {"EMPTY.TXT", "TEXT.TXT"}},
      {"directories kept", {"x", "dirs.lzh"}, {"DOCS/API/INDEX.TXT", "DOCS/README.TXT"}},
      {"directories junked", {"x", "dirs.lzh", "-j"}, {"INDEX.TXT", "README.TXT"}},
      {"a pattern with a directory", {"x", "dirs.lzh", "DOCS\\API\\*.*"}, {"DOCS/API/INDEX.TXT"}},
      // As bsdtar: a star crosses directories, a directory selects what is under it.
      {"a star crosses directories",
       {"x", "dirs.lzh", "*.txt"},
       {"DOCS/API/INDEX.TXT", "DOCS/README.TXT"}},
      {"a directory selects its tree", {"x", "dirs.lzh", "docs/api"}, {"DOCS/API/INDEX.TXT"}},
      {"letters after a star count", {"x", "members.lzh", "*es.txt"}, {"SPACES.TXT"}},
  };
  Stage("method1", "members.lzh");
  Stage("lzh", "dirs.lzh");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Files of the previous case would otherwise spoil this one, either as extra names in the list
    // or as existing files that make x fail.
    fs::remove_all(Work("out"));
    std::vector<std::string> args = c.args;
    // The option goes in after the command and the archive and before any patterns, so each args
    // needs at least two entries. {"x", "dirs.lzh", "*.txt"} becomes {"x", "dirs.lzh", "-d",
    // "out", "*.txt"}.
    args.insert(args.begin() + 2, {"-d", "out"});
    const Result r = Run(args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(Files(Work("out")), c.files);
  }
}

TEST_F(KalvoarcTest, OptionsAnywhereBundledAndLong) {
  Stage("lzh", "dirs.lzh");
  // Both the archive's name and its member's name begin with a dash, so they can be told from
  // options only by the "--" in front of them.
  Stage("-ODD.LZH", {Stored("-DASH.TXT", "dash")});
  // The cases extract to the same out by different spellings. In "-jd" the value of -d is the next
  // argument; in "-qfjdout" the flags q, f and j come first and the rest of the word, "out", is
  // the value of -d.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> files;
  } cases[] = {
      {{"x", "dirs.lzh", "-d", "out"}, {"DOCS/API/INDEX.TXT", "DOCS/README.TXT"}},
      {{"-d", "out", "x", "dirs.lzh"}, {"DOCS/API/INDEX.TXT", "DOCS/README.TXT"}},
      {{"x", "--directory=out", "dirs.lzh", "--junk-paths"}, {"INDEX.TXT", "README.TXT"}},
      {{"x", "--directory", "out", "dirs.lzh", "*.TXT", "-j"}, {"INDEX.TXT", "README.TXT"}},
      {{"x", "dirs.lzh", "-jd", "out"}, {"INDEX.TXT", "README.TXT"}},
      {{"x", "dirs.lzh", "-qfjdout"}, {"INDEX.TXT", "README.TXT"}},
      {{"x", "-d", "out", "--", "-ODD.LZH", "-DASH.TXT"}, {"-DASH.TXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Most cases here do not pass -f, so files left by the one before would count as existing and
    // fail the run.
    fs::remove_all(Work("out"));
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(Files(Work("out")), c.files);
  }
}

TEST_F(KalvoarcTest, ExistingFilesAreLeftUnlessForced) {
  const std::string archive =
      Stage("NEW.LZH", {Stored("HELLO.TXT", "new hello"), Stored("OTHER.TXT", "other")});
  WriteHostFile(Work("out/hello.txt"), "old hello");  // found whatever its case
  Result r = Run({"x", archive, "-d", "out"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("  HELLO.TXT  FAILED: exists (use -f to overwrite or -n to skip)\n"),
            std::string::npos)
      << r.out;
  // A member that cannot be written because its file exists does not stop the run: OTHER.TXT is
  // still extracted, and the exit code of 1 tells of the other one.
  EXPECT_NE(r.out.find("  OTHER.TXT  OK\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("1 of 2 members extracted; 1 failed\n"), std::string::npos) << r.err;
  EXPECT_EQ(ReadHostFile(Work("out/hello.txt")), "old hello");

  // OTHER.TXT exists as well by now, from the run above, so both members are refused here.
  r = Run({"x", archive, "-d", "out", "--quiet"});  // errors only, on standard error
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("kalvoarc: HELLO.TXT: exists (use -f to overwrite or -n to skip)\n"),
            std::string::npos)
      << r.err;

  r = Run({"x", archive, "-d", "out", "--force"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(ReadHostFile(Work("out/hello.txt")), "new hello");
  // The forced run wrote into the file that was found, which keeps its own spelling "hello.txt". A
  // HELLO.TXT beside it would mean that the old file had not been recognised as the same name.
  EXPECT_EQ(Files(Work("out")), (std::vector<std::string>{"OTHER.TXT", "hello.txt"}));
}

TEST_F(KalvoarcTest, KeepExistingSkipsThemAndCountsThem) {
  const std::string archive =
      Stage("NEW.LZH", {Stored("HELLO.TXT", "new hello"), Stored("OTHER.TXT", "other")});
  WriteHostFile(Work("out/hello.txt"), "old hello");
  // With -n an existing file is an expected outcome and no failure: the exit code is 0, where the
  // same situation without -n gives 1.
  Result r = Run({"x", archive, "-d", "out", "-n"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");  // and no progress line: standard error is no terminal
  EXPECT_NE(r.out.find("  HELLO.TXT  skipped: exists\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("kalvoarc: 1 of 2 members extracted; 1 existing file kept\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadHostFile(Work("out/hello.txt")), "old hello");
  EXPECT_EQ(ReadHostFile(Work("out/OTHER.TXT")), "other");

  // The run above created OTHER.TXT, so nothing is left to extract. That is still a success, and
  // -q keeps even the summary away from both streams.
  r = Run({"x", archive, "-d", "out", "--keep-existing", "-q"});  // both exist now
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
}

TEST_F(KalvoarcTest, MembersNeverOverwriteEachOther) {
  // The two names differ in directory and in letter case. Kept apart by DOCS they both fit; with
  // -j they become README.TXT and readme.txt, which count as one name.
  const std::string archive =
      Stage("TWO.LZH", {Stored("README.TXT", "top"), Stored("DOCS\\readme.txt", "docs")});
  Result r = Run({"x", archive, "-d", "kept"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(Files(Work("kept")), (std::vector<std::string>{"DOCS/readme.txt", "README.TXT"}));

  for (const char* flags : {"-j", "-jf"}) {  // the second member fails, forced or not
    SCOPED_TRACE(flags);
    // Without this the second round would meet README.TXT from the first, and its result would mix
    // an old file with a clash between members.
    fs::remove_all(Work("flat"));
    r = Run({"x", archive, "-d", "flat", flags});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("  DOCS\\readme.txt  FAILED: same name as an earlier member"),
              std::string::npos)
        << r.out;
    // -f allows replacing files that were there before the run, but not one that an earlier member
    // of the same run has just written. The first member wins, and its text "top" shows it.
    EXPECT_EQ(Files(Work("flat")), std::vector<std::string>{"README.TXT"});
    EXPECT_EQ(ReadHostFile(Work("flat/README.TXT")), "top");
  }
}

// A file member whose name leaves no name below the destination ("", "."
// or "..") fails with that reason, not with advice about an existing file,
// and -f does not change it.
TEST_F(KalvoarcTest, MembersNamedLikeADirectoryGetTheirReason) {
  const std::string archive = Stage("DOTS.LZH", {Stored("", "empty"), Stored(".", "dot"),
                                                 Stored("..", "dots"), Stored("OK.TXT", "ok")});
  // The reason must be the same with -f, which would lift an "exists" refusal, and with -j, which
  // reduces a name to its last part.
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{}, {"-f"}, {"-j"}, {"-jf"}}) {
    SCOPED_TRACE(flags.empty() ? "plain" : flags[0]);
    fs::remove_all(Work("out"));
    std::vector<std::string> args = {"x", archive, "-d", "out"};
    args.insert(args.end(), flags.begin(), flags.end());
    const Result r = Run(args);
    EXPECT_EQ(r.code, 1);
    for (const char* name : {"", ".", ".."}) {
      // The name is printed as it is stored, so for the empty one the expected text is simply four
      // spaces followed by "FAILED".
      EXPECT_NE(
          r.out.find(std::string("  ") + name + "  FAILED: no file to make: the name is empty"),
          std::string::npos)
          << r.out;
    }
    EXPECT_EQ(r.err.find("exists"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Is a directory"), std::string::npos) << r.err;
    // The three odd names are the failures counted here; OK.TXT, the last member, is still
    // extracted after them.
    EXPECT_NE(r.err.find("3 failed"), std::string::npos) << r.err;
    EXPECT_EQ(ReadHostFile(Work("out/OK.TXT")), "ok");
  }
}

// On a terminal that is both standard output and standard error a failure
// is written once, on its member's line; with -q, or with standard error
// elsewhere, standard error has it.
TEST_F(KalvoarcTest, AFailureOnTheTerminalIsWrittenOnce) {
  if (!Installed("script")) GTEST_SKIP() << "script (util-linux) is not installed";
  Stage("A.LZH", {Stored("ONE.TXT", "new")});
  WriteHostFile(Work("ONE.TXT"), "old");
  // Counts how often the refusal appears in text. Stepping at by one after each hit keeps find()
  // from returning the same place again.
  const auto count = [](const std::string& text) {
    std::size_t found = 0;
    for (std::size_t at = 0; (at = text.find("exists (use -f", at)) != std::string::npos; ++at) {
      ++found;
    }
    return found;
  };
  // on_terminal is the number of times the refusal must appear in what script passes on from its
  // terminal.
  struct Row {
    const char* command;
    std::size_t on_terminal;
  };
  // ONE.TXT exists, so each command fails on it. The first has both streams on the terminal, where
  // a second copy would show. In the second -q drops the member's line, so standard error brings
  // the message. In the third standard error goes to a file, and the terminal has the member's
  // line.
  for (const Row row :
       {Row{"$K x A.LZH", 1}, Row{"$K x -q A.LZH", 1}, Row{"$K x A.LZH 2>err.txt", 1}}) {
    SCOPED_TRACE(row.command);
    // script needs a standard input to read, even an empty one.
    const Result r =
        Shell("script -qec " + kalvoarc_test::Quoted(row.command) + " /dev/null </dev/null");
    // The command was single-quoted, so $K reaches the shell that script starts unexpanded and is
    // replaced there.
    EXPECT_EQ(count(r.out), row.on_terminal) << r.out;
  }
  // Only the third command writes err.txt. Together with its one hit on the terminal this shows
  // that a failure is repeated on standard error when that leads elsewhere.
  EXPECT_EQ(count(ReadHostFile(Work("err.txt"))), 1u);
}

TEST_F(KalvoarcTest, PrintsMembersByteExactToStandardOutput) {
  const std::string archive = Stage("method1", "members.lzh");
  // The order of the members in the archive, which p must follow. It is not the sorted order that
  // Files() returns.
  const std::vector<std::string> order = {"TEXT.TXT",   "RANDOM.BIN", "RUNS.BIN",
                                          "SPACES.TXT", "BLOCK.BIN",  "EMPTY.TXT"};
  // The extracted files serve as the reference for p, so an ASSERT ends the test here if there is
  // nothing sound to compare with.
  Result r = Run({"x", archive, "-d", "ref", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string all;
  for (const std::string& name : order) all += ReadHostFile(Work("ref/" + name));

  r = Run({"p", archive});
  EXPECT_EQ(r.code, 0) << r.err;
  // EXPECT_TRUE on the comparison instead of EXPECT_EQ, which would print the 210992 bytes of
  // members on a mismatch.
  EXPECT_TRUE(r.out == all) << "p differs from x";
  // A pipe cannot be rewound, so finding a member in the middle of the archive has to work from
  // one forward read.
  r = Run({"p", "-", "RUNS.BIN"}, PipedIn(archive));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out == ReadHostFile(Work("ref/RUNS.BIN")));

  lzh_test::Member bad = Stored("BAD.TXT", "hello");
  bad.crc = 0x1234;
  r = Run({"p", Stage("BAD.LZH", {bad, Stored("GOOD.TXT", "fine")})});
  EXPECT_EQ(r.code, 1);
  // The bytes of a member with a wrong CRC are printed all the same, followed directly by the next
  // member. The error goes to standard error and the exit code, so the output holds nothing but
  // member data.
  EXPECT_EQ(r.out, "hellofine");
  EXPECT_NE(r.err.find("kalvoarc: BAD.TXT: CRC error"), std::string::npos) << r.err;

  if (!Installed("lhasa")) GTEST_SKIP() << "no lhasa";
  // lhasa puts a banner of three lines before each member's bytes, and
  // knows names of DOS archives in lower case.
  for (const std::string name : {"TEXT.TXT", "RANDOM.BIN"}) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Result theirs = Shell("lhasa p members.lzh " + lower);
    ASSERT_EQ(theirs.code, 0);
    std::string bytes = theirs.out;
    // Each round removes everything up to and including the first newline. Just three rounds are
    // made, as later newlines belong to the member.
    for (int line = 0; line < 3; ++line) bytes.erase(0, bytes.find('\n') + 1);
    r = Run({"p", archive, name});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out == bytes) << name << " differs from lhasa p";
  }
}

TEST_F(KalvoarcTest, ReadsTheArchiveFromAPipe) {
  const std::string archive = Stage("lzh", "dirs.lzh");
  Result r = Run({"l", "-"}, PipedIn(archive));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("2 members"), std::string::npos) << r.out;
  // The value of -d follows the bundle "-jd", so the lone "-" after "out" is the archive and
  // "*.TXT" the pattern.
  r = Run({"x", "-jd", "out", "-", "*.TXT"}, PipedIn(archive));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Files(Work("out")), (std::vector<std::string>{"INDEX.TXT", "README.TXT"}));
  // An empty input has no header to find. The message names "(standard input)" in the place of a
  // file, and the code is 2, as for other inputs that hold no archive.
  r = Run({"t", "-"}, PipedIn("/dev/null"));
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("kalvoarc: (standard input): no member header"), std::string::npos) << r.err;
}

// A self-extractor's code in front of the archive, with method strings of
// its own that look like headers but fail their level's check.
std::string ExtractorStub(std::size_t size) {
  // Fills the stub with bytes from a generator with a fixed seed, so each run of the tests sees
  // the same ones. Whenever the length reaches a multiple of 7000, two false headers of 32 bytes
  // each are added. A stub of 3000 bytes therefore has none, one of 200 KiB has 29 pairs.
  std::string stub = "MZ";
  std::uint32_t seed = 12345;
  while (stub.size() < size) {
    seed = seed * 1103515245 + 12345;
    stub += static_cast<char>(seed >> 16);
    if (stub.size() % 7000 == 0) {
      std::string level0(32, '\0');  // a wrong checksum
      // The first two bytes are the header size, 0x30, and the checksum, 0x01; the method string
      // follows at offset 2, where a real header has it. Byte 20, the level, stays zero.
      level0.replace(0, 7, "\x30\x01-lh5-");
      std::string level2 = level0;  // a total size of 20
      // Level 2 has a two-byte total size in place of the size and checksum, so both bytes are
      // set. With a total of 20 the header would end before its own level byte at offset 20, which
      // no real one can.
      level2[0] = 20;
      level2[1] = 0;
      level2[20] = 2;
      stub.append(level0).append(level2);
    }
  }
  // The false headers can carry the stub past the wanted size. Cutting it here puts the archive
  // that is appended at exactly offset size.
  return stub.substr(0, size);
}

TEST_F(KalvoarcTest, FindsTheArchiveBehindAnExtractor) {
  const std::string archive = test_support::Fixture("levels/level2.lzh");
  const std::string usage = lzh_test::ArchiveBytes({Stored("USAGE", "how to run me")}) + '\0';
  WriteHostFile(Work("sfx.exe"), ExtractorStub(200 * 1024) + archive);
  // The Amiga extractor's own usage member comes first, and its text says so.
  WriteHostFile(Work("amiga.run"), ExtractorStub(3000) + "LhASFX V1.2, usage" + usage + archive);
  // Differs from amiga.run by one character, "V1.3" for "V1.2". The text is then not the known
  // one, and the USAGE member counts as the archive itself.
  WriteHostFile(Work("notamiga.run"), ExtractorStub(3000) + "LhASFX V1.3, usage" + usage + archive);
  // Ten bytes beyond 1 MiB, so that a search which ends at 1 MiB would miss the header.
  WriteHostFile(Work("far.exe"), ExtractorStub(1024 * 1024 + 10) + archive);
  const std::vector<std::string> files = {"ONE.TXT", "docs/api/index.txt", "docs/big.bin"};

  // A stub past 1 MiB, as large Windows extractors have, is looked through
  // too, from a file or from standard input.
  struct Extraction {
    const char* out;
    const char* archive;  // "-": sent through a pipe from `piped`
    const char* piped;
  };
  // Each run extracts into a directory of its own, so the results stand side by side and can be
  // checked together afterwards.
  for (const Extraction& run :
       {Extraction{"out", "sfx.exe", ""}, Extraction{"piped", "-", "sfx.exe"},
        Extraction{"amiga", "amiga.run", ""}, Extraction{"far", "far.exe", ""},
        Extraction{"farpiped", "-", "far.exe"}}) {
    SCOPED_TRACE(run.out);
    Streams streams = OutputTo(test_support::kNullDevice);
    streams.piped_in = run.piped;
    const Result r = Run({"x", "-d", run.out, run.archive}, streams);
    EXPECT_EQ(r.code, 0) << r.err;
  }
  for (const char* out : {"out", "piped", "amiga", "far", "farpiped"}) {
    SCOPED_TRACE(out);
    // The full list is compared, so for amiga.run it also shows that the USAGE member was passed
    // over and not extracted.
    EXPECT_EQ(Files(Work(out)), files);
    EXPECT_EQ(ReadHostFile(Work(std::string(out) + "/ONE.TXT")), "The first member.\r\n");
  }
  Result r = Run({"l", "notamiga.run"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  USAGE\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" 1 member\n"), std::string::npos) << r.out;
  // A file without a header that passes its checks holds no archive.
  WriteHostFile(Work("none.exe"), ExtractorStub(1024 * 1024 + 10));
  // The same stub as in far.exe but with no archive behind it. Had any of the false headers been
  // accepted, the listing would not end with this message.
  r = Run({"l", "none.exe"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("no member header"), std::string::npos) << r.err;
}

TEST_F(KalvoarcTest, PatternsThatMatchNothingAreNamed) {
  const std::string archive = Stage("method1", "members.lzh");
  for (const char* command : {"l", "t", "x", "p"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, archive, "*.BIN", "NONE.*", "MISSING.TXT"};
    // Sends the extracted files to out, where they can be listed without the archive. The other
    // commands do not take -d.
    if (std::string_view(command) == "x") args.insert(args.end(), {"-d", "out"});
    const Result r = Run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("kalvoarc: NONE.*: no member matches\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kalvoarc: MISSING.TXT: no member matches\n"), std::string::npos) << r.err;
    // "*.BIN" selected members and must not be reported. A pattern without a match makes the exit
    // code 1 even when another one matched.
    EXPECT_EQ(r.err.find("*.BIN"), std::string::npos) << r.err;
  }
  // The members that matched were still extracted.
  EXPECT_EQ(Files(Work("out")), (std::vector<std::string>{"BLOCK.BIN", "RANDOM.BIN", "RUNS.BIN"}));
}

TEST_F(KalvoarcTest, DamagedWalkListsWhatItReadAndExtractsNothing) {
  std::string bytes = lzh_test::ArchiveBytes(
      {Stored("ONE.TXT", "first"), Stored("TWO.TXT", "second"), Stored("THREE.TXT", "third")});
  // In this level-0 archive a member takes 24 bytes plus its name and its data. ONE.TXT with
  // "first" takes 36 and TWO.TXT with "second" 37, so the third header starts at offset 73.
  // Changing a name or text above means changing this sum.
  const std::size_t third = (24 + 7 + 5) + (24 + 7 + 6);
  // The second byte of a level-0 header is its checksum. The header's other bytes stay as they
  // were, so the walk stops exactly at this offset and not at a size that leads astray.
  bytes[third + 1] = static_cast<char>(bytes[third + 1] + 1);  // a wrong header checksum
  WriteHostFile(Work("DAMAGED.LZH"), bytes);

  Result r = Run({"l", "DAMAGED.LZH"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("  ONE.TXT\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  TWO.TXT\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 members"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("stopped at offset " + std::to_string(third) + ": "), std::string::npos)
      << r.err;
  // The two members before the damage are whole, yet x, t and p refuse the archive altogether.
  // Only l shows what could be read. An archive that is merely cut short is treated differently;
  // see ACutArchiveGivesItsWholeMembers.
  for (const char* command : {"x", "t", "p"}) {
    SCOPED_TRACE(command);
    r = Run({command, "DAMAGED.LZH"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("the archive is damaged, so nothing is"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Files(Work()), std::vector<std::string>{"DAMAGED.LZH"});
}

// Where each member of a level-2 archive starts (its total header size and
// packed size lead to the next).
std::vector<std::size_t> Level2MemberStarts(const std::string& archive) {
  std::vector<std::size_t> starts;
  // Reads a little-endian number by starting at its highest byte: the bytes 34 12 (hex) with a
  // width of 2 give 0x1234.
  auto little = [&](std::size_t at, int width) {
    std::size_t value = 0;
    for (int i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(archive[at + i]);
    return value;
  };
  // Offset 0 holds the two-byte total header size and offset 7 the four-byte packed size; their
  // sum is the way to the next member. A zero byte in place of a header ends the archive. The
  // sizes are followed unchecked, so the archive has to be complete.
  for (std::size_t at = 0; at < archive.size() && archive[at] != '\0';
       at += little(at, 2) + little(at + 7, 4)) {
    starts.push_back(at);
  }
  return starts;
}

// An archive cut short is no damage of what comes before the cut: every
// whole member is used, the cut one fails with its reason and leaves no
// partial file, and the run says where the archive ended and exits 1.
TEST_F(KalvoarcTest, ACutArchiveGivesItsWholeMembers) {
  const std::string tree = test_support::Fixture("tree/level2-5.lzh");
  const std::vector<std::size_t> starts = Level2MemberStarts(tree);
  // An ASSERT, as starts[11] is read next and a changed fixture would otherwise be cut at the
  // wrong member.
  ASSERT_EQ(starts.size(), 14u);
  const std::size_t numbers = starts[11];  // src\numbers.txt, "-lh5-", 2425 bytes packed
  // The regular files that the eleven members before the cut leave, in the order of Files(). They
  // are fewer than the members because Files() does not list directories.
  const std::vector<std::string> before = {
      "a.txt",
      "a_rather_long_file_name_that_goes_on_and_on_for_sixty_chars_x.txt",
      "caf\u0398.txt",  // jlha's 0xE9 read as code page 437
      "empty.bin",
      "src/deep/empty too",
      "src/deep/er/still/mixed.bin"};
  const std::string stored = lzh_test::ArchiveBytes(
      {Stored("ONE.TXT", "first member"), Stored("TWO.TXT", std::string(5000, 'b'))}, false);
  // files is what x must leave, and printed the number of bytes p must write, which counts whole
  // members only.
  struct Row {
    const char* name;
    std::string bytes;
    const char* cut_member;  // null when the cut is in a header after whole members
    std::vector<std::string> files;
    std::size_t printed;
  };
  // The first cut falls 1260 bytes after the member's start, amid its 2425 packed bytes. The
  // second leaves 10 bytes of the header, too few to hold a name, so no member can be named. The
  // third takes 100 bytes off the 5000 of TWO.TXT; "first member" alone gives the 12 printed.
  const std::vector<Row> rows = {
      {"inside compressed data", tree.substr(0, numbers + 60 + 1200), "src\\numbers.txt", before,
       917},
      {"inside a header", tree.substr(0, numbers + 10), nullptr, before, 917},
      {"inside stored data", stored.substr(0, stored.size() - 100), "TWO.TXT", {"ONE.TXT"}, 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteHostFile(Work("cut.lzh"), row.bytes);
    fs::remove_all(Work("out"));
    Result r = Run({"x", "-q", "cut.lzh", "-d", "out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("kalvoarc: cut.lzh: the header walk stopped at offset "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the archive ends inside a member (cut short)"), std::string::npos)
        << r.err;
    if (row.cut_member != nullptr) {
      EXPECT_NE(r.err.find(std::string("kalvoarc: ") + row.cut_member +
                           ": cut short: the archive ends inside this member\n"),
                std::string::npos)
          << r.err;
    }
    // The cut member is missing from the list: what could be decoded of it does not stay behind as
    // a shorter file.
    EXPECT_EQ(Files(Work("out")), row.files);
    for (const char* command : {"t", "p"}) {
      SCOPED_TRACE(command);
      r = Run({command, "cut.lzh"});
      EXPECT_EQ(r.code, 1);
      if (std::string_view(command) == "p") {
        // Nothing of the cut member is printed, not even the bytes that precede the cut.
        EXPECT_EQ(r.out.size(), row.printed);
      }
    }
  }
  // out is cleared at the start of each round, so after the loop it still holds the result of the
  // last row.
  EXPECT_EQ(ReadHostFile(Work("out/ONE.TXT")), "first member");
}

TEST_F(KalvoarcTest, AStoppedExtractionSaysWhatWasSkipped) {
  const std::string archive = Stage("STOP.LZH", {Stored("A.TXT", "a"), Stored("DOCS\\B.TXT", "b"),
                                                 Stored("C.TXT", "c"), Stored("D.TXT", "d")});
  // A plain file named DOCS makes it impossible to create the directory for DOCS\B.TXT.
  WriteHostFile(Work("out/DOCS"), "a file where a directory is wanted");
  const Result r = Run({"x", archive, "-d", "out"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("  DOCS\\B.TXT  FAILED: "), std::string::npos) << r.out;
  // Unlike a bad CRC or an existing file, this failure ends the run. A.TXT was done before it, and
  // C.TXT and D.TXT are not tried: 1 extracted, 1 failed and 2 skipped make up the 4.
  EXPECT_NE(r.err.find("kalvoarc: 1 of 4 members extracted; 1 failed, 2 skipped\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Files(Work("out")), (std::vector<std::string>{"A.TXT", "DOCS"}));
}

TEST_F(KalvoarcTest, DirectoryEntriesAreDirectories) {
  // Three ways to store a directory: the method "-lhd-" with a final backslash, the same method
  // without one, and an empty stored member whose name ends in a backslash. Each must be taken as
  // a directory and not become an empty file.
  lzh_test::Member lhd("DOCS\\");
  lhd.method = 'd';
  lzh_test::Member bare_lhd("EMPTYDIR");
  bare_lhd.method = 'd';
  const std::string archive = Stage("DIRS.LZH", {lhd, Stored("DOCS\\A.TXT", "a"), bare_lhd,
                                                 Stored("STORED\\", ""), Stored("B.TXT", "b")});
  Result r = Run({"x", archive, "-d", "kept"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(Files(Work("kept")), (std::vector<std::string>{"B.TXT", "DOCS/A.TXT"}));
  // Files() leaves directories out, so the two that stay empty are checked on their own.
  EXPECT_TRUE(fs::is_directory(Work("kept/EMPTYDIR")));
  EXPECT_TRUE(fs::is_directory(Work("kept/STORED")));

  r = Run({"x", archive, "-d", "flat", "-j"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(Files(Work("flat")), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  // With -j the members lose their directories, so the directory entries have nothing to create
  // and are passed over without an error.
  for (const auto& entry : fs::directory_iterator(Work("flat"))) EXPECT_FALSE(entry.is_directory());

  r = Run({"l", archive});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("     <DIR>          0 -lhd-"), std::string::npos) << r.out;
  // EMPTYDIR is stored without a final backslash; the listing adds one, so that directories look
  // alike whatever their entry was.
  EXPECT_NE(r.out.find("  EMPTYDIR\\\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  STORED\\\n"), std::string::npos) << r.out;
  for (const char* command : {"t", "p"}) {
    r = Run({command, archive});
    EXPECT_EQ(r.code, 0) << command << r.out << r.err;
  }

  // unar makes the same directories of the "-lhd-" entries (it makes the
  // empty "STORED\" an empty file; lhasa fails on it, and stops at a "-lhd-"
  // name without a final "\").
  if (!Installed("unar")) GTEST_SKIP() << "no unar";
  // -D keeps unar from wrapping the result in a directory of its own, so its tree can be compared
  // with kept path by path.
  ASSERT_EQ(Shell("unar -q -D -o theirs DIRS.LZH").code, 0);
  EXPECT_TRUE(fs::is_directory(Work("theirs/DOCS")));
  EXPECT_TRUE(fs::is_directory(Work("theirs/EMPTYDIR")));
  EXPECT_EQ(ReadHostFile(Work("theirs/DOCS/A.TXT")), ReadHostFile(Work("kept/DOCS/A.TXT")));
}

TEST_F(KalvoarcTest, ListingDetails) {
  lzh_test::Member odd = Stored("ODD.TXT", "abcd");
  // Each field has its highest value. Month 15, hour 31, minute 63 and second 62 do not exist, so
  // the listing must say so instead of printing them.
  odd.date = static_cast<std::uint16_t>(127 << 9 | 15 << 5 | 31);  // 2107-15-31
  odd.time = static_cast<std::uint16_t>(31 << 11 | 63 << 5 | 31);  // 31:63:62
  const std::string archive = Stage("DATES.LZH", {Stored("FINE.TXT", "abcd"), odd});
  Result r = Run({"l", archive, "-v"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  Ratio Attr Lv OS       Name"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("-lh0-  2025-01-01 12:00:00"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("-lh0-  invalid date        "), std::string::npos) << r.out;
  // Four stored bytes of four give 100.0%. The attribute is 20, the level 0, and a "-" stands in
  // the OS column.
  EXPECT_NE(r.out.find("100.0%   20  0 -        FINE.TXT"), std::string::npos) << r.out;

  r = Run({"l", "-q", archive});  // the rows alone
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("Original"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FINE.TXT"), std::string::npos) << r.out;
}

TEST_F(KalvoarcTest, FailedWritesToStandardOutputAreErrors) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string archive = Stage("method1", "members.lzh");
  // Writes to /dev/full fail for want of space. The exit code must be 2, not the 1 of a failed
  // member, and it applies to the help text as well as to the commands.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"t", archive}, {"l", archive}, {"p", archive}, {"--help"}}) {
    SCOPED_TRACE(args.front());
    const Result r = Run(args, OutputTo("/dev/full"));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
  }
}

TEST_F(KalvoarcTest, NoStoredNameWritesOutsideTheDirectory) {
  Stage("lzh", "hostile.lzh");
  for (const char* keep : {"", "-j"}) {
    SCOPED_TRACE(keep);
    fs::remove_all(Work("deep"));
    // The destination lies two levels down, so a name that climbs by one or two ".." still ends
    // within Work(), where Files() finds it.
    std::vector<std::string> args = {"x", "hostile.lzh", "-d", "deep/out"};
    // An empty string would be passed on as an argument of its own, so the plain round adds
    // nothing.
    if (*keep != '\0') args.push_back(keep);
    // The exit code is left unchecked: what counts here is where files end up, not which members
    // are refused.
    Run(args);
    for (const std::string& file : Files(Work())) {
      // rfind with position 0 tests whether the path starts with "deep/out/". Apart from such
      // paths just the archive itself may be there.
      EXPECT_TRUE(file == "hostile.lzh" || file.rfind("deep/out/", 0) == 0) << file;
    }
    // Without this, a run that extracted nothing at all would pass the loop above.
    EXPECT_FALSE(Files(Work("deep/out")).empty());
  }
}

TEST_F(KalvoarcTest, AFailedMemberMakesExitCodeOne) {
  lzh_test::Member bad = Stored("BAD.TXT", "hello");
  bad.crc = 0x1234;
  lzh_test::Member unknown = Stored("ODD.TXT", "data");
  // Becomes "-lh9-" in the header. The member fails for its method, before its data matters, and
  // leaves no file, whereas BAD.TXT is decoded in full and kept.
  unknown.method = '9';
  const Result r =
      Run({"x", Stage("MIXED.LZH", {bad, unknown, Stored("GOOD.TXT", "fine")}), "-d", "out"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("  BAD.TXT  FAILED: CRC error: Is"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  ODD.TXT  FAILED: -lh9-: not supported"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  GOOD.TXT  OK\n"), std::string::npos) << r.out;
  // A CRC mismatch keeps the complete file, as the installer does.
  EXPECT_EQ(Files(Work("out")), (std::vector<std::string>{"BAD.TXT", "GOOD.TXT"}));
}

TEST_F(KalvoarcTest, ArchivesThatCannotBeUsed) {
  WriteHostFile(Work("notes.txt"), "no archive here, just words\n");
  Stage("method1", "truncated.lzh");
  Stage("method1", "members.lzh");
  // The code is 2 when there is no archive to work on, and 1 when one was read but a part of it or
  // a pattern failed.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {"missing", {"t", "nothing.lzh"}, 2, "file not found"},
      {"missing directory", {"l", "no/such/dir/a.lzh"}, 2, "no such directory"},
      {"a directory", {"l", "."}, 2, "kalvoarc: .: is a directory"},
      {"not an archive", {"l", "notes.txt"}, 2, "not an LZH archive"},
      {"cut short", {"t", "truncated.lzh"}, 1, "ends inside a member (cut short)"},
      {"nothing matches",
       {"x", "members.lzh", "-d", "out", "NONE.*"},
       1,
       "NONE.*: no member matches"},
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
  // Each usage error gives 2. --help gives 0 even after a complete command, which is then not
  // carried out.
  const struct {
    std::vector<std::string> args;
    int code;
    const char* text;
  } cases[] = {
      {{}, 2, "usage: kalvoarc"},
      {{"l"}, 2, "a command and an archive are needed"},
      {{"q", "members.lzh"}, 2, "unknown command 'q'"},
      {{"x", "members.lzh", "-z"}, 2, "unknown option '-z'"},
      {{"x", "members.lzh", "--zap"}, 2, "unknown option '--zap'"},
      {{"x", "members.lzh", "-k"}, 2, "-k is gone: x keeps the members' directories by default"},
      {{"l", "members.lzh", "-d", "out"}, 2, "-d/--directory is not an option of l"},
      {{"t", "members.lzh", "-v"}, 2, "-v/--verbose is not an option of t"},
      {{"x", "members.lzh", "-d", "a", "--directory=b"}, 2, "-d/--directory given twice"},
      {{"x", "members.lzh", "-d"}, 2, "-d/--directory needs an argument"},
      {{"--help"}, 0, "usage: kalvoarc"},
      {{"--version"}, 0, "kalvoarc "},
      {{"l", "members.lzh", "--help"}, 0, "usage: kalvoarc"},
      {{"x", "members.lzh", "-f", "-n"}, 2, "-f/--force and -n/--keep-existing exclude each other"},
      {{"p", "members.lzh", "-n"}, 2, "-n/--keep-existing is not an option of p"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    // front() must not be called on the empty list of the first case, so that one gets a label of
    // its own.
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args.front());
    EXPECT_EQ(r.code, c.code);
    // The text is looked for in both streams joined, as the usage can come as an answer to --help
    // or with an error.
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
  }
  // Several of the refused command lines are x with a valid archive, so this shows that the
  // arguments are checked before anything is written.
  EXPECT_EQ(Files(Work()), std::vector<std::string>{"members.lzh"});  // nothing extracted
}

TEST_F(KalvoarcTest, HelpFitsEightyColumns) {
  const Result r = Run({"--help"});
  std::istringstream lines(r.out);
  // getline removes the newline, so it does not count towards the 80. An empty help text would
  // pass here; UsageErrorsAndHelp checks that there is one.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80U) << line;
}

}  // namespace
