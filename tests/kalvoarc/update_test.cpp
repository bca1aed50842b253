// c, a, u and d on archives of several members, as LHA users type them:
// a replaces members in place and appends new ones, u only what is newer,
// d what the patterns select; the members not touched are copied byte for
// byte; every failure, in the middle of a run too, leaves the archive byte
// for byte as it was and no temporary file beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kalvoarc/kalvoarc_run.h"
#include "platform/host_error.h"
#include "support/host_files.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

using kalvoarc_test::KalvoarcRun;
using kalvoarc_test::Result;
using test_support::ReadHostFile;
using test_support::WriteHostFile;

std::string Text(const std::string& seed, std::size_t size) {
  std::string text;
  while (text.size() < size) text += seed + " setup copies the Kalvor files. ";
  text.resize(size);
  return text;
}

void SetModified(const fs::path& path, std::time_t when) {
  ASSERT_TRUE(test_support::SetFileTimes(path, when, when));
}

class UpdateTest : public KalvoarcRun {
 protected:
  void SetUp() override {
    KalvoarcRun::SetUp();
    WriteHostFile(Work("in/ONE.TXT"), Text("one", 5000));
    WriteHostFile(Work("in/TWO.TXT"), Text("two", 7000));
    WriteHostFile(Work("in/sub/THREE.TXT"), Text("three", 9000));
    for (const char* name : {"in/ONE.TXT", "in/TWO.TXT", "in/sub/THREE.TXT"}) {
      SetModified(Work(name), 1500000000);
    }
  }

  // The member names in archive order, as l lists them.
  std::vector<std::string> Members(const std::string& archive) {
    const Result r = Run({"l", archive});
    std::vector<std::string> names;
    std::size_t at = 0;
    while ((at = r.out.find("in\\", at)) != std::string::npos) {
      const std::size_t end = r.out.find('\n', at);
      names.push_back(r.out.substr(at, end - at));
      at = end;
    }
    return names;
  }

  // No temporary file ("ARCHIVE.xxxxxx") was left beside an archive.
  void ExpectNoTemporary() {
    for (const auto& entry : fs::directory_iterator(Work())) {
      EXPECT_EQ(entry.path().filename().string().find(".LZH."), std::string::npos) << entry.path();
    }
  }
};

