#pragma once
// The extraction engine's archive object.
//
// A caller constructs an LzhArchive on an archive name (null when it cannot be
// opened or holds no member header near its start; the reason is in
// ArcError), installs hooks, sets the destination directory, calls Extract
// once and destroys the object. A caller that needs more than the hooks
// derives from LzhArchive, overrides its virtual operations and constructs
// its type with Init<T>. Errors are status words (platform/status.h), never
// exceptions: each operation leaves its outcome in Status, each pass stops at
// the first non-zero Status, and a failed member is handed to ReportError,
// whose answer decides between going on and stopping.

#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "lzh/archive/floor.h"
#include "lzh/archive/record_blocks.h"
#include "lzh/archive/written_files.h"
#include "lzh/header.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "util/short_string.h"

namespace lzh {

// The status words the engine sets, named as the engine has always named
// them; the numbers and their messages live in the one table.
using platform::kAborted;
using platform::kBadHeader;
using platform::kCannotCreate;
using platform::kCrcMismatch;
using platform::kDamagedData;
using platform::kNoHeader;
using platform::kNothingCollected;
using platform::kOk;
using platform::kOutOfMemory;
using platform::kSameFileAsEarlier;
using platform::kShortRead;
using platform::kShortWrite;
using platform::kUnknownMethod;

class DecodeAhead;
class FileSpecList;
class LzhArchive;
struct Method1Decoder;

// Outcome of the last archive construction: 0, an open or read code, 9965,
// or 8 when there was no memory for the object.
extern std::uint16_t ArcError;

inline constexpr std::uint16_t KeepDirs = 0x0001;
inline constexpr std::uint16_t DefaultOptions = 0x0800;
inline constexpr std::uint16_t OptionLockMask = 0x0000;

// One collected member.
struct ArchiveEntry {
  // The stored path: the record's name, or the longer path of a header of
  // level 1 to 3 that the record holds only cut (Details.name_cut).
  std::string_view WholeName() const {
    return LongNameLength != 0 ? std::string_view(Texts, LongNameLength) : Header.Name();
  }
  // The header's comment (HeaderDetails::comment), empty when it has none.
  std::string_view Comment() const { return {Texts + LongNameLength, CommentLength}; }
  // The path's bytes as the header stores them, for readers of other name
  // encodings: a level-0 or base-header name as it stands; of records, the
  // directory record (0xFF between components), 0xFF and the name, whose
  // "\" bytes may be the second bytes of double-byte characters.
  std::string_view StoredPath() const {
    return StoredPathLength != 0
               ? std::string_view(Texts + LongNameLength + CommentLength, StoredPathLength)
               : WholeName();
  }

  ArchiveEntry* Next = nullptr;
  HeaderRecord Header;
  EntryDetails Details;
  std::int64_t DataOffset = 0;  // a host tool's archive can go past 2 GiB
  bool Selected = true;
  // Owned by the list: the long path, then the comment; null when the
  // entry has neither.
  char* Texts = nullptr;
  std::uint16_t LongNameLength = 0;
  std::uint8_t CommentLength = 0;
  std::uint16_t StoredPathLength = 0;  // 0: the whole name is as stored
};

// A member's sizes as its header stores them, 64-bit where they pass what
// the record's 32-bit fields hold (EntryDetails::large_sizes).
inline std::uint64_t PackedSizeOf(const ArchiveEntry& entry) {
  return entry.Details.large_sizes ? entry.Details.large_packed_size
                                   : static_cast<std::uint32_t>(entry.Header.PackedSize());
}
inline std::uint64_t OriginalSizeOf(const ArchiveEntry& entry) {
  return entry.Details.large_sizes ? entry.Details.large_original_size
                                   : static_cast<std::uint32_t>(entry.Header.OriginalSize());
}

// Which of the times a header can store is a member's modification time:
// its Unix time (a level-0 Unix extension, a time record, the base time of
// levels 2 and 3), else its Windows time, else its DOS stamp. The one
// rule for what is shown and what is restored.
enum class StoredTimeSource { kUnix, kWindows, kDos };
inline StoredTimeSource StoredTimeSourceOf(const EntryDetails& details) {
  if (details.has_unix_time) return StoredTimeSource::kUnix;
  if (details.has_windows_times) return StoredTimeSource::kWindows;
  return StoredTimeSource::kDos;
}

// The modification time an entry stores (StoredTimeSourceOf), as seconds
// since 1970, a DOS stamp read as local time; nothing when the host cannot
// place the stamp.
std::optional<long long> StoredModificationSeconds(const ArchiveEntry& entry);

// The members collected by one Extract, in archive order. The list owns its
// entries. Its emptiness is read from Head, so a walk of more than 65535
// members can never look like an empty one.
class EntryList {
 public:
  EntryList() = default;
  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;
  ~EntryList();  // Done: destroys every entry

