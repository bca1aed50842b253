// kalvoarc against a hostile host: closed standard descriptors, pipes and
// FIFOs as archives, symbolic links planted in the destination, a member
// named like the archive. Every run goes through the shell under a time
// limit, so that a hang fails the test instead of stopping the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kalvoarc/commands.h"
#include "kalvoarc/kalvoarc_run.h"
#include "platform/host_error.h"
#include "support/fault_host.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;
using lzh_test::Long;
using lzh_test::Word;

using kalvoarc_test::KalvoarcRun;
using kalvoarc_test::Result;
using test_support::ReadHostFile;
using test_support::WriteHostFile;

bool IsLink(const fs::path& path) { return fs::is_symlink(fs::symlink_status(path)); }

class SafetyTest : public KalvoarcRun {};

const std::vector<lzh_test::Member> kThreeMembers = {
    lzh_test::Member("ONE.TXT", "first member"),
    lzh_test::Member("TWO.TXT", std::string(5000, 'b')),
    lzh_test::Member("THREE.TXT", "third"),
};

TEST_F(SafetyTest, ClosedStandardDescriptorsNeverReachTheArchive) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixShell);
  const std::string archive = lzh_test::ArchiveBytes(kThreeMembers);
  WriteHostFile(Work("a.lzh"), archive);
  // Standard error is the file the harness reads, so it is closed inside.
  // What was written to a closed standard output never arrived: exit 2.
  struct Closing {
    const char* redirections;
    int code;
  };
  for (const char* command : {"$K l a.lzh", "$K t a.lzh", "$K x -f a.lzh -d out"}) {
    for (const Closing closing : {Closing{">&-", 2}, Closing{"2>&-", 0}, Closing{">&- 2>&-", 2},
                                  Closing{"<&- >&- 2>&-", 2}}) {
      SCOPED_TRACE(std::string(command) + " " + closing.redirections);
      const Result r = Shell(std::string(command) + " " + closing.redirections);
      EXPECT_EQ(r.code, closing.code);
      EXPECT_EQ(ReadHostFile(Work("a.lzh")), archive);
    }
  }
  EXPECT_EQ(ReadHostFile(Work("out/TWO.TXT")), std::string(5000, 'b'));
}

TEST_F(SafetyTest, PipesAndFifosEndInsteadOfHanging) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixShell);
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kFifos);
  WriteHostFile(Work("a.lzh"), lzh_test::ArchiveBytes(kThreeMembers));
  ASSERT_TRUE(test_support::MakeFifo(Work("fifo.lzh").string()));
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
    EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;  // a pipe is not damage
  }
  EXPECT_FALSE(fs::exists(Work("out/ONE.TXT")));
}

TEST_F(SafetyTest, LinksInTheDestinationAreReplacedNeverWrittenThrough) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixShell);
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  WriteHostFile(Outside("target.txt"), "outside, keep me");
  WriteHostFile(Outside("lower.txt"), "outside too");
  fs::create_directories(Work("out"));
  fs::create_symlink(Outside("target.txt"), Work("out/ONE.TXT"));
  fs::create_symlink(Outside("not-yet.txt"), Work("out/TWO.TXT"));  // dangling
  fs::create_symlink(Outside("lower.txt"), Work("out/three.txt"));  // found whatever the case
  WriteHostFile(Work("a.lzh"), lzh_test::ArchiveBytes(kThreeMembers));

  // Without -f every link stays, as any existing name does.
  Result r = Shell("$K x a.lzh -d out >/dev/null");
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_TRUE(IsLink(Work("out/ONE.TXT")));

  r = Shell("$K x -f a.lzh -d out >/dev/null");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadHostFile(Outside("target.txt")), "outside, keep me");
  EXPECT_EQ(ReadHostFile(Outside("lower.txt")), "outside too");
  EXPECT_FALSE(fs::exists(Outside("not-yet.txt")));
  for (const char* name : {"ONE.TXT", "TWO.TXT", "three.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsLink(Work("out") / name));
    EXPECT_TRUE(fs::is_regular_file(Work("out") / name));
  }
  EXPECT_EQ(ReadHostFile(Work("out/ONE.TXT")), "first member");
  EXPECT_EQ(ReadHostFile(Work("out/three.txt")), "third");
  EXPECT_FALSE(fs::exists(Work("out/THREE.TXT")));
}

