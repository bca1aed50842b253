#pragma once
// DOS file and directory services on the host file system.
//
// Every call reports through one pending-error slot, as DOS programs know it:
// a failure stores its code (later failures overwrite it), a success leaves
// the slot alone, and TakeIoResult() returns the slot and clears it. A result
// that nobody takes stays pending and becomes the answer of the next take.
// No call throws or aborts; host errors become DOS codes (status.h).
//
// Paths are DOS paths in code page 437: an optional "X:" drive prefix, "\"
// (or "/") separators, "." and "..". Drive letters map to host directories
// (KALVOSET_DRIVE_<LETTER>, C defaulting to $HOME); no path ever reaches
// outside its drive's directory, and existing names are found whatever the
// case of their ASCII letters. A drive whose host directory is missing
// answers 152 (drive not ready), as a drive without its disk.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_error.h"
#include "platform/host_handle.h"
#include "util/short_string.h"

namespace platform {

// A DOS file variable: bound to a name, then opened. Positions are bytes.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();  // closes a file left open, without touching the error slot

  bool IsOpen() const { return handle_.IsOpen(); }
  std::string_view Name() const { return name_.View(); }
  // Where the last create put the file on the host (empty before one
  // succeeded): what a caller registers for removal needs no new lookup.
  std::string_view HostPath() const { return host_path_; }

 private:
  friend struct FileAccess;
  util::PathString name_;  // a host tool's output paths are longer than DOS's
  std::string host_path_;
  HostHandle handle_;
  bool writable_ = false;
  bool close_waits_ = false;  // closed with others, later (SteadyDirectories)
  // Read-ahead (a file open for reading) or write-behind (GatherWrites):
  // null when there is none or another file holds the block, and then every
  // call goes to the host as it comes.
  unsigned char* block_ = nullptr;
  std::int64_t block_start_ = 0;  // host position of block_[0] (read-ahead)
  std::uint32_t block_filled_ = 0;
  std::uint32_t block_cursor_ = 0;   // read-ahead: the next byte to deliver
  std::uint16_t write_failure_ = 0;  // a failed write-behind, owed to the close
  int write_failure_reason_ = 0;     // its reason (FailureReason)
};

void Bind(File& file, std::string_view dos_name);
// Opens an existing file for reading and writing. A medium that refuses
// writing (a read-only file or mount) still opens for reading, so that an
// installer runs from write-protected media.
void OpenExisting(File& file);
// Opens an existing file for reading only: nothing done through it can
// change the file. A FIFO or device cannot make the open wait for a writer,
// a pipe delivers its end, and a directory is refused with 5. While the file
// is open, a create over it is refused with 5.
void OpenForReading(File& file);
// From now on OpenForReading of the DOS name `dos_path` opens the file that
// the caller holds open as `handle` anew, with a position of its own,
// whatever its name and wherever it is (standard input too), until
// EndFileLoan. The caller keeps `handle` open meanwhile.
void LendOpenFile(std::string_view dos_path, HostHandle handle);
void EndFileLoan();
// Creates the file, or empties an existing one, and opens it for writing
// and reading at position 0. 3 when a directory on the path is missing.
// Nothing is written through a link: a symbolic link at the name, or a file
// with other hard links, is replaced by the new file, the other names left
// alone. 5 for a read-only file,
// a file open for reading (OpenForReading), a directory, a FIFO or a socket.
void CreateOrEmpty(File& file);
// As CreateOrEmpty, but a symbolic link on a directory of the path below
// `base_dos_directory` is refused with 5: the base and the directories
// above it are the user's choice, what lies below comes from the archive.
void CreateBelow(File& file, std::string_view base_dos_directory);
// Reads exactly `count` bytes; fewer store 100.
void ReadExact(File& file, void* buffer, std::uint32_t count);
// Reads at most `count` bytes and returns how many came; short is no error.
// A file open for reading reads ahead in large blocks, so that small reads
// and seeks within what was read cost no host call; a read of a block's size
// or more goes to the host itself.
std::uint32_t ReadAtMost(File& file, void* buffer, std::uint32_t count);
// Reads of an open file by position, for a second thread while this one goes
// on with the file services: they touch neither the file's position nor its
// read-ahead, nor the error slot.
class HostCalls;
struct PositionalReads {
  HostCalls* host = nullptr;
  HostHandle handle;
};
// Readies positional reads of the open `file`; false where the host has
// none (a pipe, a test's host), and then nothing is to be read that way.
// The file must stay open while they are used.
bool OpenPositionalReads(File& file, PositionalReads& reads);
// Up to `count` bytes at `offset`: how many came, 0 at the end of the file,
// -1 for any failure.
long ReadAt(const PositionalReads& reads, void* buffer, std::uint32_t count, std::int64_t offset);