  // False when no memory for the entry (the list is then unchanged).
  // `whole_name` is kept when the record holds the member's path cut,
  // `stored_path` when it differs from the whole name.
  bool Add(const HeaderRecord& header, std::int64_t data_offset, const HeaderDetails& details = {},
           std::string_view whole_name = {}, std::string_view stored_path = {});

  ArchiveEntry* Head = nullptr;
  ArchiveEntry* Tail = nullptr;
  std::uint32_t Count = 0;

 private:
  RecordBlocks<ArchiveEntry> entries_;
  std::uint32_t owned_texts_ = 0;  // entries whose Texts the list releases
};

using AcceptHook = bool (*)(ArchiveEntry& entry, util::String79& name, LzhArchive& arc);
// Output names as the engine builds them: DOS's 79 characters, cut to fit
// (the installer), or a host tool's, never cut (OutputNames::kWhole).
enum class OutputNames { kDos, kWhole };
using StartHook = void (*)(LzhArchive& arc);
using NameHook = void (*)(ArchiveEntry& entry, util::String79 name, LzhArchive& arc);
using ErrorHook = bool (*)(ArchiveEntry& entry, util::String79 name, LzhArchive& arc);
using ProgressHook = bool (*)(LzhArchive& arc, std::int32_t written, std::int32_t total);

// Where the bytes of one member go. DecodeEntry calls Open once, Write once
// per block of up to 4155 bytes (never per byte) and Close once if Open
// succeeded; each answers a status word, 0 to go on. One sink serves a whole
// pass, one member at a time.
class MemberSink {
 public:
  // Before the first byte, with the member's output path; a non-zero answer
  // fails the member undecoded.
  virtual std::uint16_t Open(LzhArchive& arc, const ArchiveEntry& entry,
                             std::string_view output_name) = 0;
  // `count` decoded bytes; 0 is allowed.
  virtual std::uint16_t Write(const std::uint8_t* bytes, std::uint16_t count) = 0;
  // After the last byte or the first failure, with the member's status so
  // far; answers the member's status.
  virtual std::uint16_t Close(const ArchiveEntry& entry, std::uint16_t status) = 0;

 protected:
  MemberSink() = default;
  MemberSink(const MemberSink&) = default;
  MemberSink& operator=(const MemberSink&) = default;
  ~MemberSink() = default;
};

// Each member into the file at its output path: created before the first
// byte; stamped, closed and, when the member failed, deleted after the
// last. The sink owns the file, so none outlives the sink. A member whose
// output name was cut to fit and names a file this sink already wrote fails
// with kSameFileAsEarlier (LzhArchive::SameFileAs names the earlier member)
// and nothing is written for it.
class FileSink final : public MemberSink {
 public:
  // What a file receives besides its bytes: the DOS stamp, as the engine
  // always gave; or what a host tool restores (bsdtar's way): the Unix or
  // Windows modification time where the header stores one, else the DOS
  // stamp, and the stored Unix permissions without the set-id bits.
  enum class Stamp { kDos, kStoredMetadata };
  // Who owns a file: the user running the extraction, or (with stored
  // metadata, for a superuser who asks for it, as bsdtar --same-owner) the
  // user and group that the header stores, where it stores them.
  enum class Owner { kRunningUser, kStored };

  explicit FileSink(Stamp stamp = Stamp::kDos, Owner owner = Owner::kRunningUser)
      : stamp_(stamp), owner_(owner) {}

  std::uint16_t Open(LzhArchive& arc, const ArchiveEntry& entry,
                     std::string_view output_name) override;
  std::uint16_t Write(const std::uint8_t* bytes, std::uint16_t count) override;
  std::uint16_t Close(const ArchiveEntry& entry, std::uint16_t status) override;
  // Where the open member's file was made on the host.
  std::string_view HostPath() const { return file_.HostPath(); }

 private:
  void RestoreMetadata(const ArchiveEntry& entry);

