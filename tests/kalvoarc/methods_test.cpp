// kalvoarc on members of every method it reads, written by other archivers:
// jlha's "-lh5-".."-lh7-" and real archives of the rare methods. Each member
// must decode to its original (expected.txt's CRC-32) and to what lhasa
// extracts; the methods it cannot decode are named.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "kalvoarc/kalvoarc_run.h"
#include "support/expected_files.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"

namespace {

namespace fs = std::filesystem;

using kalvoarc_test::Installed;
using kalvoarc_test::KalvoarcRun;
using kalvoarc_test::Result;
using test_support::ExpectedFingerprint;
using test_support::Fingerprint;
using test_support::ReadHostFile;
using test_support::WriteHostFile;

struct MethodArchive {
  const char* file;    // in tests/fixtures/methods
  const char* method;  // of its compressed members
  // A real archive of one member, listed in expected.txt under the
  // archive's name; jlha's are listed under the members' names.
  bool single_sample;
};

const MethodArchive kArchives[] = {
    {"jlha-lh5-level0.lzh", "-lh5-", false},  {"jlha-lh6-level0.lzh", "-lh6-", false},
    {"jlha-lh7-level0.lzh", "-lh7-", false},  {"lha_amiga_122_lh4.lzh", "-lh4-", true},
    {"generated_lzs_lzs.lzs", "-lzs-", true}, {"larc333_lz4.lzs", "-lz4-", true},
    {"larc333_lz5.lzs", "-lz5-", true},       {"pmarc124_pm0.pma", "-pm0-", true},
};

class MethodsTest : public KalvoarcRun {
 protected:
  // A fixture of methods/ in the work directory, as its writer left it.
  std::string Stage(const std::string& file) {
    WriteHostFile(Work(file), test_support::Fixture("methods/" + file));
    return file;
  }
};

TEST_F(MethodsTest, ExtractsEveryMethodToItsOriginal) {
  for (const MethodArchive& archive : kArchives) {
    SCOPED_TRACE(archive.file);
    const std::string out = std::string("out-") + archive.file;
    const Result r = Run({"x", Stage(archive.file), "-d", out});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    int members = 0;
    for (const auto& entry : fs::directory_iterator(Work(out))) {
      const std::string name = entry.path().filename().string();
      SCOPED_TRACE(name);
      const std::string bytes = ReadHostFile(entry.path());
      ++members;
      EXPECT_EQ(Fingerprint(bytes),
                ExpectedFingerprint("methods", archive.single_sample ? archive.file : name));
    }
    EXPECT_EQ(members, archive.single_sample ? 1 : 6);
  }
}

TEST_F(MethodsTest, TestsPrintsAndListsEveryMethodAsLhasaDoes) {
  const bool lhasa = Installed("lhasa");
  if (!lhasa) std::cerr << "lhasa is not installed: the comparison with it is left out\n";
  for (const MethodArchive& archive : kArchives) {
    SCOPED_TRACE(archive.file);
    const std::string file = Stage(archive.file);
    Result r = Run({"t", file});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;

    r = Run({"l", file});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(std::string(" ") + archive.method + "  "), std::string::npos) << r.out;

    r = Run({"p", file});
    EXPECT_EQ(r.code, 0) << r.err;
    if (lhasa) {
      const Result oracle = Shell("lhasa pq " + kalvoarc_test::Quoted(file));
      ASSERT_EQ(oracle.code, 0) << oracle.err;
      EXPECT_EQ(Fingerprint(r.out), Fingerprint(oracle.out));
    }
  }
}

TEST_F(MethodsTest, NamesWhatItCannotDecodeAndGoesOn) {
  // PMarc's "-pm2-" is not described; a "-lh7-" member whose code tables
  // cannot be is damaged. The members after each are still extracted.
  std::string lh7 = test_support::Fixture("methods/jlha-lh7-level0.lzh");
  const std::size_t data = 2 + static_cast<unsigned char>(lh7[0]);
  lh7.replace(data, 8, 8, '\xFF');
  WriteHostFile(Work("damaged.lzh"), lh7);
  Result r = Run({"x", "damaged.lzh", "-d", "out"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("  TEXT.TXT  FAILED: -lh7-: damaged data\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  HEX.TXT  OK\n"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(Work("out/TEXT.TXT")));
  EXPECT_EQ(Fingerprint(ReadHostFile(Work("out/HEX.TXT"))),
            ExpectedFingerprint("methods", "HEX.TXT"));

  Stage("pmarc2_pm2.pma");
  r = Run({"t", "pmarc2_pm2.pma"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("FAILED: -pm2-: not supported\n"), std::string::npos) << r.out;
}

// PMarc's archives begin with "-pm?-", not "-l??-": found in a named file
// and in a pipe, whose first bytes are looked at before it is spooled.
TEST_F(MethodsTest, OpensPmarcArchivesFromAFileAndAPipe) {
  const std::string file = Stage("pmarc124_pm0.pma");
  for (const Streams& streams : {Streams{}, PipedIn(file)}) {
    SCOPED_TRACE(streams.piped_in.empty() ? "file" : "pipe");
    const Result r = Run({"t", streams.piped_in.empty() ? file : "-"}, streams);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "  GPL-2.GZ  OK\n");
  }
}

// Many archivers end the file after the last member's data, without the 0
// byte: such an archive is read whole, as other readers read it, at every
// header level. A cut one byte earlier (inside the last member's data, or
// its header when it has none) is still an archive cut short.
TEST_F(MethodsTest, ReadsArchivesWithoutAnEndMarker) {
  WriteHostFile(Work("in/a.txt"), "written by kalvoarc a\n");
  ASSERT_EQ(Run({"a", "-q", "own.lzh", "in"}).code, 0);
  const struct {
    const char* name;
    std::string archive;
    int members;
  } cases[] = {
      {"level 0, -lh5-", test_support::Fixture("methods/jlha-lh5-level0.lzh"), 6},
      {"level 1, -lh6-", test_support::Fixture("methods/jlha-lh6-level1.lzh"), 3},
      {"level 2, -lh7-", test_support::Fixture("methods/jlha-lh7-level2.lzh"), 3},
      {"level 1 with directories", test_support::Fixture("levels/level1.lzh"), 3},
      {"kalvoarc a", ReadHostFile(Work("own.lzh")), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.archive.back(), '\0');
    const std::string whole = c.archive;
    const std::string unmarked = whole.substr(0, whole.size() - 1);
    WriteHostFile(Work("whole.lzh"), whole);
    WriteHostFile(Work("unmarked.lzh"), unmarked);
    WriteHostFile(Work("cut.lzh"), unmarked.substr(0, unmarked.size() - 1));
    const Result expected = Run({"t", "whole.lzh"});
    ASSERT_EQ(expected.code, 0) << expected.err;
    Result r = Run({"t", "unmarked.lzh"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, expected.out);

    const std::string out = std::string("out-") + c.name;
    r = Run({"x", "unmarked.lzh", "-d", out});
    EXPECT_EQ(r.code, 0) << r.err;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Work(out))) {
      files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, c.members);

    r = Run({"t", "cut.lzh"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("the header walk stopped"), std::string::npos) << r.err;
  }
}

}  // namespace
