// kalvoarc past damage: a member whose data ends before its declared size
// fails alone when the next header stands where the sizes say, and the
// members after it are tested and extracted, as lhasa and bsdtar do; a
// header that fails its checks is reported and the walk goes on at the next
// header that passes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kalvoarc/kalvoarc_run.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"

namespace {

namespace fs = std::filesystem;

using kalvoarc_test::KalvoarcRun;
using kalvoarc_test::Result;
using lzh_test::Leveled;
using lzh_test::Member;
using test_support::ReadHostFile;
using test_support::WriteHostFile;

class DamageTest : public KalvoarcRun {
 protected:
  std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    if (!fs::exists(Work(directory))) return names;
    for (const auto& entry : fs::recursive_directory_iterator(Work(directory))) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

// "-lzs-" literals: a 1 bit, then the byte's 8 bits, most significant first.
std::string LzsLiterals(const std::string& text) {
  std::string out;
  unsigned pending = 0;
  int bits = 0;
  const auto put = [&](unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      pending = pending << 1 | (value >> i & 1);
      if (++bits == 8) {
        out += static_cast<char>(pending);
        pending = 0;
        bits = 0;
      }
    }
  };
  for (const char c : text) put(0x100 | static_cast<unsigned char>(c), 9);
  if (bits != 0) out += static_cast<char>(pending << (8 - bits));
  return out;
}

// "-lz5-" literals: a flag byte of 1 bits (least significant first) before
// each run of up to 8 literal bytes.
std::string Lz5Literals(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += 8) {
    const std::string run = text.substr(at, 8);
    out += static_cast<char>((1u << run.size()) - 1);
    out += run;
  }
  return out;
}

// One member of `method`, packed as `packed`, whose header declares 1000
// bytes more than `text` (its CRC is the text's), then an intact member.
std::string ShortMemberThenIntact(const std::string& method, const std::string& text,
                                  const std::string& packed) {
  Member bad("BAD.TXT", packed);
  bad.original_size = static_cast<std::int32_t>(text.size() + 1000);
  bad.crc = lzh_test::Crc16(text);
  std::string bytes = lzh_test::ArchiveBytes({bad}, false);
  bytes.replace(2, 5, method);
  lzh_test::FixChecksum(bytes, 0);
  return bytes + lzh_test::ArchiveBytes({Member("OK.TXT", "intact")});
}