  platform::File file_;
  // The files written, recorded only where names can be cut: only a cut
  // name is ever looked up.
  WrittenFiles written_;
  bool recording_ = false;
  util::String79 output_name_;  // the open member's
  Stamp stamp_;
  Owner owner_;
};

// Discards the bytes: DecodeEntry then checks the member's CRC and nothing
// else.
class CrcOnlySink final : public MemberSink {
 public:
  std::uint16_t Open(LzhArchive& /*arc*/, const ArchiveEntry& /*entry*/,
                     std::string_view /*output_name*/) override {
    return 0;
  }
  std::uint16_t Write(const std::uint8_t* /*bytes*/, std::uint16_t /*count*/) override { return 0; }
  std::uint16_t Close(const ArchiveEntry& /*entry*/, std::uint16_t status) override {
    return status;
  }
};

// File, status, names and options, with the output-path operations.
class ArchiveFile {
 public:
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  virtual ~ArchiveFile();  // Done: closes the archive, dropping any close error

  // The outcome of the last operation; 0 = no error.
  std::uint16_t GetStatus() const { return Status; }
  std::uint16_t GetAndClearStatus();
  // Why the last member or output file failed beyond its status word: a
  // host error or a refusal of the file services (platform::ReasonText),
  // 0 when there is nothing to add. Kept when the status is taken.
  int GetStatusReason() const { return StatusReason; }
  void ClearOptions(std::uint16_t mask);
  void SetOptions(std::uint16_t mask);  // sets the bits of mask
  bool OptionsSet(std::uint16_t mask) const;

  // DestDir := dir with a final "\" (cut to 79 characters).
  void SetDestDir(std::string_view dir);
  // DestDir followed by the member's bare name, or with KeepDirs by its
  // stored path, where a drive prefix and empty, "." and ".." components
  // are dropped so that no stored name leads outside DestDir.
  util::String79 BuildOutputName(std::string_view member_name) const;
  // False when BuildOutputName cuts something off the member's name (its
  // name part past 64 characters, the path past 79): the cut name may then
  // be another member's. Always true with OutputNames::kWhole, whose caller
  // refuses a path it cannot hold whole.
  bool OutputNameIsWhole(std::string_view member_name) const;
  // With OutputNames::kWhole the passes build each output name uncut, by
  // the rules of BuildOutputName; the caller checks it against its host.
  void SetOutputNames(OutputNames names) { output_names_ = names; }
  // Whole names are never cut, so no two can come out as one.
  bool OutputNamesCanBeCut() const { return output_names_ == OutputNames::kDos; }
  // The output path of a member as the pass builds it: BuildOutputName, or
  // the uncut path of `entry`'s whole name.
  util::PathString OutputNameOf(const ArchiveEntry& entry) const;
  // The same for a path that a caller read from the entry itself (a name
  // in another encoding, a link's own path), uncut.
  util::PathString OutputNameOfPath(std::string_view whole_path) const;
  // Creates the file; with KeepDirs, a missing directory on the path is
  // made one level at a time from the top. Outcome in Status.
  void CreateOutputFile(platform::File& file, std::string_view path);
  // Makes the directory at `path` (an output path below DestDir) and every
  // level above it that is missing, each refused like a file's directories
  // when a link stands on the way. Status 0 when every level is a real
  // directory in the end, 5 for a link, or the code that made one fail.
  void MakeMemberDirectory(std::string_view path);

  util::String79 ArchiveName;
  util::String79 DestDir;
  std::uint16_t Options = DefaultOptions;

  platform::File& ArchiveHandle() { return archive_; }

 protected:
  ArchiveFile() = default;

  // Written by the engine's operations and by nothing else; callers read it
  // with GetStatus or take it with GetAndClearStatus.
  std::uint16_t Status = 0;
  int StatusReason = 0;
  // Opens the archive; answers the I/O result of the open.
  std::uint16_t OpenArchive(std::string_view name);

 private:
  friend struct EngineDoor;  // tests only

  platform::File archive_;
  OutputNames output_names_ = OutputNames::kDos;
};

class LzhArchive : public ArchiveFile {
 public:
  // Opens the archive and finds its first member header; null on failure,
  // with the reason in ArcError. Destroy with platform::Delete (or Owned).
  static LzhArchive* Init(std::string_view name) { return Init<LzhArchive>(name); }
  // The same for a type derived from LzhArchive, constructed from `args`;
  // its constructor must be reachable from LzhArchive (public, or a friend).
  template <typename T, typename... Args>
  static T* Init(std::string_view name, Args&&... args);

  void Extract(const FileSpecList& specs);

  void SetAcceptHook(AcceptHook hook) { accept_hook_ = hook; }
  void SetStartHook(StartHook hook) { start_hook_ = hook; }
  void SetNameHook(NameHook hook) { name_hook_ = hook; }
  void SetErrorHook(ErrorHook hook) { error_hook_ = hook; }
  void SetProgressHook(ProgressHook hook) { progress_hook_ = hook; }

