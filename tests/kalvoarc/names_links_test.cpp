// kalvoarc on names in their own encodings (Shift-JIS from jlha, the others
// built byte by byte), on symbolic link members, hostile ones included, and
// on l --json.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kalvoarc/commands.h"
#include "kalvoarc/kalvoarc_run.h"
#include "support/fault_host.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

using kalvoarc_test::KalvoarcRun;
using kalvoarc_test::Result;
using lzh_test::Leveled;
using lzh_test::Member;
using lzh_test::Word;
using test_support::FixturePath;
using test_support::ReadHostFile;
using test_support::WriteHostFile;

class NamesLinksTest : public KalvoarcRun {};

// A link member as Unix archivers write it: "-lhd-", "name|target" and a
// mode of type 0xA000; `mode` false leaves the mode record out.
std::string LinkMember(const std::string& name, const std::string& target, bool mode = true) {
  Leveled layout;
  layout.level = 2;
  if (mode) layout.records = {{0x50, Word(0120777)}, {0x51, Word(100) + Word(1000)}};
  Member link(name + "|" + target, "");
  link.method = 'd';
  return lzh_test::LeveledHeaderBytes(link, layout);
}

std::string DirectoryMember(const std::string& name) {
  Leveled layout;
  layout.level = 2;
  Member directory(name, "");
  directory.method = 'd';
  return lzh_test::LeveledHeaderBytes(directory, layout);
}

std::string FileMember(const std::string& name, const std::string& data) {
  Leveled layout;
  layout.level = 2;
  return lzh_test::LeveledHeaderBytes(Member(name, data), layout) + data;
}

std::string LinkTargetOf(const fs::path& path) {
  std::error_code error;
  return fs::read_symlink(path, error).string();
}

