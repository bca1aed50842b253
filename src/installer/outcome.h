#pragma once
// What the install path achieved, for the exit code and one line on standard
// error. The picture tells the user nothing of it: it ends with the
// completion line whatever happened, as it always did. A shell, a script or
// a package manager still has to learn whether Kalvor was installed, so the
// steps note their results here and the program reports after the terminal
// is restored.
//
// Steps are noted in the order the install path meets them; the line names
// the first thing that went wrong, since what follows from it (every member
// failing on a drive that does not exist) tells the user nothing new.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace installer {

class InstallOutcome {
 public:
  // Forgets everything: nothing failed yet.
  void Reset();

  // The first argument as the user gave it: drive messages quote it, since
  // only its first character names the drive ("help" names drive H).
  void NoteDriveArgument(std::string_view argument);
  // Every `reason` below is the failure's reason beyond its code
  // (platform::FailureReason, lzh::ArchiveFile::GetStatusReason), said after
  // the code's words as kalvoarc says it; 0 when there is none.

  // The installation directory could not be made (`code` from the
  // directory call; one that already exists is no failure).
  void NoteDirectoryFailed(std::string_view dos_path, std::uint16_t code, int reason = 0);
  // The archive object could not be made: `arc_error` is the engine's reason
  // (kOutOfMemory when there was no memory for the object or its filter).
  void NoteArchiveFailed(std::string_view archive_name, std::uint16_t arc_error, int reason = 0);
  // One member's result as the engine reports it (0: installed). `shown_name`
  // is the name as the picture shows it, in code page 437; `same_file_as`,
  // for kSameFileAsEarlier, the stored name of the member whose file it is;
  // `method`, the member's method ("-lh5-"), named for kUnknownMethod.
  void NoteMember(std::string_view shown_name, std::uint16_t status, int reason = 0,
                  std::string_view same_file_as = {}, std::string_view method = {});
  // The engine's status after Extract: non-zero means the header walk failed
  // (no member was reported) or the extraction stopped at the last member.
  void NoteExtractEnd(std::string_view archive_name, std::uint16_t status, int reason = 0);
  // The installation directory could not be entered at the end.
  void NoteEnterFailed(std::string_view dos_path, std::uint16_t code, int reason = 0);

  bool Failed() const;
  // The line for standard error, "kalvoset: ..." without a line end; empty
  // when nothing failed.
  std::string_view Line();

 private:
  static constexpr std::size_t kShownFailures = 5;
  static constexpr std::size_t kNameBytes = 64;
  static constexpr std::size_t kStoredNameBytes = 79;
  static constexpr std::size_t kMethodBytes = 5;
  static constexpr std::size_t kLineBytes = 1024;

  struct MemberFailure {
    std::array<char, kNameBytes> name{};
    std::size_t name_length = 0;
    std::uint16_t status = 0;
    int reason = 0;
    std::array<char, kStoredNameBytes> same_file_as{};
    std::size_t same_file_as_length = 0;
    std::array<char, kMethodBytes> method{};
    std::size_t method_length = 0;
  };

  bool HasFirstFailure() const { return first_length_ > 0; }
  void SetFirstFailure(std::initializer_list<std::string_view> pieces);
  void AppendMemberSummary();
  void Append(std::string_view text);
  void AppendCp437(std::string_view text);
  void AppendNumber(std::uint32_t number);

  void NoteDriveFailed(char letter, std::uint16_t code);

  // The first argument, cut to what a message needs.
  std::array<char, kNameBytes> argument_{};
  std::size_t argument_length_ = 0;

  // The first failure outside the members, already in words.
  std::array<char, kLineBytes> first_{};
  std::size_t first_length_ = 0;

  std::uint32_t members_reached_ = 0;
  std::uint32_t members_failed_ = 0;
  bool stopped_ = false;
  std::array<MemberFailure, kShownFailures> failures_{};

  std::array<char, kLineBytes> line_{};
  std::size_t line_length_ = 0;
};

// The words for a status word of the engine or a DOS error code, as a user
// reads them ("disk full", "CRC error", "access denied").
std::string_view StatusWords(std::uint16_t status);

}  // namespace installer