TEST_F(SafetyTest, AFailingMemberLeavesALinksTargetAlone) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixShell);
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  WriteHostFile(Outside("target.txt"), "outside, keep me");
  fs::create_directories(Work("out"));
  fs::create_symlink(Outside("target.txt"), Work("out/CUT.TXT"));
  lzh_test::Member unknown("CUT.TXT", "packed by a method we do not know");
  unknown.method = '5';  // fails after the create, which is then deleted
  WriteHostFile(Work("a.lzh"), lzh_test::ArchiveBytes({unknown}));

  const Result r = Shell("$K x -f a.lzh -d out >/dev/null");
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(ReadHostFile(Outside("target.txt")), "outside, keep me");
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(Outside()), fs::directory_iterator()),
            std::vector<fs::path>{Outside("target.txt")});
}

TEST_F(SafetyTest, ALinkedDirectoryBelowTheDestinationIsRefused) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixShell);
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  fs::create_directories(Outside("dir"));
  fs::create_directories(Work("out"));
  fs::create_symlink(Outside("dir"), Work("out/sub"));
  fs::create_directories(Work("real"));
  fs::create_symlink(Work("real"), Work("dest-link"));  // the destination itself: the user's choice
  WriteHostFile(Work("a.lzh"), lzh_test::ArchiveBytes({lzh_test::Member("SUB\\FILE.TXT", "x"),
                                                       lzh_test::Member("SUB\\DEEP\\FILE.TXT", "y"),
                                                       lzh_test::Member("OK.TXT", "fine")}));

  Result r = Shell("$K x a.lzh -d out");
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(fs::is_empty(Outside("dir")));
  EXPECT_TRUE(IsLink(Work("out/sub")));
  EXPECT_EQ(ReadHostFile(Work("out/OK.TXT")), "fine");

  r = Shell("$K x a.lzh -d dest-link >/dev/null");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadHostFile(Work("real/SUB/DEEP/FILE.TXT")), "y");
}

TEST_F(SafetyTest, AMemberNamedLikeTheArchiveCannotReplaceIt) {
  const std::string archive = lzh_test::ArchiveBytes(
      {lzh_test::Member("A.TXT", "a"), lzh_test::Member("self.lzh", "overwritten"),
       lzh_test::Member("SELF.LZH", "overwritten too"), lzh_test::Member("B.TXT", "b")});
  WriteHostFile(Work("self.lzh"), archive);
  fs::create_hard_link(Work("self.lzh"), Work("hard.lzh"));

  for (const char* name : {"self.lzh", "hard.lzh"}) {
    SCOPED_TRACE(name);
    const Result r = Run({"x", "-f", name, "-d", "."}, OutputTo(Work("out.txt").string()));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(ReadHostFile(Work("self.lzh")), archive);
    EXPECT_EQ(ReadHostFile(Work("A.TXT")), "a");
    EXPECT_EQ(ReadHostFile(Work("B.TXT")), "b");
    const std::string out = ReadHostFile(Work("out.txt"));
    EXPECT_NE(out.find("  self.lzh  FAILED: Cannot create output file"), std::string::npos) << out;
    EXPECT_NE(out.find("  SELF.LZH  FAILED: same name as an earlier member"), std::string::npos)
        << out;
  }
}

