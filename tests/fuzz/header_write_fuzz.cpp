// The archive writer's header side against the header parser: arbitrary
// member metadata (kind, level, separator, OS id, times, mode, owner ids,
// name and link target bytes, sizes) written into memory, then parsed back
// under the host tool's rules (and, at level 0, the installer's). Either
// the writer refused the member, as CheckMember says it would, or the
// parser reads back exactly what was written: never a header it rejects.
//
// Input layout: byte 0 kind (bits 0-1), level (2-3), 0xFF separator (4),
// Unix metadata (5), method (6-7); byte 1 the OS id; bytes 2-15 the DOS
// time and date, the Unix time, mode, uid and gid; byte 16 how many times
// the name repeats; bytes 17-18 the name's length, then the name; two
// bytes the target's length, then the target; the rest is the data. When
// byte 0's kind is 3 the member is a file whose header is built alone with
// the 64-bit sizes of the data's first 16 bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "lzh/archive/header_parse.h"
#include "lzh/archive_writer.h"
#include "lzh/format/crc16.h"
#include "lzh/write/member_header.h"
#include "platform/status.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The input read front to back; past its end every read gives zeros.
struct Input {
  const std::uint8_t* data;
  std::size_t left;

  std::uint64_t Number(std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t{Byte()} << (8 * i);
    return value;
  }
  std::uint8_t Byte() {
    if (left == 0) return 0;
    --left;
    return *data++;
  }
  std::string_view Text(std::size_t wanted) {
    const std::size_t taken = std::min(wanted, left);
    const std::string_view text(reinterpret_cast<const char*>(data), taken);
    data += taken;
    left -= taken;
    return text;
  }
};

// A seekable sink over a growing vector.
struct MemoryArchive {
  Bytes bytes;
  std::size_t at = 0;
};
std::uint16_t MemoryWrite(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  auto& archive = *static_cast<MemoryArchive*>(context);
  if (archive.bytes.size() < archive.at + count) archive.bytes.resize(archive.at + count);
  std::memcpy(archive.bytes.data() + archive.at, bytes, count);
  archive.at += count;
  return platform::kOk;
}
std::uint16_t MemorySeek(void* context, std::uint64_t position) {
  auto& archive = *static_cast<MemoryArchive*>(context);
  archive.at = static_cast<std::size_t>(position);
  if (archive.bytes.size() < archive.at) archive.bytes.resize(archive.at);
  return platform::kOk;
}

struct DataSource {
  std::string_view data;
  std::size_t at = 0;
};
std::uint32_t SourceRead(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                         std::uint16_t&) {
  auto& source = *static_cast<DataSource*>(context);
  const std::size_t count = std::min<std::size_t>(capacity, source.data.size() - source.at);
  std::memcpy(buffer, source.data.data() + source.at, count);
  source.at += count;
  return static_cast<std::uint32_t>(count);
}
std::uint16_t SourceRewind(void* context) {
  static_cast<DataSource*>(context)->at = 0;
  return platform::kOk;
}

// The stored path the parser gives for what the writer meant: the
// directory record (the separators made 0xFF, and one after the last
// component), then the name, a link's "|target" with it.
std::string ExpectedStoredPath(const lzh::MemberInfo& info) {
  std::string path(info.name);
  const char separator = static_cast<char>(info.separator);
  std::replace(path.begin(), path.end(), separator, '\xFF');
  if (info.kind == lzh::MemberKind::kDirectory) path += '\xFF';
  if (info.kind == lzh::MemberKind::kSymbolicLink) path.append(1, '|').append(info.link_target);
  return path;
}

// The engine's own path for it (what the installer's rules and code page
// 437 read): the components between "\\", a "\\" inside one written "_",
// and in a name record "/" too. A byte the parser took for a separator
// where the writer meant none shows up here.
std::string ExpectedWholePath(const lzh::MemberInfo& info, bool name_in_record) {
  std::string path;
  const auto separator = static_cast<char>(info.separator);
  const bool directory = info.kind == lzh::MemberKind::kDirectory;
  const std::size_t cut = directory ? info.name.size() : info.name.rfind(separator);
  if (cut != std::string_view::npos) {
    for (const char c : info.name.substr(0, cut))
      path += c == separator ? '\\' : c == '\\' ? '_' : c;
    path += '\\';
  }
  std::string name(cut == std::string_view::npos ? info.name
                                                 : info.name.substr(directory ? cut : cut + 1));
  if (info.kind == lzh::MemberKind::kSymbolicLink) name.append(1, '|').append(info.link_target);
  for (const char c : name) {
    path += name_in_record && (c == '\\' || c == '/') ? '_' : c;
  }
  return path;
}

