// kalvoarc c, a and u with --names: the names of levels 1 and 2 written in
// each encoding, byte for byte, read back by kalvoarc with the same
// --names and by the independent readers (lhasa, jlha, bsdtar, 7z, unar)
// as black boxes; the names an encoding cannot hold refused with their
// reason, the archive left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kalvoarc/kalvoarc_run.h"
#include "support/host_files.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

using kalvoarc_test::Installed;
using kalvoarc_test::KalvoarcRun;
using kalvoarc_test::Result;
using test_support::FixturePath;
using test_support::ReadHostFile;
using test_support::WriteHostFile;

class NamesWriteTest : public KalvoarcRun {};

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

// l --json's stored bytes of each member, in archive order.
std::vector<std::string> NameBytes(const std::string& listing) {
  std::vector<std::string> names;
  const std::string key = "\"name_bytes\":\"";
  for (std::size_t at = listing.find(key); at != std::string::npos;
       at = listing.find(key, at + 1)) {
    const std::size_t from = at + key.size();
    names.push_back(listing.substr(from, listing.find('"', from) - from));
  }
  return names;
}

// Each encoding at both levels: the stored bytes are the encoding's codes
// (the directory record, 0xFF, then the name), and kalvoarc with the same
// --names lists and extracts the names as they were.
TEST_F(NamesWriteTest, EachEncodingIsStoredAndReadBackWithTheSameNames) {
  struct Row {
    const char* names;
    const char* file;  // the host's UTF-8
    std::string stored;
  };
  const std::vector<Row> rows = {
      // 0x5C and 0x7C are second bytes of 表 and ポ: no separator, no bar.
      {"shift-jis", "表示.txt", "\x95\x5C\x8E\xA6.txt"},
      {"shift-jis", "ポート.txt", "\x83\x7C\x81\x5B\x83\x67.txt"},
      {"shift-jis", "ｱｲ.txt", "\xB1\xB2.txt"},
      {"euc-jp", "日本語.txt", "\xC6\xFC\xCB\xDC\xB8\xEC.txt"},
      {"euc-jp", "丂.txt", "\x8F\xB0\xA1.txt"},
      {"latin-1", "café.txt", "caf\xE9.txt"},
      {"mac-roman", "café.txt", "caf\x8E.txt"},
      {"cp437", "café.txt", "caf\x82.txt"},
      {"utf-8", "café.txt", "caf\xC3\xA9.txt"},
      {"auto", "café.txt", "caf\xC3\xA9.txt"},
  };
  for (const Row& row : rows) {
    for (const char* level : {"1", "2"}) {
      SCOPED_TRACE(std::string(row.names) + " " + row.file + " level " + level);
      fs::remove_all(Work("t"));
      fs::remove_all(Work("out"));
      WriteHostFile(Work(std::string("t/") + row.file), "data");
      const std::string names = std::string("--names=") + row.names;
      Result r = Run({"c", "-q", "-f", "-m", "lh5", std::string("--header-level=") + level, names,
                      "a.lzh", "t"});
      ASSERT_EQ(r.code, 0) << r.err;
      r = Run({"l", "--json", names, "a.lzh"});
      EXPECT_EQ(NameBytes(r.out),
                (std::vector<std::string>{Hex("t\xFF"), Hex("t\xFF" + row.stored)}))
          << r.out;
      EXPECT_NE(r.out.find(std::string("\"path\":\"t/") + row.file + "\""), std::string::npos)
          << r.out;
      r = Run({"x", "-q", names, "-d", "out", "a.lzh"});
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(ReadHostFile(Work(std::string("out/t/") + row.file)), "data");
    }
  }
}

