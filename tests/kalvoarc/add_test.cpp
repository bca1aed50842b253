// kalvoarc a as a distributor runs it: the archive it writes is read back by
// kalvoarc itself and by the independent readers (lhasa, unar: skipped when
// not installed), with the right names, methods and stamps; and every
// refusal happens before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kalvoarc/kalvoarc_run.h"
#include "platform/host_error.h"
#include "support/host_files.h"
#include "support/test_data.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

using kalvoarc_test::Installed;
using kalvoarc_test::KalvoarcRun;
using kalvoarc_test::Result;
using test_support::ReadHostFile;
using test_support::WriteHostFile;

// The broken-down time counts years from 1900 and months from 0, so 2003, 4 goes in as 103, 3. The
// result depends on the time zone of the test process, which the kalvoarc runs inherit, so the
// listings show the same wall clock time.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving applies on that date; a fixed 0
  // would move summer times by an hour.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

void SetModified(const fs::path& path, std::time_t when) {
  ASSERT_TRUE(test_support::SetFileTimes(path, when, when));
}

std::string Text(std::size_t size) { return test_support::WordText(size, 1); }
std::string Noise(std::size_t size) { return test_support::RandomBytes(size, 2); }

class AddTest : public KalvoarcRun {
 protected:
  // Every regular file under `directory` with its bytes, by relative path.
  static std::vector<std::pair<std::string, std::string>> Tree(const fs::path& directory) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
      if (entry.is_regular_file()) {
        // Paths are taken relative to `directory` and with "/" so that trees below different
        // roots, such as "tree" and "by-lhasa/tree", compare equal.
        files.emplace_back(fs::relative(entry.path(), directory).generic_string(),
                           ReadHostFile(entry.path()));
      }
    }
    // Directory iteration has no defined order, so two equal trees could differ without this sort.
    std::sort(files.begin(), files.end());
    return files;
  }

  // Nothing but `expected` in the working directory: no archive, no
  // temporary file.
  void ExpectOnly(const std::vector<std::string>& expected) {
    // Directories count here too, but only the top level is read. `expected` has to come sorted by
    // bytes, "GOOD.TXT" before "good.txt", because only the names found are sorted here.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Work()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
  }
};