// kalvoarc writes below a host directory, so its names follow the host's
// limits, not DOS's: a long path and a long name are extracted whole (and
// an unrelated file that a cut name would hit is left alone), while a
// component over 255 bytes in its UTF-8 form or a path over 4095 bytes
// fails with its reason and nothing of it is written.
TEST_F(SafetyTest, LongNamesFollowTheHostLimitsAndAreNeverCut) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixShell);
  const std::string directory = std::string(69, 'd');
  const std::string seventy_nine = directory + "\\run.sh.gz";
  const std::string deep = std::string(50, 'a') + "\\" + std::string(50, 'b') + "\\" +
                           std::string(44, 'c') + ".txt";  // 150 characters
  const std::string long_name = std::string(196, 'n') + ".txt";
  const std::string over_255 = std::string(252, 'o') + ".txt";
  // 128 characters of code page 437, 256 bytes of UTF-8 on the host.
  const std::string wide_accents = std::string(128, '\x82');
  // 2,178 bytes as stored, 4,338 on the host.
  std::string over_4095;
  for (int i = 0; i < 18; ++i) over_4095 += std::string(120, '\x82') + "\\";
  over_4095 += "end";
  // More than the 4095 bytes of path kept: even its bare name is unknown.
  std::string stored_over_4095;
  for (int i = 0; i < 2050; ++i) stored_over_4095 += "d\\";
  stored_over_4095 += "tail.txt";
  // Level 0 holds up to 233 bytes of name.
  const std::string level0_long = std::string(60, 'g') + "\\" + std::string(90, 'h') + ".txt";
  lzh_test::Leveled level2;
  level2.level = 2;
  lzh_test::Leveled in_directory = level2;
  in_directory.records = {{0x02, lzh_test::DirectoryRecord({std::string(120, 'e'), "f"})}};
  const std::string archive =
      lzh_test::ArchiveBytes(
          {lzh_test::Member("OK.TXT", "ok"), lzh_test::Member(seventy_nine, "packed"),
           lzh_test::Member(level0_long, "level 0")},
          false) +
      lzh_test::LeveledHeaderBytes(lzh_test::Member(deep, "deep"), level2) + "deep" +
      lzh_test::LeveledHeaderBytes(lzh_test::Member(long_name, "long"), in_directory) + "long" +
      lzh_test::LeveledHeaderBytes(lzh_test::Member(over_255, "over"), level2) + "over" +
      lzh_test::LeveledHeaderBytes(lzh_test::Member(wide_accents, "wide"), level2) + "wide" +
      lzh_test::LeveledHeaderBytes(lzh_test::Member(over_4095, "path"), level2) + "path" +
      lzh_test::LeveledHeaderBytes(lzh_test::Member(stored_over_4095, "kept"), level2) + "kept";
  WriteHostFile(Work("a.lzh"), archive + std::string(1, '\0'));
  fs::create_directories(Work("out/" + directory));
  WriteHostFile(Work("out/" + directory + "/run.sh"), "unrelated");

  Result r = Shell("$K x -f a.lzh -d out >out.txt");
  EXPECT_EQ(r.code, 1);
  std::string out = ReadHostFile(Work("out.txt"));
  EXPECT_EQ(ReadHostFile(Work("out/" + directory + "/run.sh")), "unrelated");
  EXPECT_EQ(ReadHostFile(Work("out/" + directory + "/run.sh.gz")), "packed");
  EXPECT_EQ(ReadHostFile(Work("out/" + std::string(50, 'a') + "/" + std::string(50, 'b') + "/" +
                              std::string(44, 'c') + ".txt")),
            "deep");
  EXPECT_EQ(ReadHostFile(Work("out/" + std::string(120, 'e') + "/f/" + long_name)), "long");
  EXPECT_EQ(ReadHostFile(Work("out/" + std::string(60, 'g') + "/" + std::string(90, 'h') + ".txt")),
            "level 0");
  EXPECT_NE(
      out.find(over_255 + "  FAILED: name too long for the host (a component over 255 bytes)"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("FAILED: path too long for the host (over 4095 bytes)"), std::string::npos)
      << out;
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(Work("out")))
    top.push_back(entry.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"OK.TXT", std::string(50, 'a'), directory,
                                           std::string(120, 'e'), std::string(60, 'g')}));

  // Junked, the bare names are held to the same limits.
  r = Shell("$K x -j a.lzh -d junked >out.txt");
  EXPECT_EQ(r.code, 1);
  out = ReadHostFile(Work("out.txt"));
  EXPECT_EQ(ReadHostFile(Work("junked/" + long_name)), "long");
  EXPECT_EQ(ReadHostFile(Work("junked/end")), "path");
  EXPECT_NE(out.find(over_255 + "  FAILED: name too long for the host"), std::string::npos) << out;
  std::vector<std::string> junked;
  for (const auto& entry : fs::directory_iterator(Work("junked")))
    junked.push_back(entry.path().filename().string());
  std::sort(junked.begin(), junked.end());
  EXPECT_EQ(junked,
            (std::vector<std::string>{"OK.TXT", std::string(44, 'c') + ".txt", "end",
                                      std::string(90, 'h') + ".txt", long_name, "run.sh.gz"}));

  // The checksum covers the whole level-0 name, past what the record holds.
  std::string damaged = lzh_test::ArchiveBytes({lzh_test::Member(level0_long, "level 0")});
  damaged[22 + 100] = 'x';
  WriteHostFile(Work("damaged.lzh"), damaged);
  r = Run({"l", "damaged.lzh"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("bad member header"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// Nothing but what the test made itself may stand in `directory` (no spool,
// no temporary archive, no half-written member).
std::vector<std::string> NamesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(SafetyTest, StandardInputIsProtectedAndNeverSpooledWithoutLimit) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixShell);
  const std::string archive = lzh_test::ArchiveBytes(
      {lzh_test::Member("A.TXT", "a"), lzh_test::Member("self.lzh", "overwritten")});
  WriteHostFile(Work("self.lzh"), archive);
  fs::create_directories(Work("tmp"));
  struct Row {
    const char* shell;
    int code;
    const char* message;
  };
  const Row rows[] = {
      // A regular file on standard input is the archive itself.
      {"$K x -f - -d . < self.lzh", 1, "self.lzh: Cannot create output file"},
      // No header where the engine looks: refused before more is read.
      {"TMPDIR=tmp $K t - < /dev/zero", 2, "not an LZH archive"},
      {"cat /dev/zero | TMPDIR=tmp $K t -", 2, "not an LZH archive"},
      {"cat self.lzh | TMPDIR=tmp $K l -", 0, ""},
      {"cat self.lzh | TMPDIR=missing $K l -", 2, "cannot make a temporary file in missing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shell);
    const Result r = Shell(row.shell);
    EXPECT_EQ(r.code, row.code) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadHostFile(Work("self.lzh")), archive);
    EXPECT_TRUE(NamesIn(Work("tmp")).empty());
  }
}

TEST_F(SafetyTest, TheArchiveIsTheHostFileOfThatExactName) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixNames);
  WriteHostFile(Work("sub/evil.lzh"), lzh_test::ArchiveBytes({lzh_test::Member("EVIL.TXT", "e")}));
  const Result missing = Run({"l", "sub\\evil.lzh"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("sub\\evil.lzh: file not found"), std::string::npos) << missing.err;

  WriteHostFile(Work("sub\\evil.lzh"), lzh_test::ArchiveBytes({lzh_test::Member("GOOD.TXT", "g")}));
  const Result exact = Run({"l", "sub\\evil.lzh"});
  EXPECT_EQ(exact.code, 0);
  EXPECT_NE(exact.out.find("GOOD.TXT"), std::string::npos) << exact.out;
  // The case of the letters is the fallback only when no exact name stands.
  const Result folded = Run({"l", "SUB/EVIL.LZH"});
  EXPECT_EQ(folded.code, 2);
  const Result folded_name = Run({"l", "sub/EVIL.LZH"});
  EXPECT_EQ(folded_name.code, 0) << folded_name.err;
  EXPECT_NE(folded_name.out.find("EVIL.TXT"), std::string::npos) << folded_name.out;
}