struct Parsed {
  lzh::ParseOutcome outcome;
  lzh::HeaderRecord record;
  lzh::HeaderDetails details;
  util::PathString whole_path;
  util::PathString stored_path;
  lzh::ParsedHeader header{&record, &details, &whole_path, &stored_path};
};

// Parses the header at the start of `bytes` as the walk does: more bytes
// each time the parser asks for them, never more than there are.
void Parse(std::span<const std::uint8_t> bytes, const lzh::HeaderRules& rules, Parsed& parsed) {
  std::size_t held = std::min<std::size_t>(bytes.size(), lzh::HeaderRecord::kFixedPart);
  for (;;) {
    parsed.outcome = lzh::ParseHeader(bytes.first(held), rules, parsed.header);
    if (parsed.outcome.status != lzh::ParseOutcome::kNeedMore) return;
    fuzz::Require(parsed.outcome.needed > held && parsed.outcome.needed <= bytes.size(),
                  "the parser asked for bytes past the header the writer wrote");
    held = parsed.outcome.needed;
  }
}

// The facts every header states, as the parser reads them back.
void RequireAgreement(const lzh::MemberInfo& info, const lzh::WrittenMember& written,
                      std::span<const std::uint8_t> bytes, const lzh::HeaderRules& rules) {
  Parsed parsed;
  Parse(bytes, rules, parsed);
  fuzz::Require(parsed.outcome.status == platform::kOk, "the parser rejects a written header");
  const lzh::HeaderRecord& record = parsed.record;
  const lzh::HeaderDetails& details = parsed.details;
  fuzz::Require(parsed.header.data_at == written.header_size, "the data starts elsewhere");
  fuzz::Require(parsed.header.next == written.header_size + written.packed_size,
                "the next header starts elsewhere");
  fuzz::Require(parsed.header.data_size == written.packed_size, "another packed size");
  fuzz::Require(parsed.header.original_size == written.original_size, "another original size");
  fuzz::Require(record.Method() == written.Method(), "another method");
  fuzz::Require(record.Crc() == written.crc, "another data CRC");
  fuzz::Require(details.level == info.level, "another level");
  // A directory member is its directory record alone, which the parser
  // notes as no name under a directory: only a NUL would fault it.
  const lzh::EntryDetails::NameFault fault = details.name_fault;
  fuzz::Require(fault == lzh::EntryDetails::NameFault::kNone ||
                    (info.kind == lzh::MemberKind::kDirectory &&
                     fault == lzh::EntryDetails::NameFault::kNoNameUnderDirectory),
                "a written path reads as no file");
  fuzz::Require(details.comment.Empty(), "part of the name read as a comment");
  if (info.level == 0) {
    fuzz::Require(record.Name() == info.name, "another level-0 name");
    fuzz::Require(record.FileTime() == info.dos_time && record.FileDate() == info.dos_date,
                  "another DOS stamp");
    return;
  }
  fuzz::Require(parsed.stored_path.View() == ExpectedStoredPath(info), "another stored path");
  fuzz::Require(!details.whole_path_cut, "a written path cut by the reader");
  fuzz::Require(parsed.whole_path.View() == ExpectedWholePath(info, details.name_record),
                "the path splits where the writer meant no separator");
  fuzz::Require(details.os_id == info.os_id, "another OS id");
  if (info.level == 1) {
    fuzz::Require(record.FileTime() == info.dos_time && record.FileDate() == info.dos_date,
                  "another DOS stamp");
  }
  const bool has_time = info.level == 2 || info.has_unix_metadata;
  fuzz::Require(details.has_unix_time == has_time, "a Unix time given or lost");
  fuzz::Require(!has_time || details.unix_time == info.unix_time, "another Unix time");
  fuzz::Require(details.has_unix_mode == info.has_unix_metadata, "a mode given or lost");
  if (info.has_unix_metadata) {
    fuzz::Require(details.unix_mode == info.unix_mode, "another mode");
    fuzz::Require(details.uid == info.uid && details.gid == info.gid, "another owner");
  }
}

lzh::PackMethod MethodOf(std::uint8_t bits) {
  constexpr lzh::PackMethod kMethods[] = {lzh::PackMethod::kLh0, lzh::PackMethod::kAuto,
                                          lzh::PackMethod::kLh5, lzh::PackMethod::kLh7};
  return kMethods[bits & 3];
}

