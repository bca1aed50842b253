/*
 * Gathers what goes wrong during an installation and turns it into one line of text. Failures of
 * the drive, the directory or the archive compete for a single slot that the first one keeps,
 * while member results are counted and the first few stored in detail. Line prefers the slot to
 * the member summary, because a directory that could not be made may be behind the member failures
 * after it. The slot and the answer are both built in line_ through Append. NoteDriveArgument has
 * to run before NoteDirectoryFailed, whose drive messages quote the argument.
 */
#include "installer/outcome.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "lzh/archive.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/status.h"
#include "util/cp437.h"

namespace installer {

namespace {

constexpr std::string_view kProgramPrefix = "kalvoset: ";

// Plain ASCII ranges, so a CP437 byte above 127, which may be negative as a char, is no letter and
// the locale has no say.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The host directory a DOS path stands for, for messages; empty when the
// path names no place on the host.
std::string HostPathOf(std::string_view dos_path) {
  std::string host;
  if (platform::ResolveDosPath(dos_path, host) != 0) return {};
  return host;
}

}  // namespace

// The fallback keeps a code without a message from leaving nothing after the colon in the lines
// built here.
std::string_view StatusWords(std::uint16_t status) {
  const std::string_view message = platform::StatusMessage(status);
  return message.empty() ? "I/O error" : message;
}

namespace {

// The code's words, then ": " and its reason when that adds something, as
// kalvoarc says them.
std::string WordsWithReason(std::uint16_t code, int reason) {
  std::string words(StatusWords(code));
  const std::string beyond = platform::ReasonBeyond(code, reason);
  if (!beyond.empty()) words.append(": ").append(beyond);
  return words;
}

}  // namespace

// Assigning a fresh object clears the counters, the slot and the stored argument together, so a
// new field with an initializer needs no line here.
void InstallOutcome::Reset() { *this = InstallOutcome(); }

// Install carries on after a failed step, so later notes often describe consequences; they are
// dropped here. The pieces may view temporaries that live only until the call ends, which is why
// the text is copied into first_ and no view is kept. line_ serves as scratch space, so a view
// from an earlier Line call no longer holds its text afterwards.
void InstallOutcome::SetFirstFailure(std::initializer_list<std::string_view> pieces) {
  if (HasFirstFailure()) return;
  line_length_ = 0;
  for (const std::string_view piece : pieces) Append(piece);
  std::memcpy(first_.data(), line_.data(), line_length_);
  first_length_ = line_length_;
}

// Keeps a copy of the bytes, cut to the array's size, and leaves them in CP437 until
// NoteDriveFailed quotes them.
void InstallOutcome::NoteDriveArgument(std::string_view argument) {
  argument_length_ = std::min(argument.size(), argument_.size());
  std::memcpy(argument_.data(), argument.data(), argument_length_);
}

void InstallOutcome::NoteDirectoryFailed(std::string_view dos_path, std::uint16_t code,
                                         int reason) {
  // Install builds the path from the argument's first character, so "help" arrives as "h:\KALVOR"
  // and is reported as drive H, while "1" fails IsLetter and gets the message about drive letters.
  // An empty path yields a blank, which is no letter either.
  const char letter = dos_path.empty() ? ' ' : dos_path.front();
  if (code == platform::kInvalidDrive && !IsLetter(letter)) {
    const std::string shown = util::Cp437AsUtf8(dos_path.substr(0, 1));
    SetFirstFailure({kProgramPrefix, "\"", shown,
                     "\" is not a drive letter (kalvoset --help shows the usage)"});
  } else if (code == platform::kInvalidDrive || code == platform::kDriveNotReady) {
    NoteDriveFailed(Upper(letter), code);
  } else {
    // When the path resolves to no host directory, the parentheses vanish along with it instead of
    // standing empty.
    const std::string host = HostPathOf(dos_path);
    SetFirstFailure({kProgramPrefix, "cannot create ", util::Cp437AsUtf8(dos_path),
                     host.empty() ? "" : " (", host, host.empty() ? "" : ")", ": ",
                     WordsWithReason(code, reason)});
  }
}

// "drive H: (from 'help') ...": the letter, the argument it came from, and
// what the user can change: the variable, HOME for drive C, or the mapping's
// source.
void InstallOutcome::NoteDriveFailed(char letter, std::uint16_t code) {
  const std::string drive(1, letter);
  const std::string argument =
      util::Cp437AsUtf8(std::string_view(argument_.data(), argument_length_));
  const std::string variable = platform::DriveVariable(letter);
  const std::string head = "drive " + drive + ": (from '" + argument + "') ";
  if (code == platform::kDriveNotReady) {
    // A source text such as "the mount in dos.conf" gives "the directory from the mount in
    // dos.conf does not exist"; without a source the sentence closes up to "the directory does not
    // exist".
    const std::string source = platform::DriveSource(letter);
    SetFirstFailure({kProgramPrefix, head, "is not ready: the directory ",
                     source.empty() ? "" : "from ", source, source.empty() ? "" : " ",
                     "does not exist"});
    return;
  }
  // A variable that is set but empty is told apart from one that is not set, since the user has to
  // change it rather than add it.
  const char* value = platform::EnvironmentValue(variable.c_str());
  if (value != nullptr && *value == '\0') {
    SetFirstFailure({kProgramPrefix, head, "is not mapped: ", variable, " is empty"});
  } else if (letter == 'C') {
    SetFirstFailure({kProgramPrefix, head, "is not mapped: set ", variable,
                     " to a directory (or HOME, which is not set)"});
  } else {
    SetFirstFailure({kProgramPrefix, head, "is not mapped: set ", variable, " to a directory"});
  }
}

void InstallOutcome::NoteArchiveFailed(std::string_view archive_name, std::uint16_t arc_error,
                                       int reason) {
  const std::string name = util::Cp437AsUtf8(archive_name);
  const std::string where = platform::CurrentHostDirectory();
  switch (arc_error) {
    case platform::kFileNotFound:
      SetFirstFailure({kProgramPrefix, name, " not found in ", where});
      break;
    case lzh::kNoHeader:
      SetFirstFailure({kProgramPrefix, name, " in ", where,
                       " is not an LZH archive (no member header near its start)"});
      break;
    case platform::kOutOfMemory:
      SetFirstFailure({kProgramPrefix, "out of memory opening ", name});
      break;
    default:
      SetFirstFailure({kProgramPrefix, "cannot open ", name, " in ", where, ": ",
                       WordsWithReason(arc_error, reason)});
      break;
  }
}

void InstallOutcome::NoteMember(std::string_view shown_name, std::uint16_t status, int reason,
                                std::string_view same_file_as, std::string_view method) {
  // Counted before the status is looked at, so successes are part of the total that the summary
  // names and NoteExtractEnd can tell whether any member was reached.
  ++members_reached_;
  if (status == lzh::kOk) return;
  // members_failed_ is also the index of the next free entry, so it must be raised only after the
  // entry is filled. Once kShownFailures entries are taken, further failures are only counted.
  if (members_failed_ < kShownFailures) {
    MemberFailure& failure = failures_[members_failed_];
    // The names are still CP437, one byte to a character, so cutting them to the array's size
    // cannot split a character.
    failure.name_length = std::min(shown_name.size(), failure.name.size());
    std::memcpy(failure.name.data(), shown_name.data(), failure.name_length);
    failure.status = status;
    failure.reason = reason;
    failure.same_file_as_length = std::min(same_file_as.size(), failure.same_file_as.size());
    std::memcpy(failure.same_file_as.data(), same_file_as.data(), failure.same_file_as_length);
    failure.method_length = std::min(method.size(), failure.method.size());
    std::memcpy(failure.method.data(), method.data(), failure.method_length);
  }
  ++members_failed_;
}

void InstallOutcome::NoteExtractEnd(std::string_view archive_name, std::uint16_t status,
                                    int reason) {
  if (status == lzh::kOk) return;
  // From here on no member was reached, so the status concerns the archive itself and goes into
  // the slot.
  if (members_reached_ > 0) {
    stopped_ = true;  // the code is the last member's, already noted with it
    return;
  }
  const std::string name = util::Cp437AsUtf8(archive_name);
  const std::string where = platform::CurrentHostDirectory();
  switch (status) {
    case lzh::kNothingCollected:
      SetFirstFailure({kProgramPrefix, name, " in ", where, " holds no members"});
      break;
    case lzh::kOutOfMemory:
      SetFirstFailure({kProgramPrefix, "out of memory reading ", name});
      break;
    case lzh::kBadHeader:
    case lzh::kShortRead:
      SetFirstFailure({kProgramPrefix, name, " in ", where, " is damaged (", StatusWords(status),
                       "); nothing was installed"});
      break;
    default:
      SetFirstFailure({kProgramPrefix, "cannot read ", name, " in ", where, ": ",
                       WordsWithReason(status, reason)});
      break;
  }
}

void InstallOutcome::NoteEnterFailed(std::string_view dos_path, std::uint16_t code, int reason) {
  const std::string host = HostPathOf(dos_path);
  SetFirstFailure({kProgramPrefix, "cannot enter ", util::Cp437AsUtf8(dos_path),
                   host.empty() ? "" : " (", host, host.empty() ? "" : ")", ": ",
                   WordsWithReason(code, reason)});
}

// stopped_ counts by itself, so an extraction that ended early is a failure whatever the member
// count says.
bool InstallOutcome::Failed() const { return HasFirstFailure() || members_failed_ > 0 || stopped_; }

// The view points into line_ and lasts until the next call that builds text there, so RunProgram
// copies it before adding the newline. It is empty when nothing failed.
std::string_view InstallOutcome::Line() {
  line_length_ = 0;
  if (HasFirstFailure()) {
    Append(std::string_view(first_.data(), first_length_));
  } else if (members_failed_ > 0 || stopped_) {
    AppendMemberSummary();
  }
  return std::string_view(line_.data(), line_length_);
}

// "2 of 7 members failed: README.TXT (CRC error), KALVOR.EXE (disk full)";
// after a stop only the members tried are counted, so the count says so.
void InstallOutcome::AppendMemberSummary() {
  Append(kProgramPrefix);
  if (stopped_) Append("installation stopped: ");
  AppendNumber(members_failed_);
  Append(stopped_ ? " of the first " : " of ");
  AppendNumber(members_reached_);
  // The plural follows the members reached, not those failed: "1 of 1 member failed", but "1 of 7
  // members failed".
  Append(members_reached_ == 1 ? " member failed: " : " members failed: ");
  const std::size_t shown = std::min<std::size_t>(members_failed_, kShownFailures);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) Append(", ");
    const MemberFailure& failure = failures_[i];
    AppendCp437(std::string_view(failure.name.data(), failure.name_length));
    Append(" (");
    // Tested before the status, as InstallerErrorHook passes an earlier name only for
    // kSameFileAsEarlier. If that name is empty, the status words are used instead.
    if (failure.same_file_as_length > 0) {
      // The earlier member by name, so the user knows which two collided.
      Append("name too long: same file as ");
      AppendCp437(std::string_view(failure.same_file_as.data(), failure.same_file_as_length));
    } else if (failure.status == lzh::kUnknownMethod) {
      // Which method, and how a medium this installer reads is made.
      Append("unknown compression method ");
      AppendCp437(std::string_view(failure.method.data(), failure.method_length));
      Append(": the installer reads -lh0- and -lh1- only; make the medium with kalvoarc c");
    } else {
      Append(WordsWithReason(failure.status, failure.reason));
    }
    Append(")");
  }
  // If kShownFailures were 4, six failures would list four members and end with " and 2 more".
  if (members_failed_ > shown) {
    Append(" and ");
    AppendNumber(static_cast<std::uint32_t>(members_failed_ - shown));
    Append(" more");
  }
}

// A line longer than its buffer (a very long host path) is cut, never
// overrun.
void InstallOutcome::Append(std::string_view text) {
  // line_length_ never exceeds the buffer's size, so the subtraction cannot wrap. With 2 bytes of
  // room, a text of 5 adds 2 and later texts add nothing.
  const std::size_t room = line_.size() - line_length_;
  const std::size_t count = std::min(room, text.size());
  std::memcpy(line_.data() + line_length_, text.data(), count);
  line_length_ += count;
}

void InstallOutcome::AppendCp437(std::string_view text) {
  for (const char c : text) Append(util::Cp437ToUtf8(static_cast<std::uint8_t>(c)));
}

void InstallOutcome::AppendNumber(std::uint32_t number) { Append(std::to_string(number)); }

}  // namespace installer