// A run killed while it writes leaves nothing behind: `a` its temporary
// archive, `x` the member it was writing (a rerun then works). The shell
// waits until the file holds its first bytes (by then it is the member's
// and registered for removal), so the signal always comes mid-write.
TEST_F(SafetyTest, ASignalLeavesNoTemporaryArchiveAndNoHalfMember) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixShell);
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSignals);
  WriteHostFile(Work("zeros.bin"), std::string(30'000'000, '\0'));
  for (const char* signal : {"INT", "TERM", "HUP"}) {
    SCOPED_TRACE(signal);
    // sh starts a background run with SIGINT ignored; env gives it back.
    const Result add = Shell(
        std::string("env --default-signal=INT $K a -m lh1 z.lzh zeros.bin 2>../signal-err & p=$!; "
                    "until ls z.lzh.* >/dev/null 2>&1; do :; done; kill -") +
        signal + " $p; wait $p; s=$?; cat ../signal-err >&2; exit $s");
    EXPECT_NE(add.code, 0);
    EXPECT_NE(add.err.find("kalvoarc: interrupted; removed the unfinished z.lzh."),
              std::string::npos)
        << add.err;
    EXPECT_EQ(NamesIn(Work()), std::vector<std::string>{"zeros.bin"});
    fs::remove(Work("z.lzh"));
  }

  ASSERT_EQ(Run({"a", "-m", "lh1", "z.lzh", "zeros.bin"}).code, 0);
  const Result extract = Shell(
      "env --default-signal=INT $K x z.lzh -d out 2>../signal-err >/dev/null & p=$!; "
      "until [ -s out/zeros.bin ]; do :; done; kill -INT $p; wait $p; s=$?; cat ../signal-err >&2; "
      "exit $s");
  EXPECT_NE(extract.code, 0);
  EXPECT_NE(extract.err.find("kalvoarc: interrupted; removed the unfinished zeros.bin"),
            std::string::npos)
      << extract.err;
  EXPECT_TRUE(NamesIn(Work("out")).empty());
  EXPECT_EQ(Run({"x", "-q", "z.lzh", "-d", "out"}).code, 0);
}