// Writes exactly `count` bytes; fewer (a full disk) store 101.
void WriteExact(File& file, const void* buffer, std::uint32_t count);
// From now until its close, the open writable `file` gathers its writes
// into large host writes (when the one block for this is free): a host write
// that fails fails the write that needed room, or else the stamp or the
// close of the same file, which then answer its code. Reads, seeks and
// positions see every byte written.
void GatherWrites(File& file);
void Seek(File& file, std::int32_t position);
// The same for a host tool's archives, whose positions go past DOS's 2 GiB.
void SeekFar(File& file, std::int64_t position);
std::int32_t Position(File& file);
void Close(File& file);
// Deletes the file bound to `file`, which must be closed.
void Delete(File& file);
// Sets the last-write stamp from a DOS date (high word) and time (low word),
// local time; the stamp survives the close.
void SetDateTime(File& file, std::uint32_t dos_date_time);
// Sets the last-write stamp to `seconds` since 1970 (UTC), as archivers that
// store Unix times mean them; the stamp survives the close.
void SetModificationTime(File& file, long long seconds);
// Sets the permission bits of the open file (the host's st_mode low 12
// bits), for a tool that restores what an archive stored.
void SetPermissions(File& file, unsigned mode);
// Gives the open file a user and a group, for a tool run by the superuser
// that restores the owner an archive stored.
void SetOwner(File& file, std::uint32_t user, std::uint32_t group);
// The DOS date (high word) and time (low word) of `seconds` since 1970 in
// local time, clamped to the years a stamp can hold.
std::uint32_t DosStampFromSeconds(long long seconds);
// The moment a DOS date (high word) and time (low word) name in local time,
// as seconds since 1970; -1 when the host cannot place it.
long long SecondsFromDosDateTime(std::uint32_t dos_date_time);

// Makes a symbolic link at `dos_path` holding `target` as it is given (a
// host path, never resolved or followed here), with the link rule of
// CreateBelow; made in the held directory where one is held. 5 when a name
// stands there already or a directory on the path is a link.
void MakeSymbolicLinkBelow(std::string_view dos_path, std::string_view base_dos_directory,
                           std::string_view target);
// From now on the components of DOS paths are taken as the host's own UTF-8
// bytes, not as code page 437: for a tool that has read an archive's names
// in their own encoding. Nothing else changes.
void TakeDosNamesAsUtf8(bool utf8);
// Makes a directory; 5 also when it exists already.
void MakeDirectory(std::string_view dos_path);
// As MakeDirectory, with the link rule of CreateBelow.
void MakeDirectoryBelow(std::string_view dos_path, std::string_view base_dos_directory);
// Changes directory; a "X:" prefix first makes that drive current.
void ChangeDirectory(std::string_view dos_path);

std::uint16_t TakeIoResult();

// Why the last failure that TakeIoResult answered happened, beyond its DOS
// code: the host's error (HostReason), one of the refusals below, or 0 when
// the code came from no host call. Answered only while `code` is that
// failure's code, so a caller asks right after the take it reports.
int FailureReason(std::uint16_t code);
// The services' own refusals, where the host itself would have gone on.
inline constexpr int kReasonBeingRead = -1;        // the file is open for reading (the archive)
inline constexpr int kReasonReadOnly = -2;         // DOS's read-only file
inline constexpr int kReasonNotAFile = -3;         // a directory, FIFO or socket stands there
inline constexpr int kReasonLinkedDirectory = -4;  // a directory on the way is a link
inline constexpr int kReasonAppeared = -5;         // the name came into use after it was looked up
// The reason that a host error is.
constexpr int HostReason(HostError error) { return static_cast<int>(error); }
// The reason in words: the host's text (HostErrorText), or the refusal's
// own; empty for 0.
std::string ReasonText(int reason);
// ReasonText, or empty when it only repeats the code's own words (the
// host's "Too many open files" after "too many open files"): what a message
// adds after the code's words.
std::string ReasonBeyond(std::uint16_t code, int reason);

