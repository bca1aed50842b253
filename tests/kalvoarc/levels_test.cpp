// kalvoarc on headers of every level: what x restores (times, permissions
// without set-id bits), what l -v shows (level, system, comment), the name
// variants real archivers write, and directory entries that would lead
// through a planted link (stored links: names_links_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "kalvoarc/kalvoarc_run.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

using kalvoarc_test::KalvoarcRun;
using kalvoarc_test::Result;
using lzh_test::Leveled;
using lzh_test::Long;
using lzh_test::Member;
using lzh_test::Record;
using lzh_test::Word;
using test_support::ReadHostFile;
using test_support::WriteHostFile;

class LevelsTest : public KalvoarcRun {};

test_support::HostStatus StatOf(const fs::path& path) {
  const test_support::HostStatus info = test_support::StatusOf(path);
  EXPECT_TRUE(info.found) << path;
  return info;
}

TEST_F(LevelsTest, ExtractRestoresTimesAndPermissionsWithoutSetIdBits) {
  constexpr std::uint32_t kTime = 1234567890;
  struct Row {
    const char* name;
    int level;
    char os_id;
    std::vector<Record> records;
    unsigned mode;  // expected permission bits
  };
  // Level 1 takes its time from the Unix time record; levels 2 and 3 from
  // the base header. OS-9/68k writers store OS-9 attributes as the mode:
  // owner read and write, public read and execute.
  const std::vector<Row> rows = {
      {"level 1", 1, 'U', {{0x50, Word(0104755)}, {0x54, Long(kTime)}}, 0755},
      {"level 2", 2, 'U', {{0x50, Word(0102640)}}, 0640},
      {"level 3", 3, 'U', {{0x50, Word(0101700)}}, 01700},
      {"OS-9/68k", 1, 'K', {{0x50, Word(0x2B)}, {0x54, Long(kTime)}}, 0655},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Leveled layout;
    layout.level = row.level;
    layout.os_id = row.os_id;
    layout.unix_time = kTime;
    layout.records = row.records;
    const std::string dir = std::string("out") + row.os_id + std::to_string(row.level);
    WriteHostFile(Work("a.lzh"),
                  lzh_test::LeveledArchiveBytes({Member("run.sh", "#!/bin/sh\n")}, layout));
    const Result r = Run({"x", "a.lzh", "-d", dir});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadHostFile(Work(dir + "/run.sh")), "#!/bin/sh\n");
    const test_support::HostStatus info = StatOf(Work(dir + "/run.sh"));
    if (test_support::Supports(test_support::Capability::kPosixModes)) {
      EXPECT_EQ(info.mode & 07777, row.mode);
    }
    EXPECT_EQ(info.modified, kTime);
  }
}

// A level-0 archive of one member whose header ends in the Unix extension:
// 'U', version 0, time, mode, uid, gid after the CRC; the header size
// counts them.
std::string WithUnixExtension(const Member& member, std::uint32_t time, unsigned mode, unsigned uid,
                              unsigned gid) {
  std::string archive = lzh_test::ArchiveBytes({member});
  std::string extension = "U";
  extension.push_back('\0');
  extension += Long(time) + Word(mode) + Word(uid) + Word(gid);
  archive.insert(lzh_test::HeaderBytes(member).size(), extension);
  archive[0] = static_cast<char>(archive[0] + extension.size());
  lzh_test::FixChecksum(archive, 0);
  return archive;
}

TEST_F(LevelsTest, LevelZeroUnixExtensionGivesTimeAndMode) {
  WriteHostFile(Work("a.lzh"),
                WithUnixExtension(Member("TOOL", "data"), 1000000000, 0100750, 1, 1));
  Result r = Run({"x", "a.lzh", "-d", "out"});
  EXPECT_EQ(r.code, 0) << r.err;
  const test_support::HostStatus info = StatOf(Work("out/TOOL"));
  if (test_support::Supports(test_support::Capability::kPosixModes)) {
    EXPECT_EQ(info.mode & 07777, 0750u);
  }
  EXPECT_EQ(info.modified, 1000000000);
  r = Run({"l", "-v", "a.lzh"});
  EXPECT_NE(r.out.find("  0 Unix     TOOL"), std::string::npos) << r.out;
  // l shows the time that x gave the file, not the DOS stamp beside it.
  const std::tm local = test_support::LocalTimeOf(static_cast<std::time_t>(info.modified));
  char shown[32];
  std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S", &local);
  EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
  EXPECT_EQ(r.out.find("2025-01-01"), std::string::npos) << r.out;
}