// A link's "name|target" is written in the encoding too, both halves.
TEST_F(NamesWriteTest, ALinkIsStoredInTheEncoding) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  fs::create_directories(Work("t"));
  fs::create_symlink("表示.txt", Work("t/リンク"));
  ASSERT_EQ(Run({"c", "-q", "-m", "lh5", "--names=shift-jis", "a.lzh", "t"}).code, 0);
  Result r = Run({"l", "--json", "--names=shift-jis", "a.lzh"});
  ASSERT_EQ(NameBytes(r.out).size(), 2u) << r.out;
  EXPECT_EQ(NameBytes(r.out)[1], Hex("t\xFF\x83\x8A\x83\x93\x83\x4E|\x95\x5C\x8E\xA6.txt"));
  r = Run({"x", "-q", "--names=shift-jis", "-d", "out", "a.lzh"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::error_code error;
  EXPECT_EQ(fs::read_symlink(Work("out/t/リンク"), error).string(), "表示.txt");
}

// What an encoding cannot hold is refused with the character and the
// reason, for c before anything is written, for a with the old archive
// left byte for byte.
TEST_F(NamesWriteTest, AnUnwritableNameIsRefusedWithItsReason) {
  WriteHostFile(Work("keep.txt"), "keep");
  ASSERT_EQ(Run({"c", "-q", "-m", "lh5", "--names=shift-jis", "old.lzh", "keep.txt"}).code, 0);
  const std::string old = ReadHostFile(Work("old.lzh"));
  struct Row {
    const char* names;
    const char* file;
    bool link;
    const char* why;
  };
  const std::vector<Row> rows = {
      {"shift-jis", "café.txt", false,
       "café.txt: the name cannot be written in shift-jis (--names): \"é\" (U+00E9) has no "
       "shift-jis code\n"},
      {"latin-1", "日本.txt", false,
       "日本.txt: the name cannot be written in latin-1 (--names): \"日\" (U+65E5) has no latin-1 "
       "code\n"},
      {"euc-jp", "€.txt", false, "\"€\" (U+20AC) has no euc-jp code\n"},
      {"cp437", "日.txt", false, "\"日\" (U+65E5) has no cp437 code\n"},
      // 0xFF separates a directory record's components.
      {"latin-1", "naÿve.txt", false,
       "naÿve.txt: \"ÿ\" is byte 0xFF in latin-1, which separates directories in the headers\n"},
      {"mac-roman", "ˇ.txt", false, "\"ˇ\" is byte 0xFF in mac-roman"},
      {"shift-jis", "ポ", true,
       "ポ: a link's path cannot hold \"ポ\" in shift-jis: its byte 0x7C is the \"|\" at which "
       "readers cut a link's name from its target\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.names) + " " + row.file);
    if (row.link && !test_support::Supports(test_support::Capability::kSymlinks)) continue;
    fs::remove(Work(row.file));
    if (row.link) {
      fs::create_symlink("keep.txt", Work(row.file));
    } else {
      WriteHostFile(Work(row.file), "x");
    }
    const std::string names = std::string("--names=") + row.names;
    Result r = Run({"c", "-m", "lh5", names, "new.lzh", row.file});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(row.why), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Work("new.lzh")));
    r = Run({"a", "-m", "lh5", names, "old.lzh", row.file});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(row.why), std::string::npos) << r.err;
    EXPECT_TRUE(ReadHostFile(Work("old.lzh")) == old) << "the old archive changed";
  }
  // Level 0 is code page 437 whatever is asked: another encoding is a
  // usage error, cp437 and auto are what it always did.
  const Result r = Run({"c", "-m", "lh1", "--names=utf-8", "new.lzh", "keep.txt"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--names=utf-8: header level 0 stores code page 437 names only"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Run({"a", "--names=shift-jis", "--header-level=0", "old.lzh", "keep.txt"}).code, 2);
  EXPECT_TRUE(ReadHostFile(Work("old.lzh")) == old);
  EXPECT_EQ(Run({"c", "-q", "-m", "lh1", "--names=cp437", "new.lzh", "keep.txt"}).code, 0);
}

// a and u read the old names with the --names they write in: a file
// replaces the member of its own name, and the members not touched keep
// their bytes.
TEST_F(NamesWriteTest, AddAndUpdateFindTheMembersByTheirNamesInTheEncoding) {
  WriteHostFile(Work("t/表示.txt"), "one");
  WriteHostFile(Work("t/日本.txt"), "two");
  ASSERT_EQ(Run({"c", "-q", "-m", "lh5", "--names=shift-jis", "a.lzh", "t"}).code, 0);
  WriteHostFile(Work("t/表示.txt"), "three");
  Result r = Run({"a", "-q", "-m", "lh5", "--names=shift-jis", "a.lzh", "t/表示.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Run({"l", "--json", "--names=shift-jis", "a.lzh"});
  EXPECT_EQ(NameBytes(r.out),
            (std::vector<std::string>{Hex("t\xFF"), Hex("t\xFF\x93\xFA\x96\x7B.txt"),
                                      Hex("t\xFF\x95\x5C\x8E\xA6.txt")}))
      << r.out;
  r = Run({"p", "--names=shift-jis", "a.lzh", "t/表示.txt"});
  EXPECT_EQ(r.out, "three");
  r = Run({"u", "-q", "-m", "lh5", "--names=shift-jis", "a.lzh", "t"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The directory member "t\\" is t again, not a new member.
  EXPECT_EQ(NameBytes(Run({"l", "--json", "a.lzh"}).out).size(), 3u);
}

// a and u with auto keep the archive's one encoding: a Shift-JIS archive
// (jlha's) gets Shift-JIS names, and a name Shift-JIS cannot hold is
// refused saying where the encoding came from; an archive of ASCII names
// gets UTF-8, as c writes.
TEST_F(NamesWriteTest, AddWithAutoWritesInTheArchivesEncoding) {
  fs::copy_file(FixturePath("names/shift-jis-level2.lzh"), Work("jlha.lzh"));
  WriteHostFile(Work("新しい.txt"), "new");
  WriteHostFile(Work("café.txt"), "c");
  Result r = Run({"a", "-q", "-m", "lh5", "jlha.lzh", "新しい.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Run({"l", "--json", "jlha.lzh"});
  EXPECT_EQ(NameBytes(r.out).back(), Hex("\x90\x56\x82\xB5\x82\xA2.txt")) << r.out;
  EXPECT_NE(r.out.find("\"path\":\"新しい.txt\""), std::string::npos) << r.out;
  const std::string before = ReadHostFile(Work("jlha.lzh"));
  r = Run({"a", "-m", "lh5", "jlha.lzh", "café.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("café.txt: the name cannot be written in shift-jis, the encoding of the "
                       "archive's names (--names chooses another): \"é\" (U+00E9) has no "
                       "shift-jis code"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(ReadHostFile(Work("jlha.lzh")) == before);

  WriteHostFile(Work("plain.txt"), "p");
  ASSERT_EQ(Run({"c", "-q", "-m", "lh5", "ascii.lzh", "plain.txt"}).code, 0);
  ASSERT_EQ(Run({"a", "-q", "-m", "lh5", "ascii.lzh", "café.txt"}).code, 0);
  EXPECT_EQ(NameBytes(Run({"l", "--json", "ascii.lzh"}).out).back(), Hex("caf\xC3\xA9.txt"));
}

// The readers as black boxes on Shift-JIS and Latin-1 names: lhasa makes
// the stored bytes themselves, jlha (y: Shift-JIS; without, Latin-1),
// bsdtar (told the charset) and unar (told the encoding) make them UTF-8;
// 7z makes the stored bytes too, but takes every 0x5C byte for a
// separator, so it is asked only about names without one.
TEST_F(NamesWriteTest, EveryReaderTakesTheNamesWritten) {
  struct Reader {
    const char* name;
    const char* shift_jis;  // the command for Shift-JIS names, "ARC" the archive
    const char* latin1;
    bool utf8_on_disk;  // else the stored bytes
    bool splits_at_5c;
  };
  const std::vector<Reader> readers = {
      {"lhasa", "lhasa xq ARC", "lhasa xq ARC", false, false},
      {"jlha", "jlha xqy ARC", "jlha xq ARC", true, false},
      {"bsdtar", "bsdtar --options hdrcharset=CP932 -xf ARC",
       "bsdtar --options hdrcharset=ISO-8859-1 -xf ARC", true, false},
      {"7z", "7z x -y ARC", "7z x -y ARC", false, true},
      {"unar", "unar -q -f -e shift_jis ARC", "unar -q -f -e iso-8859-1 ARC", true, false},
  };
  struct Name {
    const char* utf8;
    std::string stored;
    bool has_5c;
  };
  const std::vector<Name> shift_jis = {
      {"t/表示.txt", "t/\x95\x5C\x8E\xA6.txt", true},
      {"t/日本語/ファイル.txt", "t/\x93\xFA\x96\x7B\x8C\xEA/\x83\x74\x83\x40\x83\x43\x83\x8B.txt",
       false},
      {"t/ポート.txt", "t/\x83\x7C\x81\x5B\x83\x67.txt", false},
  };
  const std::vector<Name> latin1 = {
      {"t/café.txt", "t/caf\xE9.txt", false},
      {"t/Grüße/naïve.txt",
       "t/Gr\xFC\xDF"
       "e/na\xEFve.txt",
       false},
  };
  std::set<std::string> skipped;
  for (const bool japanese : {true, false}) {
    const std::vector<Name>& names = japanese ? shift_jis : latin1;
    fs::remove_all(Work("t"));
    for (const Name& name : names) WriteHostFile(Work(name.utf8), name.utf8);
    for (const char* level : {"1", "2"}) {
      const std::string archive = std::string(japanese ? "sjis-" : "latin1-") + level + ".lzh";
      SCOPED_TRACE(archive);
      const Result made = Run({"c", "-q", "-m", "lh5", std::string("--header-level=") + level,
                               japanese ? "--names=shift-jis" : "--names=latin-1", archive, "t"});
      ASSERT_EQ(made.code, 0) << made.err;
      for (const Reader& reader : readers) {
        if (!Installed(reader.name)) {
          skipped.insert(reader.name);
          continue;
        }
        SCOPED_TRACE(reader.name);
        const std::string out = std::string("by-") + reader.name + "-" + archive;
        std::string command = japanese ? reader.shift_jis : reader.latin1;
        command.replace(command.find("ARC"), 3, "../" + archive);
        // bsdtar converts names only under a UTF-8 locale.
        const Result r = Shell("mkdir " + out + " && cd " + out + " && LC_ALL=C.UTF-8 " + command +
                               " >/dev/null");
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        for (const Name& name : names) {
          if (name.has_5c && reader.splits_at_5c) continue;
          SCOPED_TRACE(name.utf8);
          const fs::path made_path =
              Work(out) / (reader.utf8_on_disk ? std::string(name.utf8) : name.stored);
          EXPECT_EQ(ReadHostFile(made_path), name.utf8) << "missing or different";
        }
      }
    }
  }
  if (!skipped.empty()) {
    std::string names;
    for (const std::string& name : skipped) names += " " + name;
    GTEST_SKIP() << "not installed, so not asked:" << names;
  }
}

}  // namespace