// A member through the whole writer: header, data and the end marker.
void WriteAndRead(const lzh::MemberInfo& info, std::string_view data, lzh::PackMethod method) {
  MemoryArchive archive;
  lzh::ArchiveWriter writer({&MemoryWrite, &MemorySeek, &archive});
  DataSource source{data};
  lzh::WrittenMember written;
  const std::uint16_t check = lzh::CheckMember(info);
  const std::uint16_t status =
      writer.AddMember(info, {&SourceRead, &SourceRewind, &source}, method, &written);
  if (check != platform::kOk) {
    fuzz::Require(status == check, "AddMember refused otherwise than CheckMember said");
    fuzz::Require(writer.Size() == 0, "a refused member left bytes counted");
    return;
  }
  fuzz::Require(status == platform::kOk, "a member CheckMember passed was not written");
  fuzz::Require(writer.Finish() == platform::kOk, "no end marker");
  fuzz::Require(writer.Size() == written.header_size + written.packed_size + 1,
                "the archive's size is not its member's and the end marker");
  archive.bytes.resize(static_cast<std::size_t>(writer.Size()));
  fuzz::Require(archive.bytes.back() == 0, "no end marker at the end");
  if (written.Method() == "-lh0-") {
    const std::string_view stored(
        reinterpret_cast<const char*>(archive.bytes.data()) + written.header_size,
        static_cast<std::size_t>(written.packed_size));
    fuzz::Require(stored == data, "the stored data differ");
  }
  fuzz::Require(written.crc == lzh::Crc16(0, {reinterpret_cast<const std::uint8_t*>(data.data()),
                                              data.size()}),
                "the CRC is not the data's");
  RequireAgreement(info, written, archive.bytes, lzh::HeaderRules{true, true});
  if (info.level == 0) RequireAgreement(info, written, archive.bytes, lzh::HeaderRules{});
}

// A file's level-2 header alone, with sizes no test could pack: the 64-bit
// record past 4 GiB, the 32-bit fields below.
void BuildLarge(lzh::MemberInfo info, Input& input) {
  info.kind = lzh::MemberKind::kFile;
  info.level = 2;
  lzh::WrittenMember written;
  std::memcpy(written.method, "-lh7-", 5);
  written.original_size = input.Number(8);
  written.packed_size = input.Number(8);
  written.crc = static_cast<std::uint16_t>(input.Number(2));
  info.expected_size = written.original_size;
  // The writer never packs past 32 bits without the record that holds it,
  // nor past the reader's 2^62 (no file comes near: CheckMember refuses
  // such a member).
  if (!lzh::write::NeedsLargeSizes(info.expected_size)) written.packed_size &= 0xFFFFFFFFu;
  written.packed_size &= (std::uint64_t{1} << 62) - 1;
  if (lzh::CheckMember(info) != platform::kOk) return;
  static lzh::write::HeaderBytes out;
  lzh::write::BuildHeader(info, written, out);
  written.header_size = static_cast<std::uint32_t>(out.length);
  RequireAgreement(info, written, std::span<const std::uint8_t>(out.bytes.data(), out.length),
                   lzh::HeaderRules{true, true});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input{data, size};
  const std::uint8_t choice = input.Byte();
  lzh::MemberInfo info;
  const unsigned kind = choice & 3u;
  info.kind = kind == 1   ? lzh::MemberKind::kDirectory
              : kind == 2 ? lzh::MemberKind::kSymbolicLink
                          : lzh::MemberKind::kFile;
  info.level = static_cast<std::uint8_t>(choice >> 2 & 3u);
  info.separator = (choice & 0x10u) != 0 ? lzh::kRecordSeparator : lzh::kBackslashSeparator;
  info.has_unix_metadata = (choice & 0x20u) != 0;
  info.os_id = input.Byte();
  // OS-9/68k's headers hold its attribute byte in the mode record, which a
  // reader reads so: Unix facts are written under another system's id
  // (MemberInfo says so).
  if (info.has_unix_metadata && info.os_id == 'K') info.os_id = lzh::kOsIdUnix;
  info.dos_time = static_cast<std::uint16_t>(input.Number(2));
  info.dos_date = static_cast<std::uint16_t>(input.Number(2));
  info.unix_time = static_cast<std::uint32_t>(input.Number(4));
  info.unix_mode = static_cast<std::uint16_t>(input.Number(2));
  info.uid = static_cast<std::uint16_t>(input.Number(2));
  info.gid = static_cast<std::uint16_t>(input.Number(2));
  // A repeated name reaches the longest paths from a short input.
  const std::size_t repeats = 1 + input.Byte() % 64;
  const std::string_view name_part = input.Text(static_cast<std::size_t>(input.Number(2)) % 512);
  std::string name;
  for (std::size_t i = 0; i < repeats; ++i) name += name_part;
  const std::string_view target = input.Text(static_cast<std::size_t>(input.Number(2)) % 4200);
  info.name = name;
  info.link_target = target;
  if (kind == 3) {
    BuildLarge(info, input);
    return 0;
  }
  // Directories and links have no data.
  const std::string_view rest =
      info.kind == lzh::MemberKind::kFile ? input.Text(input.left) : std::string_view();
  info.expected_size = rest.size();
  WriteAndRead(info, rest, MethodOf(static_cast<std::uint8_t>(choice >> 6)));
  return 0;
}