// The stored owner only for the superuser who asks for it (bsdtar's
// --same-owner); otherwise, and for anyone else, files are the runner's.
// Set-id bits stay off after the change of owner too.
TEST_F(LevelsTest, SameOwnerGivesTheStoredOwnerOnlyToTheSuperuser) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kUserIds);
  Leveled level2;
  level2.level = 2;
  // Record 0x51 stores the group first.
  level2.records = {{0x50, Word(0106755)}, {0x51, Word(4321) + Word(1234)}};
  const struct {
    const char* name;
    std::string archive;
    unsigned uid;
    unsigned gid;
  } cases[] = {
      {"level 2", lzh_test::LeveledArchiveBytes({Member("tool", "data")}, level2), 1234, 4321},
      {"level-0 extension",
       WithUnixExtension(Member("tool", "data"), 1000000000, 0106755, 2345, 5432), 2345, 5432},
  };
  const bool superuser = test_support::RunsAsSuperuser();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(Work("a.lzh"), c.archive);
    fs::remove_all(Work("plain"));
    fs::remove_all(Work("same"));
    ASSERT_EQ(Run({"x", "a.lzh", "-d", "plain"}).code, 0);
    const Result r = Run({"x", "--same-owner", "a.lzh", "-d", "same"});
    ASSERT_EQ(r.code, 0) << r.err;
    const test_support::HostStatus plain = StatOf(Work("plain/tool"));
    EXPECT_EQ(plain.user, test_support::OwnUserId());
    EXPECT_EQ(plain.group, test_support::OwnGroupId());
    const test_support::HostStatus same = StatOf(Work("same/tool"));
    EXPECT_EQ(same.user, superuser ? c.uid : test_support::OwnUserId());
    EXPECT_EQ(same.group, superuser ? c.gid : test_support::OwnGroupId());
    EXPECT_EQ(same.mode & 07777, 0755u);
  }
  EXPECT_EQ(Run({"t", "--same-owner", "a.lzh"}).code, 2);
}