  // The caller's view of the extraction; each calls its hook when one is
  // installed, else gives the fixed default answer. A derived type may
  // override them instead.
  virtual bool Accept(ArchiveEntry& entry, util::PathString& name);
  virtual void Start();
  virtual void ShowName(ArchiveEntry& entry, std::string_view name);
  virtual bool ReportError(ArchiveEntry& entry, std::string_view name);
  virtual bool Progress(std::int32_t written, std::int32_t total);

  // The passes. The second sends every selected member that Accept takes
  // to `sink` (Extract: a FileSink), each failure to ReportError, and stops
  // when that answers false.
  void CollectEntries(const FileSpecList& specs, EntryList& list);
  void ExtractEntries(EntryList& list, MemberSink& sink);

  // Decodes one collected member into `sink`: moves to its data, opens the
  // sink on `output_name`, decodes by the member's method (CRC, sink, count
  // and Progress per block), closes the sink and checks the CRC. Outcome in
  // Status.
  void DecodeEntry(const ArchiveEntry& entry, MemberSink& sink, std::string_view output_name = {});

  std::uint16_t RunningCrc = 0;
  std::int32_t FirstHeaderOffset = 0;
  // A host tool's scan: the bytes it passed over before the first header
  // when the file starts as a header does (a damaged one), else 0.
  std::int32_t SkippedAtStart = 0;
  // A host tool's walk past damaged headers: where each of the first
  // kNotedDamage failed its checks and where the walk went on at the next
  // header that passes the first-header scan's checks; how many there were
  // and how many bytes were passed over in all.
  struct DamagedHeader {
    std::int64_t offset;
    std::int64_t resumed_at;
  };
  static constexpr std::size_t kNotedDamage = 16;
  std::array<DamagedHeader, kNotedDamage> NotedDamage{};
  std::uint32_t DamagedHeaders = 0;
  std::int64_t BytesSkippedPastDamage = 0;
  // The earlier member whose file the last member's cut output name named,
  // when that member failed with kSameFileAsEarlier; else null.
  const ArchiveEntry* SameFileAs = nullptr;

  MethodSet Methods() const { return methods_; }

  ~LzhArchive() override;  // releases the "-lh1-" decoder and the header block

 protected:
  LzhArchive() = default;
  explicit LzhArchive(MethodSet methods) : methods_(methods) {}
  // Opens the archive and finds its first member header, the outcome in
  // ArcError; true when the object is ready.
  bool Open(std::string_view name);

 private:
  friend struct EngineDoor;  // tests only

  // While ExtractEntries runs: large "-lh1-" members decoded on a second
  // thread ahead of the pass (decode_ahead.h).
  DecodeAhead* decode_ahead_ = nullptr;
  // The "-lh1-" decoder of the members decoded in turn, made for the first
  // of them and kept: its ring tail passes from member to member.
  Method1Decoder* method1_decoder_ = nullptr;
  void ExtractEachEntry(EntryList& list, MemberSink& sink, DecodeAhead& ahead);