TEST_F(SafetyTest, OutputThatNeverArrivedAndHostNamesReachTheTerminalSafely) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixShell);
  WriteHostFile(Work("a.lzh"), lzh_test::ArchiveBytes(kThreeMembers));
  const Result closed = Shell("$K p a.lzh >&-");
  EXPECT_EQ(closed.code, 2);
  EXPECT_NE(closed.err.find("kalvoarc: standard output: Bad file descriptor"), std::string::npos)
      << closed.err;

  // A name that would set the terminal's title is shown escaped.
  const Result hostile = Run({"t", "e\x1b]0;owned\a.lzh"});
  EXPECT_EQ(hostile.code, 2);
  EXPECT_EQ(hostile.err.find('\x1b'), std::string::npos) << hostile.err;
  EXPECT_NE(hostile.err.find("kalvoarc: e\\e]0;owned\\a.lzh: file not found"), std::string::npos)
      << hostile.err;

  // A member's failure reaches standard error too, not only its line.
  WriteHostFile(Work("ONE.TXT"), "already here");
  const Result exists = Run({"x", "a.lzh"});
  EXPECT_EQ(exists.code, 1);
  EXPECT_NE(exists.err.find("kalvoarc: ONE.TXT: exists (use -f to overwrite or -n to skip)"),
            std::string::npos)
      << exists.err;
}

TEST_F(SafetyTest, AFileSizeLimitIsAWriteErrorWithItsMessage) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixShell);
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kResourceLimits);
  WriteHostFile(Work("big.bin"), std::string(2'000'000, 'x'));
  const Result r = Shell("ulimit -f 100; $K a -m lh0 big.lzh big.bin");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(platform::HostErrorText(platform::HostError::kTooLarge)), std::string::npos)
      << r.err;
  EXPECT_EQ(NamesIn(Work()), std::vector<std::string>{"big.bin"});
}

test_support::HostStatus LinkStatOf(const fs::path& path) {
  const test_support::HostStatus info = test_support::StatusOf(path, false);
  EXPECT_TRUE(info.found) << path;
  return info;
}
unsigned ModeOf(const fs::path& path) { return LinkStatOf(path).mode & 07777; }