TEST_F(LevelsTest, VerboseListShowsLevelSystemAndComment) {
  Leveled amiga;
  amiga.os_id = 'A';
  const Member with_comment(std::string("pic.iff\0a picture", 17), "x");
  Leveled level2;
  level2.level = 2;
  level2.os_id = 'M';
  level2.records = {{0x3F, "kept"}};
  WriteHostFile(Work("a.lzh"), lzh_test::LeveledArchiveBytes({with_comment}, amiga, false) +
                                   lzh_test::LeveledArchiveBytes({Member("B.TXT", "y")}, level2));
  const Result r = Run({"l", "-v", "a.lzh"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  1 Amiga    pic.iff\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("comment: a picture\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  2 MS-DOS   B.TXT\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("comment: kept\n"), std::string::npos) << r.out;
}

// The files of `root` as paths relative to it, "/" between components.
std::vector<std::string> FilesBelow(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files.push_back(entry.path().lexically_relative(root).generic_string());
  }
  return files;
}

// Where each kind of stored name separates, as the Unix readers of these
// archives (lhasa) separate it: "\" and "/" in level-0 names and level-1
// base names, 0xFF and "/" in directory records, nothing in a name record.
// 0xFF as a name character is code page 437's no-break space; 0x95 is "ò".
// A Shift-JIS second byte 0x5C separates as any "\" does in a name field;
// in a name or directory record it is part of the name.
TEST_F(LevelsTest, StoredNamesSeparateWhereUnixReadersSeparateThem) {
  const auto level = [](int number, std::vector<Record> records = {}) {
    Leveled layout;
    layout.level = number;
    layout.records = std::move(records);
    return layout;
  };
  const auto directory = [](std::string stored) { return Record{0x02, std::move(stored)}; };
  struct Row {
    const char* name;
    std::string archive;
    const char* file;  // the one file written, below -d
  };
  const std::vector<Row> rows = {
      {"level 0, backslash", lzh_test::ArchiveBytes({Member("back\\slash.txt", "1")}),
       "back/slash.txt"},
      {"level 0, slash", lzh_test::ArchiveBytes({Member("for/ward.txt", "1")}), "for/ward.txt"},
      {"level 0, 0xFF",
       lzh_test::ArchiveBytes({Member("DIR\xFF"
                                      "FILE.TXT",
                                      "1")}),
       "DIR\u00A0FILE.TXT"},
      {"level 0, Shift-JIS", lzh_test::ArchiveBytes({Member("\x95\\\\X.TXT", "1")}),
       "\u00F2/X.TXT"},
      {"level 1 base, slash",
       lzh_test::LeveledArchiveBytes({Member("dir/file.txt", "1")}, level(1)), "dir/file.txt"},
      {"level 1 base, 0xFF",
       lzh_test::LeveledArchiveBytes({Member("dir\xFF"
                                             "file.txt",
                                             "1")},
                                     level(1)),
       "dir\u00A0file.txt"},
      {"level 1 base, Shift-JIS",
       lzh_test::LeveledArchiveBytes({Member("\x95\\\\x.txt", "1")}, level(1)), "\u00F2/x.txt"},
      {"level 1 directory record",
       lzh_test::LeveledArchiveBytes(
           {Member("rec.txt", "1")},
           level(1, {directory(lzh_test::DirectoryRecord({"top", "ff"}))})),
       "top/ff/rec.txt"},
      {"level 2 directory record, slash",
       lzh_test::LeveledArchiveBytes({Member("f.txt", "1")}, level(2, {directory("a/b\xFF")})),
       "a/b/f.txt"},
      {"level 2 name record, 0xFF",
       lzh_test::LeveledArchiveBytes({Member("a\xFF"
                                             "b.txt",
                                             "1")},
                                     level(2)),
       "a\u00A0b.txt"},
      {"level 2 name record, slash",
       lzh_test::LeveledArchiveBytes({Member("a/b.txt", "1")}, level(2)), "a_b.txt"},
      {"level 2 name record, Shift-JIS",
       // An empty directory record keeps the name whole in the name record.
       lzh_test::LeveledArchiveBytes({Member("\x95\\x.txt", "1")}, level(2, {directory("")})),
       "\u00F2_x.txt"},
      {"level 2 directory record, backslash",
       lzh_test::LeveledArchiveBytes({Member("f.txt", "1")}, level(2, {directory("a\\b\xFF")})),
       "a_b/f.txt"},
      {"level 1 name record, slash",
       [&] {
         Leveled layout = level(1);
         layout.name_in_base = false;
         return lzh_test::LeveledArchiveBytes({Member("a/b.txt", "1")}, layout);
       }(),
       "a_b.txt"},
  };
  int run = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string dir = "out" + std::to_string(++run);
    WriteHostFile(Work("a.lzh"), row.archive);
    const Result r = Run({"x", "a.lzh", "-d", dir});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(FilesBelow(Work(dir)), std::vector<std::string>{row.file});
    EXPECT_EQ(ReadHostFile(Work(dir + "/" + row.file)), "1");
  }
}

// A directory entry's time and mode are given once its files are written:
// before, a file made in it would change the time again.
TEST_F(LevelsTest, DirectoryEntriesGetTheirTimeAndModeAfterTheirFiles) {
  constexpr std::uint32_t kTime = 1000000000;
  Member directory("", "");
  directory.method = 'd';
  Leveled entry_layout;
  entry_layout.records = {
      {0x02, lzh_test::DirectoryRecord({"Sub"})}, {0x50, Word(042750)}, {0x54, Long(kTime)}};
  Leveled file_layout;
  file_layout.records = {{0x02, lzh_test::DirectoryRecord({"Sub"})}};
  WriteHostFile(Work("a.lzh"),
                lzh_test::LeveledArchiveBytes({directory}, entry_layout, false) +
                    lzh_test::LeveledArchiveBytes({Member("late.txt", "late")}, file_layout));
  const Result r = Run({"x", "a.lzh", "-d", "out"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadHostFile(Work("out/Sub/late.txt")), "late");
  const test_support::HostStatus info = StatOf(Work("out/Sub"));
  if (test_support::Supports(test_support::Capability::kPosixModes)) {
    EXPECT_EQ(info.mode & 07777, 0750u);
  }
  EXPECT_EQ(info.modified, kTime);
}

// Without a Unix time the entry's DOS stamp is its time, as a file's is.
TEST_F(LevelsTest, DirectoryEntriesWithOnlyADosStampGetIt) {
  Member level0_entry("Old\\", "");
  level0_entry.method = 'd';
  Member level1_entry("", "");
  level1_entry.method = 'd';
  Leveled entry_layout;
  entry_layout.records = {{0x02, lzh_test::DirectoryRecord({"New"})}};
  Leveled file_layout;
  file_layout.records = {{0x02, lzh_test::DirectoryRecord({"New"})}};
  WriteHostFile(Work("a.lzh"),
                lzh_test::ArchiveBytes({level0_entry, Member("Old\\in.txt", "in")}, false) +
                    lzh_test::LeveledArchiveBytes({level1_entry}, entry_layout, false) +
                    lzh_test::LeveledArchiveBytes({Member("in.txt", "in")}, file_layout));
  const Result r = Run({"x", "a.lzh", "-d", "out"});
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* directory : {"out/Old", "out/New"}) {
    SCOPED_TRACE(directory);
    const fs::path path = Work(directory);
    EXPECT_EQ(StatOf(path).modified, StatOf(path / "in.txt").modified);
  }
}

TEST_F(LevelsTest, DirectoryEntriesNeverLeadThroughALink) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  fs::create_directories(Outside("dir"));
  fs::create_directories(Work("out"));
  fs::create_symlink(Outside("dir"), Work("out/sub"));
  Member level0("SUB\\MADE\\", "");
  level0.method = 'd';
  Leveled level2;
  level2.level = 2;
  level2.records = {{0x02, lzh_test::DirectoryRecord({"sub", "deeper", "still"})}};
  Member named_by_record("", "");
  named_by_record.method = 'd';
  std::string archive = lzh_test::ArchiveBytes({level0, Member("FINE\\OK.TXT", "fine")}, false);
  archive += lzh_test::LeveledArchiveBytes({named_by_record}, level2);
  WriteHostFile(Work("a.lzh"), archive);

  const Result r = Run({"x", "a.lzh", "-d", "out"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(fs::is_empty(Outside("dir")));
  EXPECT_NE(r.out.find("a link or a file stands on its path"), std::string::npos) << r.out;
  EXPECT_EQ(ReadHostFile(Work("out/FINE/OK.TXT")), "fine");
}

}  // namespace

namespace {

std::string Quad(std::uint64_t value) {
  return Long(static_cast<std::uint32_t>(value)) + Long(static_cast<std::uint32_t>(value >> 32));
}

// The files below `dir`, relative, sorted; none when it does not exist.
std::vector<std::string> SortedFilesBelow(const fs::path& dir) {
  std::vector<std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// A header cut short by the end of the file is cut short: the bytes it
// lacks are never taken from the header before it. The second member here
// differs from the first in its name's first byte alone, so that the first
// header's bytes would complete it into a header whose checksum holds.
TEST_F(LevelsTest, AHeaderCutShortIsNeverCompletedFromTheOneBefore) {
  const Member first("sub\\deeper\\c.txt", "some text");
  Member second("eub\\deeper\\c.txt", "some text");
  const std::string level0 = lzh_test::ArchiveBytes({first, second});
  const std::size_t second_at = lzh_test::HeaderBytes(first).size() + first.data.size();
  Leveled layout;
  layout.level = 2;
  const std::string level2 = lzh_test::LeveledArchiveBytes({first, second}, layout);
  const std::size_t second_at2 = lzh_test::LeveledHeaderBytes(first, layout).size() + 9;
  const std::size_t header2 = lzh_test::LeveledHeaderBytes(second, layout).size();
  struct Row {
    std::string bytes;
  };
  std::vector<std::string> cuts;
  for (std::size_t keep = 22; keep < lzh_test::HeaderBytes(second).size(); ++keep) {
    cuts.push_back(level0.substr(0, second_at + keep));
  }
  for (const std::size_t keep : {std::size_t{27}, std::size_t{40}, header2 - 1}) {
    cuts.push_back(level2.substr(0, second_at2 + keep));
  }
  for (const std::string& cut : cuts) {
    SCOPED_TRACE(cut.size());
    WriteHostFile(Work("cut.lzh"), cut);
    fs::remove_all(Work("out"));
    const Result r = Run({"x", "-q", "cut.lzh", "-d", "out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("the archive ends inside a member (cut short)"), std::string::npos)
        << r.err;
    EXPECT_EQ(SortedFilesBelow(Work("out")), std::vector<std::string>{"sub/deeper/c.txt"});
  }
}

// A first header whose level byte is unknown but whose method archivers
// write is the archive's start, damaged: never a prefix to skip, which
// would lose its member with exit 0. It is reported, and the walk goes on
// at the next header. Bytes that only look like a header start and are
// passed over are counted aloud.
TEST_F(LevelsTest, AnUnknownLevelOnTheFirstHeaderIsDamageNotAPrefix) {
  const std::vector<Member> two = {Member("ONE.TXT", "first"), Member("TWO.TXT", "second")};
  for (const int level : {4, 7, 0xFF}) {
    SCOPED_TRACE(level);
    std::string bytes = lzh_test::ArchiveBytes(two);
    bytes[20] = static_cast<char>(level);
    lzh_test::FixChecksum(bytes, 0);
    WriteHostFile(Work("a.lzh"), bytes);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"t", "a.lzh"}, {"p", "a.lzh"}, {"x", "a.lzh", "-d", "out"}}) {
      SCOPED_TRACE(command.front());
      const Result r = Run(command);
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find("bad member header at offset 0 (damaged): 36 bytes skipped"),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("36 bytes skipped as damaged"), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadHostFile(Work("out/TWO.TXT")), "second");
    EXPECT_FALSE(fs::exists(Work("out/ONE.TXT")));
    fs::remove_all(Work("out"));
  }
  // A method field no archiver writes, with sizes that lead nowhere: the
  // walk starts at the next header, and says what it passed over.
  std::string bytes = lzh_test::ArchiveBytes(two);
  bytes.replace(2, 5, "-xyz-");
  bytes[7] = '\x7F';
  lzh_test::FixChecksum(bytes, 0);
  WriteHostFile(Work("b.lzh"), bytes);
  const std::size_t skipped = lzh_test::HeaderBytes(two[0]).size() + two[0].data.size();
  const Result r = Run({"x", "b.lzh", "-d", "out"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("the first " + std::to_string(skipped) + " bytes"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadHostFile(Work("out/TWO.TXT")), "second");
}

// A level-2 path that names no file fails its member with the reason, and
// the members after it go on: a 0 byte in the directory record, or a
// directory record without a file name, would otherwise make a file named
// after its directory.
TEST_F(LevelsTest, ALevel2PathWithoutAUsableNameFailsItsMember) {
  struct Row {
    const char* name;
    std::string member_name;
    std::string directory;
    const char* why;
  };
  const std::vector<Row> rows = {
      {"0 byte in the directory", "f.txt", std::string("di\0r\xFF", 5),
       "no usable name: its directory record holds a 0 byte"},
      {"empty name record", "", lzh_test::DirectoryRecord({"dir"}),
       "no usable name: a directory record without a file name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Leveled bad;
    bad.level = 2;
    bad.records = {{0x02, row.directory}};
    Leveled plain;
    plain.level = 2;
    WriteHostFile(Work("a.lzh"),
                  lzh_test::LeveledArchiveBytes({Member(row.member_name, "data")}, bad, false) +
                      lzh_test::LeveledArchiveBytes({Member("ok.txt", "ok")}, plain));
    fs::remove_all(Work("out"));
    Result r = Run({"x", "a.lzh", "-d", "out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(row.why), std::string::npos) << r.err;
    EXPECT_EQ(SortedFilesBelow(Work("out")), std::vector<std::string>{"ok.txt"});
    r = Run({"t", "a.lzh"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("ok.txt  OK"), std::string::npos) << r.out;
  }
}

// The 64-bit size record is read at every level that has records; a
// compressed member of 3 GiB is decoded with that size (its 4 bytes are no
// stream for it: damaged, alone), and the members after it are still
// extracted.
TEST_F(LevelsTest, AMemberPastTwoGibIsDecodedWithItsWholeSize) {
  constexpr std::uint64_t kHuge = 0xC0000000;  // 3 GiB
  for (const int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    Member big("big.bin", "data");
    big.method = '5';
    Leveled sized;
    sized.level = level;
    sized.records = {{0x42, Quad(big.data.size()) + Quad(kHuge)}};
    Leveled plain;
    plain.level = level;
    WriteHostFile(Work("a.lzh"),
                  lzh_test::LeveledArchiveBytes({big}, sized, false) +
                      lzh_test::LeveledArchiveBytes({Member("ok.txt", "ok")}, plain));
    fs::remove_all(Work("out"));
    Result r = Run({"x", "a.lzh", "-d", "out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("big.bin: -lh5-: damaged data"), std::string::npos) << r.err;
    EXPECT_EQ(SortedFilesBelow(Work("out")), std::vector<std::string>{"ok.txt"});
    r = Run({"l", "a.lzh"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("3221225472"), std::string::npos) << r.out;
  }
}