TEST_F(AddTest, EveryReaderExtractsWhatItWrites) {
  WriteHostFile(Work("tree/README.TXT"), Text(50000));
  WriteHostFile(Work("tree/BIN/NOISE.BIN"), Noise(20000));
  WriteHostFile(Work("tree/EMPTY.TXT"), "");
  WriteHostFile(Work("tree/sub/deeper/CODE.C"),
                "int main(void) { return 0; }\n");  // too short to pack
  WriteHostFile(Work("tree/Äpfel.txt"), Text(3000));
  WriteHostFile(Work("tree/big/KALVOR.FNT"), Text(300000) + Noise(5000) + Text(100000));
  const auto originals = Tree(Work("tree"));

  Result r = Run({"c", "OUT.LZH", "tree"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  r = Run({"l", "OUT.LZH"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Sorted by bytes, "\" between directories, stored when packing gains nothing.
  const std::vector<std::string> rows = {
      "-lh0-", "tree\\BIN\\NOISE.BIN",      "-lh0-", "tree\\EMPTY.TXT",
      "-lh1-", "tree\\README.TXT",          "-lh1-", "tree\\big\\KALVOR.FNT",
      "-lh0-", "tree\\sub\\deeper\\CODE.C", "-lh1-", "tree\\Äpfel.txt"};
  std::size_t at = 0;
  for (const std::string& piece : rows) {
    at = r.out.find(piece, at);
    ASSERT_NE(at, std::string::npos) << piece << " in order in\n" << r.out;
  }
  EXPECT_EQ(Run({"t", "OUT.LZH"}).code, 0);

  ASSERT_EQ(Run({"x", "OUT.LZH", "-d", "by-kalvoarc"}).code, 0);
  EXPECT_EQ(Tree(Work("by-kalvoarc/tree")), originals);

  // The peers: every file byte for byte (the code page 437 name may come out
  // in another form, so it is compared by content and count).
  auto without_cp437_name = [](std::vector<std::pair<std::string, std::string>> files) {
    std::erase_if(files, [](const auto& f) { return f.first.find("pfel") != std::string::npos; });
    return files;
  };
  if (Installed("lhasa")) {
    ASSERT_EQ(Shell("mkdir by-lhasa && cd by-lhasa && lhasa xq ../OUT.LZH").code, 0);
    const auto extracted = Tree(Work("by-lhasa/tree"));
    EXPECT_EQ(extracted.size(), originals.size());
    EXPECT_EQ(without_cp437_name(extracted), without_cp437_name(originals));
  }
  if (Installed("unar")) {
    ASSERT_EQ(Shell("unar -q -o by-unar OUT.LZH").code, 0);
    const auto extracted = Tree(Work("by-unar/tree"));
    EXPECT_EQ(extracted.size(), originals.size());
    EXPECT_EQ(without_cp437_name(extracted), without_cp437_name(originals));
  }
  if (!Installed("lhasa") || !Installed("unar")) GTEST_SKIP() << "lhasa or unar not installed";
}

TEST_F(AddTest, StampsAreLocalTimeInTwoSecondStepsWithinWhatDosHolds) {
  WriteHostFile(Work("ODD.TXT"), "odd second");
  SetModified(Work("ODD.TXT"), LocalTime(2003, 4, 5, 6, 7, 9));
  WriteHostFile(Work("OLD.TXT"), "older than DOS");
  SetModified(Work("OLD.TXT"), LocalTime(1975, 6, 1, 12, 0, 0));

  Result r = Run({"c", "OUT.LZH", "ODD.TXT", "OLD.TXT"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("OLD.TXT: time stamp before 1980"), std::string::npos) << r.err;
  r = Run({"l", "OUT.LZH"});
  EXPECT_NE(r.out.find("2003-04-05 06:07:08"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1980-01-01 00:00:00"), std::string::npos) << r.out;

  // SOURCE_DATE_EPOCH caps every stamp, so the same files give the same bytes.
  const Streams epoch =
      Environment("SOURCE_DATE_EPOCH=" + std::to_string(LocalTime(2010, 1, 1, 12, 0, 0)));
  ASSERT_EQ(Run({"c", "-f", "ONE.LZH", "ODD.TXT"}, epoch).code, 0);
  EXPECT_NE(Run({"l", "ONE.LZH"}).out.find("2003-04-05 06:07:08"),
            std::string::npos);  // earlier: kept
  SetModified(Work("ODD.TXT"), std::time(nullptr));
  ASSERT_EQ(Run({"c", "-f", "ONE.LZH", "ODD.TXT"}, epoch).code, 0);
  EXPECT_NE(Run({"l", "ONE.LZH"}).out.find("2010-01-01 12:00:00"), std::string::npos);
  const std::string first = ReadHostFile(Work("ONE.LZH"));
  SetModified(Work("ODD.TXT"), std::time(nullptr) + 100);
  ASSERT_EQ(Run({"c", "-f", "ONE.LZH", "ODD.TXT"}, epoch).code, 0);
  EXPECT_EQ(ReadHostFile(Work("ONE.LZH")), first);
}

TEST_F(AddTest, RefusesBeforeWritingAnything) {
  WriteHostFile(Work("GOOD.TXT"), "good");
  struct Case {
    const char* name;
    std::string bad_file;  // made before the run, "" for none
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const std::string long_name(80, 'L');
  const std::vector<Case> cases = {
      {"name over 79 bytes",
       long_name,
       {"a", "OUT.LZH", "GOOD.TXT", long_name},
       1,
       long_name + ": the stored name"},
      {"no code page 437 form",
       "名.txt",
       {"a", "OUT.LZH", "GOOD.TXT", "名.txt"},
       1,
       "名.txt: the name has no code page 437 form"},
      {"4 GiB at level 0",
       "HUGE.BIN",
       {"c", "OUT.LZH", "GOOD.TXT", "HUGE.BIN"},
       1,
       "HUGE.BIN: a file of 4 GiB or more needs header level 2"},
      {"missing input",
       "",
       {"a", "OUT.LZH", "GOOD.TXT", "MISSING"},
       1,
       "MISSING: " + platform::HostErrorText(platform::HostError::kNotFound)},
      {"unknown method",
       "",
       {"c", "-m", "lh9", "OUT.LZH", "GOOD.TXT"},
       2,
       "-m/--method takes auto, lh1, lh0, lh5, lh6 or lh7"},
      {"unknown level",
       "",
       {"c", "--header-level=3", "OUT.LZH", "GOOD.TXT"},
       2,
       "--header-level takes 0, 1 or 2"},
      {"no files", "", {"c", "OUT.LZH"}, 2, "c needs at least one file or directory"},
      {"a -f, which wrote a new archive once",
       "",
       {"a", "-f", "OUT.LZH", "GOOD.TXT"},
       2,
       "-f/--force is not an option of a, which changes ARCHIVE in place; c -f"},
      {"unknown option",
       "",
       {"c", "-v", "OUT.LZH", "GOOD.TXT"},
       2,
       "-v/--verbose is not an option of c"},
      {"only an empty directory", "EMPTY.DIR", {"a", "OUT.LZH", "EMPTY.DIR"}, 1, "no files to add"},
      // Names that a reader would take as a directory, a drive, a way out
      // or a control character, and two names that DOS takes as one.
      {"\\ in a host name",
       "SUB\\X.TXT",
       {"a", "OUT.LZH", "GOOD.TXT", "SUB\\X.TXT"},
       1,
       "SUB\\X.TXT: a name with \"\\\" or \":\" cannot be stored"},
      {": in a host name",
       "C:X.TXT",
       {"a", "OUT.LZH", "GOOD.TXT", "C:X.TXT"},
       1,
       "C:X.TXT: a name with \"\\\" or \":\" cannot be stored"},
      {"a .. component",
       "SUB.DIR",
       {"a", "OUT.LZH", "SUB.DIR/../GOOD.TXT"},
       1,
       "SUB.DIR/../GOOD.TXT: a \"..\" component cannot be stored"},
      {"a glyph stored as a control byte",
       "\u2190.TXT",
       {"a", "OUT.LZH", "GOOD.TXT", "\u2190.TXT"},
       1,
       "\u2190.TXT: the name holds a character that code page 437 stores as a control byte"},
      {"names equal under DOS case folding",
       "good.txt",
       {"a", "OUT.LZH", "GOOD.TXT", "good.txt"},
       1,
       "GOOD.TXT and good.txt: both would be stored as GOOD.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Names that a host keeps no file of, or of which it keeps one alone.
    if (!test_support::Supports(test_support::Capability::kPosixNames) &&
        c.bad_file.find_first_of("\\:") != std::string::npos)
      continue;
    if (!test_support::Supports(test_support::Capability::kCaseSensitiveNames) &&
        c.bad_file == "good.txt")
      continue;
    if (c.bad_file == "EMPTY.DIR" || c.bad_file == "SUB.DIR") {
      fs::create_directory(Work(c.bad_file));
    } else if (c.bad_file == "HUGE.BIN") {
      std::ofstream(Work(c.bad_file)).close();
      fs::resize_file(Work(c.bad_file), std::uintmax_t{1} << 32);  // sparse: no disk used
    } else if (!c.bad_file.empty()) {
      WriteHostFile(Work(c.bad_file), "x");
    }
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find("kalvoarc: " + c.message), std::string::npos) << r.err;
    std::vector<std::string> expected = {"GOOD.TXT"};
    if (!c.bad_file.empty()) expected.push_back(c.bad_file);
    std::sort(expected.begin(), expected.end());
    ExpectOnly(expected);
    if (!c.bad_file.empty()) fs::remove(Work(c.bad_file));
  }

  // An existing archive stays as it was unless -f is given.
  WriteHostFile(Work("OUT.LZH"), "not mine");
  Result r = Run({"c", "OUT.LZH", "GOOD.TXT"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("OUT.LZH: exists (use -f to replace it, or a to add to it)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadHostFile(Work("OUT.LZH")), "not mine");
  // The replacement keeps the replaced archive's permissions (where the
  // host keeps more of them than read-only).
  const bool modes = test_support::Supports(test_support::Capability::kPosixModes);
  if (modes) fs::permissions(Work("OUT.LZH"), fs::perms::owner_read | fs::perms::owner_write);
  r = Run({"c", "-f", "OUT.LZH", "GOOD.TXT"});
  EXPECT_EQ(r.code, 0) << r.err;
  if (modes) {
    EXPECT_EQ(fs::status(Work("OUT.LZH")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(Run({"t", "OUT.LZH"}).code, 0);
  ExpectOnly({"GOOD.TXT", "OUT.LZH"});
}

TEST_F(AddTest, BareNamesAndForcedMethods) {
  WriteHostFile(Work("dir/sub/TEXT.TXT"), Text(20000));
  WriteHostFile(Work("dir/NOISE.BIN"), Noise(5000));

  ASSERT_EQ(Run({"c", "-j", "BARE.LZH", "dir"}).code, 0);
  Result r = Run({"l", "BARE.LZH"});
  EXPECT_NE(r.out.find("  NOISE.BIN\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  TEXT.TXT\n"), std::string::npos) << r.out;

  ASSERT_EQ(Run({"c", "-m", "lh0", "STORED.LZH", "dir"}).code, 0);
  r = Run({"l", "STORED.LZH"});
  EXPECT_EQ(r.out.find("-lh1-"), std::string::npos) << r.out;

  ASSERT_EQ(Run({"c", "-m", "lh1", "PACKED.LZH", "dir"}).code, 0);
  r = Run({"l", "PACKED.LZH"});
  EXPECT_EQ(r.out.find("-lh0-"), std::string::npos) << r.out;
  EXPECT_EQ(Run({"t", "PACKED.LZH"}).code, 0);
}

TEST_F(AddTest, ArchiveToStandardOutputOnlyWhenItIsNoTerminal) {
  WriteHostFile(Work("dir/TEXT.TXT"), Text(20000));
  fs::create_directory(Work("tmp"));
  Streams streams = OutputTo(Work("OUT.LZH").string());
  streams.environment = "TMPDIR=" + Work("tmp").string();
  Result r = Run({"c", "-", "dir"}, streams);
  ASSERT_EQ(r.code, 0) << r.err;
  // The listing moves aside, the name in the host's spelling.
  EXPECT_NE(r.err.find(fs::path("dir/TEXT.TXT").make_preferred().string()), std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_empty(Work("tmp")));
  r = Run({"p", "OUT.LZH"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, Text(20000));
  EXPECT_FALSE(fs::exists(Work("-")));

  r = Run({"c", "-q", "QUIET.LZH", "dir"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");

  if (!Installed("script")) GTEST_SKIP() << "no script";
  r = Shell("script -qec \"$K c - dir\" /dev/null");
  EXPECT_EQ(r.code, 2) << r.out;
  EXPECT_NE(r.out.find("standard output, which is a terminal"), std::string::npos) << r.out;
}

}  // namespace
