// The archive writer: byte for byte what the independent encoder writes for
// the same stored members, the method chosen by gain, and every failure
// passed on.
#include "lzh/archive_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "lzh/format/crc16.h"
#include "lzh/write/member_header.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "util/dos_time.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fakes answer this number when told to fail, and the tests expect the writer to return the
// same number, not one of its own.
constexpr std::uint16_t kInjectedError = 31;

// A file in memory: writes at the current position, extending it.
struct MemorySink {
  Bytes bytes;
  std::size_t position = 0;
  // Counts down, and the write that brings it to 0 fails. As 0 also means never, the failure
  // happens once and later writes succeed.
  int writes_until_failure = 0;  // 0: never
};

std::uint16_t WriteMemory(void* context, const std::uint8_t* data, std::uint32_t count) {
  auto& sink = *static_cast<MemorySink*>(context);
  // With a start value of 2, the first write leaves 1 and succeeds; the second reaches 0 and fails
  // before any byte is stored.
  if (sink.writes_until_failure > 0 && --sink.writes_until_failure == 0) return kInjectedError;
  // The buffer only grows. A write over earlier bytes, such as a header filled in after its data,
  // keeps what lies behind it.
  if (sink.bytes.size() < sink.position + count) sink.bytes.resize(sink.position + count);
  std::copy(data, data + count, sink.bytes.begin() + static_cast<std::ptrdiff_t>(sink.position));
  sink.position += count;
  return 0;
}

std::uint16_t SeekMemory(void* context, std::uint64_t position) {
  static_cast<MemorySink*>(context)->position = position;
  return 0;
}

struct MemorySource {
  Bytes bytes;
  std::size_t next = 0;
  bool fail_reads = false;
};

// Answers 0 both at the end of the data and on failure; only a failure sets `error`, so the caller
// has to look at both.
std::uint32_t ReadMemory(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                         std::uint16_t& error) {
  auto& source = *static_cast<MemorySource*>(context);
  if (source.fail_reads) {
    error = kInjectedError;
    return 0;
  }
  const auto count = static_cast<std::uint32_t>(
      std::min<std::size_t>(capacity, source.bytes.size() - source.next));
  std::copy_n(source.bytes.data() + source.next, count, buffer);  // data() may be null when empty
  source.next += count;
  return count;
}

// Sets the source back to its first byte, so that a member can be read more than once.
std::uint16_t RewindMemory(void* context) {
  static_cast<MemorySource*>(context)->next = 0;
  return 0;
}