TEST_F(NamesLinksTest, ShiftJisNamesFromJlhaReadWholeAtEveryLevel) {
  for (const char* fixture : {"names/shift-jis-level0.lzh", "names/shift-jis-level2.lzh"}) {
    SCOPED_TRACE(fixture);
    fs::remove_all(Work("out"));
    Result r = Run({"x", FixturePath(fixture).string(), "-d", "out"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // 0x5C is the second byte of 表: no directory 鼈/ and no "_".
    EXPECT_EQ(ReadHostFile(Work("out/表示.txt")), "hyouji\n");
    EXPECT_EQ(ReadHostFile(Work("out/日本語/ファイル.txt")), "file\n");
    r = Run({"l", "-v", FixturePath(fixture).string()});
    EXPECT_NE(r.out.find("  表示.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("names read as shift-jis (auto)\n"), std::string::npos) << r.out;
    // Patterns are matched against the decoded names.
    r = Run({"t", FixturePath(fixture).string(), "日本語/*"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("表示"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ファイル.txt  OK"), std::string::npos) << r.out;
  }
}

// The other encodings, each as its system's archivers store it, read by
// the rule of auto; forced to code page 437 they read as they used to.
TEST_F(NamesLinksTest, EachEncodingIsChosenByTheRuleAndCanBeForced) {
  struct Row {
    const char* label;
    int level;
    char os_id;
    std::string stored;
    const char* shown;
    const char* encoding;
    const char* as_cp437;
  };
  const std::vector<Row> rows = {
      {"EUC-JP", 2, 'U', "\xC6\xFC\xCB\xDC\xB8\xEC.txt", "日本語.txt", "euc-jp", "╞ⁿ╦▄╕∞.txt"},
      {"Latin-1", 1, 'A', "caf\xE9.txt", "café.txt", "latin-1", "cafΘ.txt"},
      {"Mac Roman", 1, 'm', "caf\x8E.txt", "café.txt", "mac-roman", "cafÄ.txt"},
      {"UTF-8", 2, 'U', "caf\xC3\xA9.txt", "café.txt", "utf-8", "caf├⌐.txt"},
      {"CP437", 0, 0, "caf\x82.txt", "café.txt", "cp437", "café.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Leveled layout;
    layout.level = row.level;
    layout.os_id = row.os_id;
    const Member member(row.stored, "data");
    WriteHostFile(Work("a.lzh"), row.level == 0 ? lzh_test::ArchiveBytes({member})
                                                : lzh_test::LeveledArchiveBytes({member}, layout));
    fs::remove_all(Work("out"));
    Result r = Run({"x", "a.lzh", "-d", "out"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(ReadHostFile(Work(std::string("out/") + row.shown)), "data");
    r = Run({"l", "-v", "a.lzh"});
    EXPECT_NE(r.out.find(std::string("  ") + row.shown + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("names read as ") + row.encoding + " (auto)"),
              std::string::npos)
        << r.out;
    r = Run({"l", "--names=cp437", "a.lzh"});
    EXPECT_NE(r.out.find(std::string("  ") + row.as_cp437 + "\n"), std::string::npos) << r.out;
  }
  EXPECT_EQ(Run({"l", "--names=sjis", "a.lzh"}).code, 2);
  EXPECT_EQ(Run({"a", "--names=utf-8", "b.lzh", "a.lzh"}).code, 2);
}

// A name that is not valid in the encoding asked for keeps its place with
// U+FFFD for each byte that begins no character.
TEST_F(NamesLinksTest, BytesOutsideTheForcedEncodingAreMarked) {
  WriteHostFile(Work("a.lzh"), lzh_test::ArchiveBytes({Member("caf\x82.txt", "x")}));
  const Result r = Run({"x", "--names=utf-8", "a.lzh", "-d", "out"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadHostFile(Work("out/caf\uFFFD.txt")), "x");
}

// Links are made as stored, wherever they point, in archive order; nothing
// later is ever written through one: a member under a link is refused
// (code 5), one at a link's name is another member's name.
TEST_F(NamesLinksTest, LinksAreMadeAsStoredAndNothingIsWrittenThroughThem) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  fs::create_directories(Outside("dir"));
  WriteHostFile(Outside("target"), "theirs");
  const std::string archive =
      LinkMember("escape", "/etc") + LinkMember("up", "../../outside") +
      LinkMember("d", Outside("dir").string()) + FileMember("d\\x.txt", "planted") +
      LinkMember("d\\inner", "/tmp") + DirectoryMember("d\\sub\\") +
      LinkMember("new\\deeper\\link", "../../ok.txt") +
      LinkMember("f", Outside("target").string()) + FileMember("f", "over") +
      FileMember("ok.txt", "ok") + std::string(1, '\0');
  WriteHostFile(Work("a.lzh"), archive);
  Result r = Run({"x", "a.lzh", "-d", "out"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(LinkTargetOf(Work("out/escape")), "/etc");
  EXPECT_EQ(LinkTargetOf(Work("out/up")), "../../outside");
  EXPECT_EQ(LinkTargetOf(Work("out/d")), Outside("dir").string());
  EXPECT_FALSE(fs::exists(Outside("dir/x.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Outside("dir/inner"))));
  EXPECT_FALSE(fs::exists(Outside("dir/sub")));
  EXPECT_EQ(ReadHostFile(Outside("target")), "theirs");
  EXPECT_EQ(ReadHostFile(Work("out/ok.txt")), "ok");
  // A link's directories are made as a file's.
  EXPECT_EQ(ReadHostFile(Work("out/new/deeper/link")), "ok");
  EXPECT_NE(r.out.find("escape -> /etc  OK"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("d\\x.txt  FAILED"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("f  FAILED: same name as an earlier member"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("d\\inner -> /tmp  FAILED: cannot make the link: a link or a file"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("d\\sub\\  FAILED: cannot make the directory: a link"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("4 failed"), std::string::npos) << r.err;

  // Run again with -f: the links are replaced, still nothing goes through.
  r = Run({"x", "-f", "a.lzh", "-d", "out"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_FALSE(fs::exists(Outside("dir/x.txt")));
  EXPECT_EQ(ReadHostFile(Outside("target")), "theirs");

  // t and p take a link for a member without data.
  r = Run({"t", "a.lzh"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("up -> ../../outside  OK"), std::string::npos) << r.out;
  r = Run({"p", "a.lzh"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "plantedoverok");
}

// A link the host refuses fails its member with the host's reason; the
// members after it go on.
TEST_F(NamesLinksTest, ALinkTheHostRefusesFailsWithItsReason) {
  WriteHostFile(Work("a.lzh"),
                LinkMember("link", "ok.txt") + FileMember("ok.txt", "ok") + std::string(1, '\0'));
  kalvoarc::Options options;
  options.archive = Work("a.lzh").string();
  options.destination = Work("out").string();
  options.quiet = true;
  testing::internal::CaptureStderr();
  int code = 0;
  {
    test_support::FaultHost host;
    host.FailCall(test_support::HostCall::kMakeSymbolicLink, 1, platform::HostError::kNotPermitted);
    code = kalvoarc::Extract(options);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("link -> ok.txt: cannot make the link"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Work("out/link"))));
  EXPECT_EQ(ReadHostFile(Work("out/ok.txt")), "ok");
}

// A directory entry named "lnk|/etc/passwd" without a mode record is a
// link all the same: never a directory "lnk|_etc_passwd".
TEST_F(NamesLinksTest, ABarInADirectoryEntryIsTheLinkForm) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  WriteHostFile(Work("a.lzh"), LinkMember("lnk", "/etc/passwd", false) + std::string(1, '\0'));
  const Result r = Run({"x", "a.lzh", "-d", "out"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(LinkTargetOf(Work("out/lnk")), "/etc/passwd");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Work("out")))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"lnk"});
}

TEST_F(NamesLinksTest, ListingsShowLinksModesAndOwners) {
  WriteHostFile(Work("a.lzh"), LinkMember("sub\\escape", "../x") + std::string(1, '\0'));
  Result r = Run({"l", "-v", "a.lzh"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  sub\\escape -> ../x\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" mode: lrwxrwxrwx (120777) owner: 1000/100\n"), std::string::npos) << r.out;
  r = Run({"l", "--json", "a.lzh"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"path\":\"sub/escape\",\"name_bytes\":\"737562ff6573636170657c2e2e2f78\","
            "\"encoding\":\"cp437\",\"method\":\"-lhd-\",\"level\":2,\"os\":\"Unix\","
            "\"os_id\":85,\"directory\":false,\"original_size\":0,\"packed_size\":0,\"crc\":0,"
            "\"time\":\"2023-11-14T22:13:20Z\",\"mode\":41471,\"uid\":1000,\"gid\":100,"
            "\"link_target\":\"../x\"}\n");
}

TEST_F(NamesLinksTest, JsonEscapesAndGivesEveryMember) {
  lzh_test::Member odd("a\"b\\c\x01.txt", "data");
  WriteHostFile(Work("a.lzh"), lzh_test::ArchiveBytes({odd, lzh_test::Member("DIR\\", "")}));
  const Result r = Run({"l", "--json", "--names=latin-1", "a.lzh"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Latin-1 has no character for 0x01: U+FFFD; "\" separates at level 0.
  EXPECT_NE(r.out.find("{\"path\":\"a\\\"b/c\uFFFD.txt\",\"name_bytes\":\"6122625c63012e747874\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"encoding\":\"latin-1\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"time\":\"2025-01-01T12:00:00Z\",\"mode\":null"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"path\":\"DIR/\""), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
}

// A MacBinary stream: the header, the data fork and the resource fork,
// each padded to a multiple of 128.
std::string MacBinary(const std::string& name, const std::string& data,
                      const std::string& resource) {
  std::string header(128, '\0');
  header[1] = static_cast<char>(name.size());
  header.replace(2, name.size(), name);
  header.replace(65, 8, "TEXTttxt");
  for (int i = 0; i < 4; ++i) {
    header[83 + i] = static_cast<char>(data.size() >> (24 - 8 * i));
    header[87 + i] = static_cast<char>(resource.size() >> (24 - 8 * i));
  }
  const auto padded = [](std::string bytes) {
    bytes.resize((bytes.size() + 127) / 128 * 128, '\0');
    return bytes;
  };
  return header + padded(data) + padded(resource);
}

std::string MacMember(const std::string& name, const std::string& stream, int level = 1) {
  Leveled layout;
  layout.level = level;
  layout.os_id = 'm';
  return level == 0 ? lzh_test::ArchiveBytes({Member(name, stream)}, false)
                    : lzh_test::LeveledHeaderBytes(Member(name, stream), layout) + stream;
}

// x and p give a Mac member's data fork; --mac-forks adds the resource
// fork as "._NAME"; t checks the whole stream. What has no valid MacBinary
// header, or no OS id (level 0), is the member's data as it is.
TEST_F(NamesLinksTest, MacMembersGiveTheirDataFork) {
  const std::string resource(300, 'R');
  const std::string stream = MacBinary("Read Me", "hello data fork\n", resource);
  std::string not_macbinary = MacBinary("Other", "x", "");
  not_macbinary[74] = 1;
  const std::string level0 = MacBinary("Zero", "y", "");
  WriteHostFile(Work("a.lzh"), MacMember("Read Me", stream) + MacMember("Other", not_macbinary) +
                                   MacMember("Zero", level0, 0) + std::string(1, '\0'));
  Result r = Run({"x", "a.lzh", "-d", "out"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(ReadHostFile(Work("out/Read Me")), "hello data fork\n");
  EXPECT_EQ(ReadHostFile(Work("out/Other")), not_macbinary);
  EXPECT_EQ(ReadHostFile(Work("out/Zero")), level0);
  EXPECT_FALSE(fs::exists(Work("out/._Read Me")));

  r = Run({"x", "-f", "--mac-forks", "a.lzh", "-d", "out"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string apple_double = ReadHostFile(Work("out/._Read Me"));
  ASSERT_EQ(apple_double.size(), 82 + resource.size());
  EXPECT_EQ(apple_double.substr(0, 4), std::string("\0\x05\x16\x07", 4));
  EXPECT_EQ(apple_double.substr(50, 8), "TEXTttxt");
  EXPECT_EQ(apple_double.substr(82), resource);
  EXPECT_FALSE(fs::exists(Work("out/._Other")));

  r = Run({"p", "a.lzh", "Read Me"});
  EXPECT_EQ(r.out, "hello data fork\n");
  EXPECT_EQ(Run({"t", "a.lzh"}).code, 0);

  // The CRC covers the whole stream: a damaged resource fork fails t and x.
  std::string damaged = MacMember("Read Me", stream);
  damaged[damaged.size() - 1] ^= 1;
  WriteHostFile(Work("b.lzh"), damaged + std::string(1, '\0'));
  EXPECT_EQ(Run({"t", "b.lzh"}).code, 1);
  EXPECT_EQ(Run({"x", "-f", "b.lzh", "-d", "out"}).code, 1);
}

}  // namespace