// While one lives, the program declares itself the only one that changes
// the directories it looks in, as an extraction that runs no other program
// does: each directory's names are read once and the directory is held open,
// so that a lookup costs no host call and a file is made in the very
// directory whose names were read, whatever is renamed meanwhile. A name
// that another program puts there meanwhile is never emptied or replaced by
// a create that took it for missing: the create refuses it with 5
// (kReasonAppeared). On a file system whose close reports nothing (ext4,
// XFS, tmpfs), the files made in a held directory are closed together, a
// list of handles at a time, after their bytes, stamp and mode: a close
// there can fail in no way a caller could see. One at a time; at its end
// every file is closed and every directory is looked at again on its next
// lookup.
class SteadyDirectories {
 public:
  SteadyDirectories();
  ~SteadyDirectories();
  SteadyDirectories(const SteadyDirectories&) = delete;
  SteadyDirectories& operator=(const SteadyDirectories&) = delete;
};

// --- Host side -----------------------------------------------------------

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file opened later takes the number of a standard stream and
// receives what is written there. Writes to a guarded output stream (and
// reads from a guarded input) still fail with kBadHandle, as on the closed one.
// The first call of each program.
void GuardStandardDescriptors();

struct FileIdentity;
// Whether the file was opened for reading (OpenForReading) during this run:
// what is written at the end of the run never replaces it.
bool WasReadThisRun(const FileIdentity& identity);
// Starts a new run's record of files read: the program's start-up calls it,
// so that a file an earlier run in the same process read (a test's) and the
// host has since given another file's identity is not taken for this run's.
void ForgetFilesReadThisRun();

// Reads the drive table from the environment and sets the current drive and
// directory from the process's working directory. Called once at start-up;
// tests call it again after changing the environment.
void InitDrives();
// Maps a drive letter (either case) to a host directory, as its environment
// variable does, and chooses the current drive anew as InitDrives() does; an
// empty directory makes the letter name no drive. Another character is
// ignored. Mappings made here last until the next InitDrives(). `source`
// names where the mapping came from, for messages (DriveSource).
void MapDrive(char letter, std::string_view host_directory, std::string_view source = {});
// "KALVOSET_DRIVE_<LETTER>", the variable that maps `letter` (either case).
std::string DriveVariable(char letter);
// What mapped the drive `letter`: its variable, "HOME" for drive C's
// default, or the source given to MapDrive; empty when it names no drive.
std::string DriveSource(char letter);
// The host path of the current directory of the current drive (or the
// working directory when no drive holds it).
std::string CurrentHostDirectory();
// Maps a DOS path to its host path, or answers a DOS error code (15 for a
// character that names no drive). Existing components are matched without
// regard to ASCII case. Exposed for the command-line tools and tests.
std::uint16_t ResolveDosPath(std::string_view dos_path, std::string& host_path);

// What a DOS path names on the host, for the front ends' checks. A path
// that cannot be resolved names nothing.
enum class DosPathKind { kMissing, kFile, kDirectory, kLink, kOther };
enum class LinkRule {
  kFollow,      // a link stands for what it points at
  kNameItself,  // a link is a link
};
DosPathKind KindOfDosPath(std::string_view dos_path, LinkRule rule);
// KindOfDosPath(dos_path, LinkRule::kNameItself) for a check made right
// before the create of the same path: when the next path resolved is that
// create's (CreateOrEmpty, CreateBelow), it takes this lookup's host names
// instead of looking again. Any other resolution, or a name or drive changed
// by this program, drops it. The create still refuses links and guards
// hard links and existing files on the host itself.
DosPathKind KindOfDosPathBeforeCreate(std::string_view dos_path);

}  // namespace platform