  // Reads and checks the header at `pos`; moves `pos` to the next one.
  // False with Status 0 at the end marker, and with kEveryDescribed also
  // where the file ends right after a member's data. A name the record
  // cannot hold (over 79), a header size below 22 + N, a position before
  // the file's start, or a packed size that would not move the walk forward
  // within 32 bits is a bad header (9964).
  // Levels 1 to 3 are read into the record in the level-0 shape, their
  // extended headers into `details`; a level-2/3 header CRC that does not
  // match, a chain that leaves the header or a level-1 packed size smaller
  // than its extended headers is a bad header too. With kEveryDescribed a
  // level byte above 3 is a bad header, a header the file ends inside is
  // cut short (kShortRead, nothing of it kept), and a member past 2 GiB
  // keeps its whole sizes in EntryDetails::large_sizes.
  bool ReadHeader(std::int64_t& pos, std::int64_t& data_offset, HeaderRecord& header,
                  HeaderDetails& details);
  bool ReadHeader(std::int64_t& pos, std::int64_t& data_offset, HeaderRecord& header);
  // The walk's step: ReadHeader, and for a host tool a header that fails
  // its checks is passed over to the next one that passes them (its
  // declared place first, else the first found after it), the damage
  // noted; a bad header with none after it ends the walk as ReadHeader's.
  bool ReadHeaderPastDamage(std::int64_t& pos, std::int64_t& data_offset, HeaderRecord& header,
                            HeaderDetails& details);
  // The first position at or after `from` where a header passes the
  // first-header scan's checks, or -1 (Status set on a read failure).
  std::int64_t NextValidHeader(std::int64_t from);
  // Whether a header at `at` passes those checks (Status set as above).
  bool HeaderPassesAt(std::int64_t at);
  // A signature's check at `at`: on `in_block` (its bytes from the scan's
  // block) where they hold all the check reads, else on the bytes read
  // into `candidate`.
  bool CandidatePasses(std::int64_t at, std::span<const std::uint8_t> in_block,
                       std::uint8_t* candidate);
  struct ScanBlocks;
  // The host tool's search for the first header: every offset below
  // `limit` tried and each candidate checked (IsValidHeaderStart); the
  // Amiga self-extractor's own member skipped. Outcome in ArcError.
  bool FindFirstValidHeader(std::int64_t limit);
  // What a scan saw besides the header it found: the Amiga extractor's
  // text before it, a header signature or a known method at the file's
  // start.
  struct ScanNotes {
    bool amiga_text = false;
    bool signature_at_start = false;
    bool method_at_start = false;         // a method the table names, at offset 2
    bool unknown_level_at_start = false;  // with a level byte above 3
    bool method_shaped_at_start = false;  // "-" at offsets 2 and 6
  };
  // The first candidate at or after `from` that passes, or -1.
  std::int64_t ScanForHeader(std::int64_t from, std::int64_t limit, std::uint8_t* block,
                             std::uint8_t* candidate, ScanNotes& notes);
  // After the fixed part: the rest of the header as the parser asks for it;
  // the first `read_ahead` bytes are already in the small block.
  bool ReadRestOfHeader(std::int64_t& pos, std::int64_t& data_offset, HeaderRecord& header,
                        HeaderDetails& details, std::size_t read_ahead);
  // Room for `needed` bytes of a header, the `held` bytes at `current` kept;
  // null when there is no memory for it.
  std::uint8_t* HeaderBytes(std::size_t needed, std::uint8_t* current, std::size_t held);
  AcceptHook accept_hook_ = nullptr;
  StartHook start_hook_ = nullptr;
  NameHook name_hook_ = nullptr;
  ErrorHook error_hook_ = nullptr;
  ProgressHook progress_hook_ = nullptr;
  MethodSet methods_ = MethodSet::kStoredAndLh1;
  // The whole path of the last header read, when longer than its record's.
  util::PathString whole_path_;
  // The last leveled header's path as stored (ArchiveEntry::StoredPath).
  util::PathString stored_path_;
  // The bytes of the header being read: a level-0 header fits the small
  // block; a larger one is read into a block that grows as needed.
  std::array<std::uint8_t, 2 + 255> small_header_{};
  std::uint8_t* large_header_ = nullptr;
  std::size_t large_capacity_ = 0;
};

template <typename T, typename... Args>
T* LzhArchive::Init(std::string_view name, Args&&... args) {
  static_assert(std::is_base_of_v<LzhArchive, T>);
  const util::String79 kept(name);
  void* block = platform::Allocate(sizeof(T));
  if (block == nullptr) {
    // Nothing was opened; say why rather than leave an older outcome here.
    ArcError = kOutOfMemory;
    return nullptr;
  }
  T* arc = ::new (block) T(std::forward<Args>(args)...);
  if (!arc->Open(kept.View())) {
    platform::Delete(arc);  // closes the archive if it was opened
    return nullptr;
  }
  return arc;
}

// Whether a member that failed with `status` ends the run. Only the failures
// of the member itself (an unknown method, an output file that cannot be
// created, a CRC mismatch, damaged data) let the run go on: a memory, I/O or disk failure,
// or an abort, would fail the next member too. Every front end asks this.
bool MemberFailureStopsRun(std::uint16_t status);

// The engine's own error hook: writes a message for an unknown method, an
// output file that cannot be created or a CRC mismatch, ends the line in every
// case, and answers whether to go on (MemberFailureStopsRun).
bool StandardErrorReporter(ArchiveEntry& entry, util::String79 name, LzhArchive& arc);

// The reporter's message for a member's status (the status taken modulo
// 10000): the unknown-method, cannot-create and CRC texts, empty for every
// other code. Shared with the command-line tool, so both say the same.
util::ShortString<64> ErrorMessage(std::uint16_t status, const LzhArchive& arc,
                                   const ArchiveEntry& entry);

}  // namespace lzh