constexpr std::uint32_t kStoredTime = 1000000000;
constexpr unsigned kStoredUser = 1234;
constexpr unsigned kStoredGroup = 4321;

// A level-1 or level-2 header with the Unix records an archive of anyone
// may hold: `directory` is the directory record's body, as stored.
std::string UnixHeader(lzh_test::Member member, const std::string& directory, unsigned mode,
                       int level = 1) {
  lzh_test::Leveled layout;
  layout.level = level;
  layout.records = {{0x50, Word(mode)},
                    {0x51, Word(kStoredGroup) + Word(kStoredUser)},
                    {0x54, Long(kStoredTime)}};
  if (!directory.empty()) layout.records.insert(layout.records.begin(), {0x02, directory});
  return lzh_test::LeveledHeaderBytes(member, layout) + member.data;
}
std::string DirectoryEntry(const std::string& directory, unsigned mode, int level = 1) {
  lzh_test::Member entry("", "");
  entry.method = 'd';
  return UnixHeader(entry, directory, mode, level);
}

// Hostile "-lhd-" entries: paths that reduce to the destination itself
// (".." 0xFF, a lone 0xFF, "." 0xFF) and a directory that was there before,
// each with mode 0777; beside them a directory and a file that the run makes.
// Whoever runs it and whatever the umask, the destination and what was
// there keep their modes, times and owners; what the run makes takes the
// stored mode within the umask, unmasked and with the stored owner only
// for the superuser who asked for the stored owner (bsdtar's -p).
TEST_F(SafetyTest, StoredModesNeverLoosenWhatTheArchiveDidNotMake) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixShell);
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixModes);
  for (const int level : {1, 2}) {
    WriteHostFile(
        Work("level" + std::to_string(level) + ".lzh"),
        DirectoryEntry("..\xFF", 040777, level) + DirectoryEntry("\xFF", 040777, level) +
            DirectoryEntry(".\xFF", 040777, level) + DirectoryEntry(".ssh\xFF", 040777, level) +
            DirectoryEntry("new\xFF", 040777, level) +
            UnixHeader(lzh_test::Member("f", "data"), "", 0100666, level) + std::string(1, '\0'));
  }
  const bool superuser = test_support::RunsAsSuperuser();
  struct Runner {
    const char* who;
    const char* prefix;  // before the command
    bool same_owner;
    bool unprivileged;
  };
  std::vector<Runner> runners = {{"the running user", "", false, false},
                                 {"with --same-owner", "", true, false}};
  if (superuser && kalvoarc_test::Installed("setpriv")) {
    runners.push_back(
        {"nobody", "setpriv --reuid=65534 --regid=65534 --clear-groups ", true, true});
  }
  int round = 0;
  for (const char* archive : {"level1.lzh", "level2.lzh"}) {
    for (const unsigned umask : {022u, 077u}) {
      for (const Runner& runner : runners) {
        SCOPED_TRACE(std::string(archive) + ", " + runner.who + ", umask 0" +
                     std::to_string(umask == 022 ? 22 : 77));
        const fs::path dest = Work("dest" + std::to_string(++round));
        fs::create_directories(dest / ".ssh");
        ASSERT_TRUE(test_support::ChangeMode(dest, 0700));
        ASSERT_TRUE(test_support::ChangeMode(dest / ".ssh", 0700));
        if (runner.unprivileged) {
          ASSERT_TRUE(test_support::ChangeOwner(dest.string(), 65534, 65534));
          ASSERT_TRUE(test_support::ChangeOwner((dest / ".ssh").string(), 65534, 65534));
        }
        const test_support::HostStatus dest_before = LinkStatOf(dest);
        const test_support::HostStatus ssh_before = LinkStatOf(dest / ".ssh");

        const Result r =
            Shell("umask 0" + std::to_string(umask == 022 ? 22 : 77) + "; " + runner.prefix +
                  "$K x " + (runner.same_owner ? "--same-owner " : "") + archive + " -d " +
                  dest.filename().string());
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        for (const fs::path& kept : {dest, dest / ".ssh"}) {
          const test_support::HostStatus before = kept == dest ? dest_before : ssh_before;
          const test_support::HostStatus after = LinkStatOf(kept);
          EXPECT_EQ(after.mode, before.mode) << kept;
          // The destination gets new entries, so its time moves, but never to
          // the stored one.
          if (kept == dest) {
            EXPECT_NE(after.modified, kStoredTime) << kept;
          } else {
            EXPECT_EQ(after.modified, before.modified) << kept;
          }
          EXPECT_EQ(after.user, before.user) << kept;
        }
        const bool stored_rule = superuser && runner.same_owner && !runner.unprivileged;
        EXPECT_EQ(ModeOf(dest / "new"), stored_rule ? 0777 : 0777 & ~umask);
        EXPECT_EQ(ModeOf(dest / "f"), stored_rule ? 0666 : 0666 & ~umask);
        EXPECT_EQ(LinkStatOf(dest / "new").modified, kStoredTime);
        EXPECT_EQ(LinkStatOf(dest / "new").user, stored_rule ? kStoredUser : dest_before.user);
        EXPECT_EQ(LinkStatOf(dest / "new").group, stored_rule ? kStoredGroup : dest_before.group);
        std::size_t skipped = 0;
        for (std::size_t at = 0; (at = r.out.find("skipped: the name leaves nothing below the "
                                                  "destination",
                                                  at)) != std::string::npos;
             ++at) {
          ++skipped;
        }
        EXPECT_EQ(skipped, 3u) << r.out;
      }
    }
  }
}