TEST_F(DamageTest, DataShorterThanDeclaredFailsItsMemberAlone) {
  const std::string text = "some text that ends early";
  // "-lh1-" as kalvoarc's own encoder writes it; the others by hand.
  WriteHostFile(Work("text.txt"), text);
  ASSERT_EQ(Run({"a", "-q", "-m", "lh1", "lh1.lzh", "text.txt"}).code, 0);
  const std::string lh1 = ReadHostFile(Work("lh1.lzh"));
  const std::size_t lh1_header = static_cast<unsigned char>(lh1[0]) + 2u;
  const std::size_t lh1_packed = static_cast<unsigned char>(lh1[7]);
  const struct {
    const char* method;
    std::string packed;
  } rows[] = {
      {"-lh0-", text},
      {"-lh1-", lh1.substr(lh1_header, lh1_packed)},
      {"-lzs-", LzsLiterals(text)},
      {"-lz5-", Lz5Literals(text)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method);
    WriteHostFile(Work("a.lzh"), ShortMemberThenIntact(row.method, text, row.packed));
    Result r = Run({"t", "a.lzh"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("OK.TXT  OK"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("BAD.TXT: damaged"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 of 2 members failed\n"), std::string::npos) << r.err;
    fs::remove_all(Work("out"));
    r = Run({"x", "a.lzh", "-d", "out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(FilesIn("out"), std::vector<std::string>{"OK.TXT"}) << r.err;
    EXPECT_EQ(ReadHostFile(Work("out/OK.TXT")), "intact");
    EXPECT_NE(r.err.find("1 of 2 members extracted; 1 failed\n"), std::string::npos) << r.err;
  }
}

// Where the archive really ends inside the member's declared data, no
// header follows it: the member is cut short, as before.
TEST_F(DamageTest, DataCutByTheArchivesEndIsStillCutShort) {
  Member cut("CUT.TXT", "only this");
  cut.packed_size = 1009;
  cut.original_size = 1009;
  WriteHostFile(Work("a.lzh"), lzh_test::ArchiveBytes({cut}, false));
  const Result r = Run({"t", "a.lzh"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
}

// Four members; `damage` spoils the archive, and the members named in
// `listed` are what l shows, t checks and x extracts after it.
TEST_F(DamageTest, TheWalkGoesOnAtTheNextValidHeaderPastDamage) {
  std::vector<Member> members;
  std::vector<std::string> parts;
  for (const char* name : {"M1.TXT", "M2.TXT", "M3.TXT", "M4.TXT"}) {
    members.emplace_back(name, std::string(name) + " holds this text");
    parts.push_back(lzh_test::ArchiveBytes({members.back()}, false));
  }
  const std::size_t part = parts[0].size();
  const auto joined = [&](const std::vector<std::string>& pieces) {
    std::string bytes;
    for (const std::string& piece : pieces) bytes += piece;
    return bytes + '\0';
  };
  // An archive stored as the damaged member's data is never read as members.
  Member nested("M2.LZH", lzh_test::ArchiveBytes({Member("INNER.TXT", "inner")}));
  Leveled level2;
  level2.level = 2;
  std::string level2_bad = lzh_test::LeveledArchiveBytes({members[1]}, level2, false);
  level2_bad[level2_bad.size() - members[1].data.size() - 3] ^= 0x40;  // its record chain
  struct Row {
    const char* name;
    std::string bytes;
    std::size_t damaged_at;
    std::size_t skipped;
    std::vector<std::string> listed;
  };
  const auto with = [&](std::size_t index, std::size_t byte, char value) {
    std::vector<std::string> pieces = parts;
    pieces[index][byte] = value;
    return joined(pieces);
  };
  const auto replaced = [&](std::size_t index, const std::string& by) {
    std::vector<std::string> pieces = parts;
    pieces[index] = by;
    return joined(pieces);
  };
  std::string nested_bad = lzh_test::ArchiveBytes({nested}, false);
  nested_bad[1] = static_cast<char>(nested_bad[1] ^ 0x55);
  const std::vector<Row> rows = {
      {"checksum of member 2",
       with(1, 1, static_cast<char>(parts[1][1] ^ 0x55)),
       part,
       part,
       {"M1.TXT", "M3.TXT", "M4.TXT"}},
      {"method of member 2", with(1, 3, 'X'), part, part, {"M1.TXT", "M3.TXT", "M4.TXT"}},
      {"checksum of the first header",
       with(0, 1, static_cast<char>(parts[0][1] ^ 0x55)),
       0,
       part,
       {"M2.TXT", "M3.TXT", "M4.TXT"}},
      {"bytes between members 1 and 2",
       joined({parts[0], std::string(40, 'x'), parts[1], parts[2], parts[3]}),
       part,
       40,
       {"M1.TXT", "M2.TXT", "M3.TXT", "M4.TXT"}},
      {"level-2 header of member 2 altered",
       replaced(1, level2_bad),
       part,
       level2_bad.size(),
       {"M1.TXT", "M3.TXT", "M4.TXT"}},
      {"an archive in the damaged member",
       replaced(1, nested_bad),
       part,
       nested_bad.size(),
       {"M1.TXT", "M3.TXT", "M4.TXT"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteHostFile(Work("a.lzh"), row.bytes);
    const std::string where = "bad member header at offset " + std::to_string(row.damaged_at) +
                              " (damaged): " + std::to_string(row.skipped) + " bytes skipped";
    Result r = Run({"l", "a.lzh"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(std::to_string(row.listed.size()) + " members, " +
                         std::to_string(row.skipped) + " bytes skipped as damaged\n"),
              std::string::npos)
        << r.out;
    for (const std::string& name : row.listed) {
      EXPECT_NE(r.out.find("  " + name + "\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("INNER.TXT"), std::string::npos) << r.out;
    r = Run({"t", "a.lzh"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(std::to_string(row.skipped) + " bytes skipped as damaged"),
              std::string::npos)
        << r.err;
    fs::remove_all(Work("out"));
    r = Run({"x", "a.lzh", "-d", "out"});
    EXPECT_EQ(r.code, 1);
    std::vector<std::string> files = FilesIn("out");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, row.listed) << r.err;
  }
}

// An archive read past damage is never rewritten: the bytes skipped would
// be lost, or carried into the new archive as a member's.
TEST_F(DamageTest, AnArchiveReadPastDamageIsLeftAsItIs) {
  std::string bytes = lzh_test::ArchiveBytes({Member("M1.TXT", "one"), Member("M2.TXT", "two")});
  bytes[1] = static_cast<char>(bytes[1] ^ 0x55);
  WriteHostFile(Work("a.lzh"), bytes);
  WriteHostFile(Work("new.txt"), "new");
  for (const std::vector<std::string>& command : {std::vector<std::string>{"a", "a.lzh", "new.txt"},
                                                  {"u", "a.lzh", "new.txt"},
                                                  {"d", "a.lzh", "M2.TXT"}}) {
    SCOPED_TRACE(command.front());
    const Result r = Run(command);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("the archive is damaged, so it is left as it is"), std::string::npos)
        << r.err;
    EXPECT_EQ(ReadHostFile(Work("a.lzh")), bytes);
  }
}

// Damage with no valid header after it ends the walk where it stands, as
// before: nothing follows to go on with.
TEST_F(DamageTest, DamageAtTheEndStopsTheWalkThere) {
  const std::string bytes =
      lzh_test::ArchiveBytes({Member("M1.TXT", "one")}, false) + "trailing bytes, no header";
  WriteHostFile(Work("a.lzh"), bytes);
  const Result r = Run({"l", "a.lzh"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("the header walk stopped at offset " + std::to_string(bytes.size() - 25) +
                       ": bad member header"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("  M1.TXT\n"), std::string::npos) << r.out;
}

}  // namespace
