// kalvoarc past damage: a member whose data ends before its declared size
// fails alone when the next header stands where the sizes say, and the
// members after it are tested and extracted, as lhasa and bsdtar do.
#include <gtest/gtest.h>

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

}  // namespace