// A directory entry's directory replaced after it was made: by a link to a
// directory outside, or by another directory. Neither receives the stored
// mode and time, and the run says so and counts the member failed.
TEST_F(SafetyTest, ADirectoryReplacedMidRunGetsNothingAndIsCounted) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixModes);
  const std::string archive = DirectoryEntry("D\xFF", 040777) +
                              UnixHeader(lzh_test::Member("LAST.TXT", "last"), "", 0100644) +
                              std::string(1, '\0');
  WriteHostFile(Work("a.lzh"), archive);
  struct Row {
    const char* name;
    bool by_link;
  };
  for (const Row row : {Row{"a link", true}, Row{"another directory", false}}) {
    SCOPED_TRACE(row.name);
    fs::remove_all(Work("out"));
    fs::remove_all(Outside("target"));
    fs::create_directories(Work("out"));
    fs::create_directories(Outside("target"));
    ASSERT_TRUE(test_support::ChangeMode(Outside("target"), 0700));
    const test_support::HostStatus target_before = LinkStatOf(Outside("target"));
    kalvoarc::Options options;
    options.archive = Work("a.lzh").string();
    options.destination = Work("out").string();
    test_support::FaultHost host;
    // After D is made, before the next member's file: another program.
    host.BeforeNextCall(test_support::HostCall::kCreate, [&] {
      fs::rename(Work("out/D"), Work("out/D.moved"));
      if (row.by_link) {
        fs::create_directory_symlink(Outside("target"), Work("out/D"));
      } else {
        fs::create_directory(Work("out/D"));
      }
    });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = kalvoarc::Extract(options);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kalvoarc::kExitMemberFailed) << out << err;
    EXPECT_NE(err.find("D\\: stored time and mode not given: the directory was replaced "
                       "meanwhile"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("1 of 2 members extracted; 1 failed"), std::string::npos) << err;
    EXPECT_EQ(ReadHostFile(Work("out/LAST.TXT")), "last");
    const test_support::HostStatus target_after = LinkStatOf(Outside("target"));
    EXPECT_EQ(target_after.mode, target_before.mode);
    EXPECT_EQ(target_after.modified, target_before.modified);
    if (!row.by_link) {
      EXPECT_NE(LinkStatOf(Work("out/D")).modified, kStoredTime);
    }
  }
}

}  // namespace