// Binary mode keeps the bytes as they are on disk. A fixture that cannot be opened gives an empty
// vector, and the comparison with it then fails.
Bytes Fixture(const char* name) {
  std::ifstream in(std::filesystem::path(KALVOSET_FIXTURES) / "lzh" / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Entry {
  std::string name;
  Bytes data;
  util::DosStamp stamp;
};

// Writes `entries` with `method` into memory; answers the first failure.
std::uint16_t WriteArchive(const std::vector<Entry>& entries, lzh::PackMethod method,
                           MemorySink& sink, std::vector<lzh::WrittenMember>* headers = nullptr,
                           std::uint8_t level = 0) {
  const lzh::ArchiveSink out{&WriteMemory, &SeekMemory, &sink};
  lzh::ArchiveWriter writer(out);
  for (const Entry& entry : entries) {
    MemorySource source{entry.data};
    const lzh::MemberSource in{&ReadMemory, &RewindMemory, &source};
    lzh::MemberInfo info;
    info.name = entry.name;
    info.dos_time = entry.stamp.time;
    info.dos_date = entry.stamp.date;
    info.expected_size = entry.data.size();
    info.level = level;
    info.has_unix_metadata = level > 0;
    info.unix_mode = 0100644;
    lzh::WrittenMember header;
    if (const std::uint16_t status = writer.AddMember(info, in, method, &header); status != 0)
      return status;
    if (headers != nullptr) headers->push_back(header);
  }
  if (const std::uint16_t status = writer.Finish(); status != 0) return status;
  sink.bytes.resize(writer.Size());
  return 0;
}

TEST(ArchiveWriter, StoredMembersAreByteForByteTheIndependentEncoders) {
  // The seconds are all even because DOS time counts in steps of two. The third stamp is the
  // earliest date the DOS format can hold.
  const std::vector<Entry> three = {
      {"ONE.TXT", Of("The first member.\r\n"), util::PackDosStamp({2021, 3, 4, 5, 6, 8})},
      {"TWO.TXT", Of("Second member, a little longer than the first one.\r\n"),
       util::PackDosStamp({1999, 12, 31, 23, 59, 58})},
      {"THREE.TXT", Of("Third."), util::PackDosStamp({1980, 1, 1, 0, 0, 0})},
  };
  // A member without data still gets a complete header.
  const std::vector<Entry> empty = {
      {"EMPTY.TXT", {}, util::PackDosStamp({2000, 2, 29, 10, 20, 30})}};
  for (const auto& [fixture, entries] :
       {std::pair{"three.lzh", three}, std::pair{"empty.lzh", empty}}) {
    SCOPED_TRACE(fixture);
    MemorySink sink;
    ASSERT_EQ(WriteArchive(entries, lzh::PackMethod::kLh0, sink), 0);
    EXPECT_EQ(sink.bytes, Fixture(fixture));
  }
}

TEST(ArchiveWriter, AutoStoresWhatDoesNotPackSmaller) {
  std::mt19937 generator(5);
  Bytes noise(30000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(generator());
  std::string text;
  while (text.size() < 30000) text += "install the Kalvor files to the disk; ";
  const std::vector<Entry> entries = {
      {"NOISE.BIN", noise, {}}, {"TEXT.TXT", Of(text), {}}, {"EMPTY", {}, {}}, {"X", Of("x"), {}}};
  const std::vector<char> expected = {'0', '1', '0', '0'};

  MemorySink sink;
  std::vector<lzh::WrittenMember> headers;
  ASSERT_EQ(WriteArchive(entries, lzh::PackMethod::kAuto, sink, &headers), 0);
  ASSERT_EQ(headers.size(), entries.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    const lzh::WrittenMember& h = headers[i];
    EXPECT_EQ(h.method[3], expected[i]);
    EXPECT_EQ(h.original_size, entries[i].data.size());
    EXPECT_LE(h.packed_size, h.original_size);
    // The header as written: its size byte, checksum and method, and the
    // next one right after the data.
    const std::size_t length = 24 + entries[i].name.size();
    ASSERT_EQ(h.header_size, length);
    EXPECT_EQ(sink.bytes[at], length - 2);
    unsigned sum = 0;
    for (std::size_t k = 2; k < length; ++k) sum += sink.bytes[at + k];
    EXPECT_EQ(sink.bytes[at + 1], static_cast<std::uint8_t>(sum));
    EXPECT_EQ(sink.bytes[at + 5], static_cast<std::uint8_t>(expected[i]));
    at += length + h.packed_size;
  }
  EXPECT_EQ(at + 1, sink.bytes.size());
  EXPECT_EQ(sink.bytes.back(), 0);  // the end marker

  // Forced methods are obeyed even where they cost.
  MemorySink forced;
  std::vector<lzh::WrittenMember> forced_headers;
  ASSERT_EQ(WriteArchive({entries[0]}, lzh::PackMethod::kLh1, forced, &forced_headers), 0);
  EXPECT_EQ(forced_headers[0].method[3], '1');
  EXPECT_GT(forced_headers[0].packed_size, forced_headers[0].original_size);
}

TEST(ArchiveWriter, RefusesNamesTheEngineCannotTake) {
  // The two sides of the allowed range: an empty name and one of 80 characters. The longest
  // accepted name, 79 characters, is tried below.
  for (const std::string& name : {std::string(), std::string(80, 'N')}) {
    MemorySink sink;
    EXPECT_EQ(WriteArchive({{name, Of("data"), {}}}, lzh::PackMethod::kAuto, sink),
              lzh::kBadMemberName);
    // The refusal has to come before the first write, so a bad name leaves no partial header
    // behind.
    EXPECT_TRUE(sink.bytes.empty());
  }
  MemorySink sink;
  EXPECT_EQ(WriteArchive({{std::string(79, 'N'), Of("data"), {}}}, lzh::PackMethod::kAuto, sink),
            0);
}

TEST(ArchiveWriter, PassesOnEveryFailure) {
  std::string text;
  while (text.size() < 100000) text += "a line of text that packs well\r\n";
  const std::vector<Entry> entries = {{"A.TXT", Of(text), {}}, {"B.TXT", Of("short"), {}}};
  for (const lzh::PackMethod method : {lzh::PackMethod::kAuto, lzh::PackMethod::kLh0}) {
    // Makes the first write fail, then the second, and so on, with a new sink each time. Once
    // `nth` exceeds the number of writes the archive needs, nothing fails and the loop ends, so
    // the writes made by Finish are covered too.
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      MemorySink sink;
      sink.writes_until_failure = nth;
      const std::uint16_t status = WriteArchive(entries, method, sink);
      if (status == 0) break;
      EXPECT_EQ(status, kInjectedError);
    }
  }
  MemorySink sink;
  const lzh::ArchiveSink out{&WriteMemory, &SeekMemory, &sink};
  lzh::ArchiveWriter writer(out);
  MemorySource failing{Of(text)};
  failing.fail_reads = true;
  const lzh::MemberSource in{&ReadMemory, &RewindMemory, &failing};
  lzh::MemberInfo info;
  info.name = "A.TXT";
  for (const lzh::PackMethod method : {lzh::PackMethod::kAuto, lzh::PackMethod::kLh0}) {
    // The same writer serves both methods, so the second call also shows that an earlier failed
    // member does not keep it from reporting the next read error.
    EXPECT_EQ(writer.AddMember(info, in, method), kInjectedError);
  }

  // Out of memory for the encoder's state, and for the block that stores.
  platform::UseNullOnAllocationFailure();
  for (const lzh::PackMethod method : {lzh::PackMethod::kLh1, lzh::PackMethod::kLh0}) {
    MemorySink no_memory;
    // Makes the first allocation from here on fail. It is switched off after the call so that the
    // next round starts clean.
    platform::FailAllocationAfter(1);
    EXPECT_EQ(WriteArchive(entries, method, no_memory), platform::kOutOfMemory);
    platform::FailAllocationAfter(0);
  }
}

// The records of a level-1 or level-2 header, by type, from the chain that
// starts with the size word at `first_size_at`.
std::vector<std::pair<std::uint8_t, Bytes>> Records(const Bytes& header, std::size_t first_size_at,
                                                    std::size_t& end) {
  std::vector<std::pair<std::uint8_t, Bytes>> records;
  std::size_t at = first_size_at;
  std::size_t size = header[at] | header[at + 1] << 8;
  at += 2;
  while (size != 0) {
    const auto begin = header.begin() + static_cast<std::ptrdiff_t>(at);
    records.emplace_back(header[at],
                         Bytes(begin + 1, begin + static_cast<std::ptrdiff_t>(size) - 2));
    at += size;
    size = header[at - 2] | header[at - 1] << 8;
  }
  end = at;
  return records;
}

Bytes RecordOf(const std::vector<std::pair<std::uint8_t, Bytes>>& records, std::uint8_t type) {
  for (const auto& [kind, body] : records) {
    if (kind == type) return body;
  }
  return {};
}

std::uint32_t Long(const Bytes& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

lzh::MemberInfo UnixMember(std::uint8_t level, std::string_view name) {
  lzh::MemberInfo info;
  info.level = level;
  info.name = name;
  info.has_unix_metadata = true;
  info.unix_time = 1433664550;
  info.unix_mode = 0100755;
  info.uid = 1000;
  info.gid = 100;
  info.dos_time = 0x4125;
  info.dos_date = 0x46C7;
  return info;
}

// Levels 1 and 2 byte by byte: the directory record with 0xFF after each
// component, the name, the mode, the owner (group first), the time, and
// each level's check: the base checksum and the packed size that counts
// the records at level 1, the CRC over the whole header at level 2.
TEST(ArchiveWriter, LeveledHeadersHoldTheUnixRecords) {
  for (const std::uint8_t level : {std::uint8_t{1}, std::uint8_t{2}}) {
    SCOPED_TRACE(static_cast<int>(level));
    MemorySink sink;
    const lzh::ArchiveSink out{&WriteMemory, &SeekMemory, &sink};
    lzh::ArchiveWriter writer(out);
    lzh::MemberInfo info = UnixMember(level, "dir\\sub\\RUN.SH");
    const Bytes data = Of("#!/bin/sh\n");
    info.expected_size = data.size();
    MemorySource source{data};
    const lzh::MemberSource in{&ReadMemory, &RewindMemory, &source};
    lzh::WrittenMember written;
    ASSERT_EQ(writer.AddMember(info, in, lzh::PackMethod::kLh0, &written), 0);
    const Bytes& h = sink.bytes;
    std::size_t end = 0;
    std::vector<std::pair<std::uint8_t, Bytes>> records;
    EXPECT_EQ(h[19], 0x20);
    EXPECT_EQ(h[20], level);
    if (level == 1) {
      ASSERT_EQ(h[21], 6);  // the name in the base header
      EXPECT_EQ(std::string(h.begin() + 22, h.begin() + 28), "RUN.SH");
      EXPECT_EQ(h[24 + 6], 'U');
      const std::size_t base = h[0] + 2u;
      unsigned sum = 0;
      for (std::size_t i = 2; i < base; ++i) sum += h[i];
      EXPECT_EQ(h[1], static_cast<std::uint8_t>(sum));
      records = Records(h, h[0], end);
      EXPECT_EQ(Long(h, 7), data.size() + (end - base));  // data and records
      EXPECT_EQ(Long(RecordOf(records, 0x54), 0), info.unix_time);
      EXPECT_EQ(Long(h, 15), 0x46C74125u);  // the DOS stamp stays
    } else {
      const std::size_t total = h[0] | h[1] << 8;
      EXPECT_NE(total & 0xFF, 0u);
      EXPECT_EQ(h[23], 'U');
      EXPECT_EQ(Long(h, 15), info.unix_time);
      records = Records(h, 24, end);
      EXPECT_LE(end, total);
      ASSERT_EQ(records.front().first, 0x00);
      Bytes zeroed(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(total));
      const auto stored =
          static_cast<std::uint16_t>(records.front().second[0] | records.front().second[1] << 8);
      zeroed[27] = zeroed[28] = 0;  // the CRC record's body
      EXPECT_EQ(lzh::Crc16(0, zeroed), stored);
      EXPECT_EQ(RecordOf(records, 0x01), Of("RUN.SH"));
      EXPECT_EQ(Long(h, 7), data.size());
      EXPECT_EQ(written.header_size, total);
    }
    EXPECT_EQ(RecordOf(records, 0x02), Of("dir\xFFsub\xFF"));
    EXPECT_EQ(RecordOf(records, 0x50), (Bytes{0xED, 0x81}));
    EXPECT_EQ(RecordOf(records, 0x51), (Bytes{100, 0, 0xE8, 0x03}));
    EXPECT_EQ(Bytes(h.begin() + written.header_size, h.end()), data);
  }
}

// A directory and a link are "-lhd-" members without data: the directory's
// whole path in its directory record, the link as "name|target".
TEST(ArchiveWriter, DirectoriesAndLinksAreMembersWithoutData) {
  MemorySink sink;
  const lzh::ArchiveSink out{&WriteMemory, &SeekMemory, &sink};
  lzh::ArchiveWriter writer(out);
  MemorySource none{};
  const lzh::MemberSource in{&ReadMemory, &RewindMemory, &none};
  lzh::MemberInfo directory = UnixMember(2, "top\\empty");
  directory.kind = lzh::MemberKind::kDirectory;
  ASSERT_EQ(writer.AddMember(directory, in, lzh::PackMethod::kLh7), 0);
  const std::size_t first = writer.Size();
  lzh::MemberInfo link = UnixMember(2, "top\\readme");
  link.kind = lzh::MemberKind::kSymbolicLink;
  link.link_target = "../README.TXT";
  ASSERT_EQ(writer.AddMember(link, in, lzh::PackMethod::kLh7), 0);
  std::size_t end = 0;
  const Bytes& h = sink.bytes;
  EXPECT_EQ(std::string(h.begin() + 2, h.begin() + 7), "-lhd-");
  auto records = Records(h, 24, end);
  EXPECT_EQ(RecordOf(records, 0x02), Of("top\xFF"
                                        "empty\xFF"));
  EXPECT_TRUE(RecordOf(records, 0x01).empty());
  const Bytes second(h.begin() + static_cast<std::ptrdiff_t>(first), h.end());
  EXPECT_EQ(std::string(second.begin() + 2, second.begin() + 7), "-lhd-");
  records = Records(second, 24, end);
  EXPECT_EQ(RecordOf(records, 0x01), Of("readme|../README.TXT"));
  EXPECT_EQ(RecordOf(records, 0x02), Of("top\xFF"));
  // Level 0 stores files only.
  lzh::MemberInfo level0 = directory;
  level0.level = 0;
  EXPECT_EQ(writer.AddMember(level0, in, lzh::PackMethod::kLh0), lzh::kBadMemberName);
  EXPECT_EQ(writer.Size(), sink.bytes.size());
}

// What CheckMember refuses of a path: bytes a reader would take for
// something else (a NUL ends a name, "/" separates, 0xFF separates a
// directory record's components), and a path longer than a reader holds.
TEST(ArchiveWriter, RefusesPathBytesAReaderTakesOtherwise) {
  struct Row {
    const char* label;
    std::uint8_t level;
    lzh::MemberKind kind;
    std::string name;
    std::uint8_t separator;
    std::string target;
    bool refused;
  };
  const std::string longest(lzh::kLongestLeveledPath, 'p');
  const std::vector<Row> rows = {
      {"nul", 2, lzh::MemberKind::kFile, std::string("a\0b", 3), '\\', "", true},
      {"slash", 2, lzh::MemberKind::kFile, "a/b", '\\', "", true},
      {"slash_level0", 0, lzh::MemberKind::kFile, "A/B", '\\', "", true},
      {"ff_level2", 2, lzh::MemberKind::kFile,
       "a\xFF"
       "b",
       '\\', "", true},
      {"ff_level0", 0, lzh::MemberKind::kFile,
       "A\xFF"
       "B",
       '\\', "", false},
      {"ff_separator", 1, lzh::MemberKind::kFile, "\x95\x5C\xFF\x95\x5C", 0xFF, "", false},
      {"ff_separator_level0", 0, lzh::MemberKind::kFile, "A", 0xFF, "", true},
      {"ff_separator_at_end", 2, lzh::MemberKind::kFile, "a\xFF", 0xFF, "", true},
      {"target_nul", 2, lzh::MemberKind::kSymbolicLink, "l", '\\', std::string("t\0", 2), true},
      {"target_ff", 2, lzh::MemberKind::kSymbolicLink, "l", '\\', "t\xFF", true},
      {"longest_file", 2, lzh::MemberKind::kFile, longest, '\\', "", false},
      {"longest_directory", 2, lzh::MemberKind::kDirectory, longest, '\\', "", true},
      {"link_past_longest", 2, lzh::MemberKind::kSymbolicLink, "l", '\\', longest, true},
      {"link_at_longest", 2, lzh::MemberKind::kSymbolicLink, "l", '\\', longest.substr(2), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    lzh::MemberInfo info = UnixMember(row.level, row.name);
    info.kind = row.kind;
    info.separator = row.separator;
    info.link_target = row.target;
    EXPECT_EQ(lzh::CheckMember(info), row.refused ? lzh::kBadMemberName : 0);
  }
  lzh::MemberInfo huge = UnixMember(2, "HUGE");
  huge.expected_size = std::uint64_t{1} << 62;
  EXPECT_EQ(lzh::CheckMember(huge), lzh::kMemberTooLarge);
}

// Components joined by 0xFF keep a 0x5C second byte inside its character:
// the directory record has it whole, and at level 1 a name holding one is
// written to a name record, since readers cut a base name at "\\".
TEST(ArchiveWriter, ARecordSeparatorKeepsBackslashBytesInTheirComponents) {
  MemorySink sink;
  const lzh::ArchiveSink out{&WriteMemory, &SeekMemory, &sink};
  lzh::ArchiveWriter writer(out);
  lzh::MemberInfo info = UnixMember(1, "\x95\x5C\xFF\x95\x5C\x8E\xA6.txt");
  info.separator = lzh::kRecordSeparator;
  const Bytes data = Of("x");
  info.expected_size = data.size();
  MemorySource source{data};
  ASSERT_EQ(writer.AddMember(info, {&ReadMemory, &RewindMemory, &source}, lzh::PackMethod::kLh0),
            0);
  const Bytes& h = sink.bytes;
  EXPECT_EQ(h[21], 0);  // no base name
  std::size_t end = 0;
  const auto records = Records(h, h[0], end);
  EXPECT_EQ(RecordOf(records, 0x01), Of("\x95\x5C\x8E\xA6.txt"));
  EXPECT_EQ(RecordOf(records, 0x02), Of("\x95\x5C\xFF"));
}

// 4 GiB or more: levels 0 and 1 refuse the member before anything is
// written; level 2 states its sizes in the 64-bit record.
TEST(ArchiveWriter, FourGiBNeedsLevel2AndItsLargeSizeRecord) {
  constexpr std::uint64_t kSize = (std::uint64_t{1} << 32) + 5;
  lzh::MemberInfo info = UnixMember(0, "HUGE.BIN");
  info.expected_size = kSize;
  EXPECT_EQ(lzh::CheckMember(info), lzh::kMemberTooLarge);
  info.level = 1;
  EXPECT_EQ(lzh::CheckMember(info), lzh::kMemberTooLarge);
  info.level = 2;
  EXPECT_EQ(lzh::CheckMember(info), 0);
  info.expected_size = kSize - 6;  // 4 GiB less one byte: the 32-bit fields hold it
  EXPECT_EQ(lzh::CheckMember(UnixMember(0, "HUGE.BIN")), 0);

  info.expected_size = kSize;
  lzh::WrittenMember written;
  written.packed_size = kSize;
  written.original_size = kSize;
  lzh::write::HeaderBytes header;
  lzh::write::BuildHeader(info, written, header);
  const Bytes h(header.bytes.begin(),
                header.bytes.begin() + static_cast<std::ptrdiff_t>(header.length));
  std::size_t end = 0;
  const Bytes sizes = RecordOf(Records(h, 24, end), 0x42);
  ASSERT_EQ(sizes.size(), 16u);
  EXPECT_EQ(Long(sizes, 0) | std::uint64_t{Long(sizes, 4)} << 32, kSize);
  EXPECT_EQ(Long(sizes, 8) | std::uint64_t{Long(sizes, 12)} << 32, kSize);
}

// A source that gives more or fewer bytes than it was expected to: the
// member fails, and the next one is written where it would have been.
TEST(ArchiveWriter, ASourceOfAnotherSizeFailsItsMemberAlone) {
  // -70000: far fewer bytes than expected (a size of 2^62 or more is refused
  // before anything is read, as too large).
  for (const std::int64_t change : {-1, +1, -70000}) {
    for (const lzh::PackMethod method :
         {lzh::PackMethod::kAuto, lzh::PackMethod::kLh0, lzh::PackMethod::kLh5}) {
      SCOPED_TRACE(change);
      MemorySink sink;
      const lzh::ArchiveSink out{&WriteMemory, &SeekMemory, &sink};
      lzh::ArchiveWriter writer(out);
      std::string text;
      while (text.size() < 20000) text += "changed under the reader ";
      MemorySource source{Of(text)};
      const lzh::MemberSource in{&ReadMemory, &RewindMemory, &source};
      lzh::MemberInfo info = UnixMember(2, "GROWN.TXT");
      info.expected_size =
          static_cast<std::uint64_t>(static_cast<std::int64_t>(text.size()) - change);
      EXPECT_EQ(writer.AddMember(info, in, method), lzh::kSizeChanged);
      EXPECT_EQ(writer.Size(), 0u);
      MemorySource fine{Of("fine")};
      const lzh::MemberSource next{&ReadMemory, &RewindMemory, &fine};
      lzh::MemberInfo other = UnixMember(2, "FINE.TXT");
      other.expected_size = 4;
      ASSERT_EQ(writer.AddMember(other, next, method), 0);
      ASSERT_EQ(writer.Finish(), 0);
      EXPECT_EQ(std::string(sink.bytes.begin() + 2, sink.bytes.begin() + 7), "-lh0-");
    }
  }
}

}  // namespace