TEST_F(UpdateTest, AddReplacesInPlaceAppendsNewAndCopiesTheRestByteForByte) {
  ASSERT_EQ(Run({"c", "-q", "-m", "lh7", "A.LZH", "in/ONE.TXT", "in/TWO.TXT"}).code, 0);
  const std::string before = ReadHostFile(Work("A.LZH"));
  WriteHostFile(Work("in/ONE.TXT"), Text("changed", 6000));
  const Result r = Run({"a", "-q", "-m", "lh5", "A.LZH", "in/ONE.TXT", "in/sub"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Members("A.LZH"), (std::vector<std::string>{"in\\ONE.TXT", "in\\TWO.TXT", "in\\sub\\",
                                                        "in\\sub\\THREE.TXT"}));
  EXPECT_EQ(Run({"p", "A.LZH", "in/ONE.TXT"}).out, Text("changed", 6000));
  EXPECT_EQ(Run({"t", "-q", "A.LZH"}).code, 0);
  // TWO.TXT's member, header and data, is in the new archive as it was: the
  // archive of it alone, but its end marker.
  ASSERT_EQ(Run({"c", "-q", "-m", "lh7", "TWO.LZH", "in/TWO.TXT"}).code, 0);
  const std::string alone = ReadHostFile(Work("TWO.LZH"));
  const std::string two_member = alone.substr(0, alone.size() - 1);
  EXPECT_NE(before.find(two_member), std::string::npos);
  EXPECT_NE(ReadHostFile(Work("A.LZH")).find(two_member), std::string::npos);
  // a makes a missing archive; c refuses an existing one without -f.
  ASSERT_EQ(Run({"a", "-q", "NEW.LZH", "in/TWO.TXT"}).code, 0);
  const Result refused = Run({"c", "-q", "NEW.LZH", "in/ONE.TXT"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("exists (use -f"), std::string::npos) << refused.err;
  EXPECT_EQ(Members("NEW.LZH"), (std::vector<std::string>{"in\\TWO.TXT"}));
}

TEST_F(UpdateTest, UpdateTakesOnlyWhatIsNewOrNewer) {
  for (const std::string level : {"0", "2"}) {
    SCOPED_TRACE(level);
    const std::string archive = "U" + level + ".LZH";
    ASSERT_EQ(Run({"c", "-q", "--header-level=" + level, archive, "in/ONE.TXT", "in/TWO.TXT"}).code,
              0);
    const std::string before = ReadHostFile(Work(archive));
    // Nothing newer: the archive is not rewritten.
    Result r = Run({"u", "-q", "--header-level=" + level, archive, "in/ONE.TXT", "in/TWO.TXT"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadHostFile(Work(archive)), before);
    // TWO.TXT newer, THREE.TXT new.
    WriteHostFile(Work("in/TWO.TXT"), Text("newer", 3000));
    SetModified(Work("in/TWO.TXT"), 1600000000);
    r = Run({"u", "--header-level=" + level, archive, "in"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("ONE.TXT"), std::string::npos) << r.out;  // not written again
    EXPECT_NE(r.out.find("TWO.TXT"), std::string::npos) << r.out;
    EXPECT_EQ(Run({"p", archive, "in/TWO.TXT"}).out, Text("newer", 3000));
    EXPECT_EQ(Run({"p", archive, "in/sub/THREE.TXT"}).out, Text("three", 9000));
    WriteHostFile(Work("in/TWO.TXT"), Text("two", 7000));
    SetModified(Work("in/TWO.TXT"), 1500000000);
  }
}

TEST_F(UpdateTest, DeleteRemovesWhatThePatternsSelectAndNothingOnAMiss) {
  ASSERT_EQ(Run({"c", "-q", "-m", "lh6", "D.LZH", "in"}).code, 0);
  fs::permissions(Work("D.LZH"), fs::perms::owner_read | fs::perms::owner_write);
  // As the host keeps it: Windows keeps only whether the file is read-only.
  const fs::perms mode = fs::status(Work("D.LZH")).permissions() & fs::perms::all;
  const std::string before = ReadHostFile(Work("D.LZH"));

  // One pattern of two selects nothing: nothing is deleted.
  Result r = Run({"d", "D.LZH", "in/ONE.TXT", "in/NONE*"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("in/NONE*: no member matches"), std::string::npos) << r.err;
  EXPECT_EQ(ReadHostFile(Work("D.LZH")), before);
  // Every member: refused.
  r = Run({"d", "D.LZH", "*"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("every member would be deleted"), std::string::npos) << r.err;
  EXPECT_EQ(ReadHostFile(Work("D.LZH")), before);

  r = Run({"d", "D.LZH", "in/sub", "in/one.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Members("D.LZH"), (std::vector<std::string>{"in\\", "in\\TWO.TXT"}));
  EXPECT_EQ(Run({"p", "D.LZH"}).out, Text("two", 7000));
  EXPECT_EQ(fs::status(Work("D.LZH")).permissions() & fs::perms::all, mode);
  EXPECT_EQ(Run({"d", "D.LZH"}).code, 2);  // no pattern
  ExpectNoTemporary();
}

TEST_F(UpdateTest, AFailureInTheMiddleLeavesTheArchiveAsItWas) {
  ASSERT_EQ(Run({"c", "-q", "-m", "lh5", "F.LZH", "in/ONE.TXT", "in/TWO.TXT"}).code, 0);
  const std::string before = ReadHostFile(Work("F.LZH"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  WriteHostFile(Work("in/LOCKED.TXT"), "no one may read this");
  fs::permissions(Work("in/LOCKED.TXT"), fs::perms::none);
  // Permission bits alone keep a file from being read by its owner (not on
  // Windows, where no bit does), and never the superuser.
  const bool root = !test_support::Supports(test_support::Capability::kPosixModes) ||
                    test_support::RunsAsSuperuser();
  std::vector<Case> cases = {
      {"a file that is missing after others",
       {"a", "F.LZH", "in/sub", "in/MISSING.TXT"},
       "in/MISSING.TXT: " + platform::HostErrorText(platform::HostError::kNotFound)},
  };
  if (test_support::Supports(test_support::Capability::kPosixNames)) {
    cases.push_back(
        {"a name level 0 cannot store", {"a", "F.LZH", "in/sub", "CON"}, "DOS device name"});
    WriteHostFile(Work("CON"), "x");
  }
  if (!root) {
    cases.push_back(
        {"a file that cannot be read, between two that can",
         {"u", "F.LZH", "in/sub", "in/LOCKED.TXT", "in/ONE.TXT"},
         "in/LOCKED.TXT: " + platform::HostErrorText(platform::HostError::kPermissionDenied)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadHostFile(Work("F.LZH")), before);
  }
  if (test_support::Supports(test_support::Capability::kPosixNames)) fs::remove(Work("CON"));
  // A damaged archive is never rewritten: what follows the damage would be lost.
  std::string damaged = before;
  const std::size_t second = before.find("-lh", 3);  // the second header's method
  ASSERT_NE(second, std::string::npos);
  damaged[second] = 'X';
  WriteHostFile(Work("F.LZH"), damaged);
  const Result r = Run({"a", "F.LZH", "in/sub"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("left as it is"), std::string::npos) << r.err;
  EXPECT_EQ(ReadHostFile(Work("F.LZH")), damaged);
  fs::permissions(Work("in/LOCKED.TXT"), fs::perms::owner_all);
  ExpectNoTemporary();
}

// Names that DOS or Windows cannot make, refused at levels 0 and 1 with
// the reason, kept at level 2, whose readers are Unix ones; "|" is never
// stored in a name, since the format separates a link's target with it.
TEST_F(UpdateTest, NamesDosCannotMakeAreRefusedBelowLevel2) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixNames);
  const std::vector<std::pair<std::string, std::string>> names = {
      {"CON", "DOS device name"},
      {"lpt1.txt", "DOS device name"},
      {"a*b?", "*, ?"},
      {"dot.", "ending in \".\" or a space"},
      {" ", "ending in \".\" or a space"},
  };
  for (const auto& [name, reason] : names) {
    SCOPED_TRACE(name);
    WriteHostFile(Work(name), "data");
    for (const std::string level : {"0", "1"}) {
      const Result r = Run({"c", "-q", "--header-level=" + level, "N.LZH", name});
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(Work("N.LZH")));
    }
    const Result kept = Run({"c", "-q", "--header-level=2", "N.LZH", name});
    EXPECT_EQ(kept.code, 0) << kept.err;
    EXPECT_EQ(Run({"p", "N.LZH"}).out, "data");
    fs::remove(Work("N.LZH"));
    fs::remove(Work(name));
  }
  WriteHostFile(Work("a|b"), "data");
  for (const std::string level : {"0", "1", "2"}) {
    const Result r = Run({"c", "-q", "--header-level=" + level, "N.LZH", "a|b"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("a name with \"|\" cannot be stored"), std::string::npos) << r.err;
  }
}

// A signal while a changes an archive: the archive stays byte for byte as
// it was and the temporary file goes. The shell waits until the temporary
// file holds its first bytes, so the signal comes mid-write.
TEST_F(UpdateTest, ASignalWhileChangingLeavesTheOldArchive) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixShell);
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSignals);
  ASSERT_EQ(Run({"c", "-q", "S.LZH", "in/ONE.TXT"}).code, 0);
  const std::string before = ReadHostFile(Work("S.LZH"));
  WriteHostFile(Work("zeros.bin"), std::string(30'000'000, '\0'));
  for (const char* signal : {"INT", "TERM"}) {
    SCOPED_TRACE(signal);
    const Result r = Shell(
        std::string("env --default-signal=INT $K a -q -m lh1 S.LZH zeros.bin 2>../signal-err & "
                    "p=$!; until [ -s \"$(ls S.LZH.* 2>/dev/null | head -1)\" ]; do :; done; "
                    "kill -") +
        signal + " $p; wait $p; s=$?; cat ../signal-err >&2; exit $s");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("removed the unfinished S.LZH."), std::string::npos) << r.err;
    EXPECT_EQ(ReadHostFile(Work("S.LZH")), before);
    for (const auto& entry : fs::directory_iterator(Work())) {
      EXPECT_EQ(entry.path().filename().string().find("S.LZH."), std::string::npos);
    }
  }
}

// Another archiver's archives, at each level: a member added and deleted
// again gives the other archiver's bytes back, and lhasa reads the archive
// in between.
TEST_F(UpdateTest, AddThenDeleteGivesAnotherArchiversArchiveBack) {
  if (!kalvoarc_test::Installed("jlha")) GTEST_SKIP() << "jlha not installed";
  for (const std::string level : {"0", "1", "2"}) {
    SCOPED_TRACE(level);
    const std::string archive = "J" + level + ".LZH";
    ASSERT_EQ(Shell("jlha c" + level + "o5q " + archive + " in/ONE.TXT in/sub/THREE.TXT").code, 0);
    const std::string theirs = ReadHostFile(Work(archive));
    Result r = Run({"a", "-q", "-m", "lh7", archive, "in/TWO.TXT"});
    ASSERT_EQ(r.code, 0) << r.err;
    if (kalvoarc_test::Installed("lhasa")) {
      r = Shell("lhasa t " + archive + " >/dev/null");
      EXPECT_EQ(r.code, 0) << r.out << r.err;
    }
    r = Run({"d", "-q", archive, "in/TWO.TXT"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadHostFile(Work(archive)), theirs);
  }
}

// A member is replaced whatever the level it was written at: a UTF-8 name
// at level 2, and a level-0 member by a level-2 one, its DOS name matched
// whatever the case.
TEST_F(UpdateTest, AddReplacesAcrossLevelsAndEncodings) {
  WriteHostFile(Work("in/Grüße.txt"), "first");
  ASSERT_EQ(Run({"c", "-q", "-m", "lh7", "G.LZH", "in/Grüße.txt"}).code, 0);
  WriteHostFile(Work("in/Grüße.txt"), "second");
  ASSERT_EQ(Run({"a", "-q", "-m", "lh7", "G.LZH", "in/Grüße.txt"}).code, 0);
  EXPECT_EQ(Run({"p", "G.LZH"}).out, "second");

  ASSERT_EQ(Run({"c", "-q", "Z.LZH", "in/ONE.TXT", "in/TWO.TXT"}).code, 0);
  fs::rename(Work("in/ONE.TXT"), Work("in/one.txt"));
  WriteHostFile(Work("in/one.txt"), "lower case now");
  const Result r = Run({"a", "-q", "-m", "lh5", "Z.LZH", "in/one.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Members("Z.LZH"), (std::vector<std::string>{"in\\one.txt", "in\\TWO.TXT"}));
  EXPECT_EQ(Run({"p", "Z.LZH", "in/one.txt"}).out, "lower case now");
}

}  // namespace
