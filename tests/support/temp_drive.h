#pragma once
// A fresh, empty host directory mapped to a drive letter for one test. The
// constructor sets KALVOSET_DRIVE_<L>, reads the drive table again and, when
// asked, moves the process into the directory so that it becomes the current
// drive. The destructor puts back the working directory and the variable,
// reads the drive table again and removes the directory with everything in it
// (read-only files and directories included).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class TempDrive {
 public:
  enum class Current { kNo, kYes };

  explicit TempDrive(char letter = 'T', Current current = Current::kNo);
  ~TempDrive();
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  char Letter() const { return letter_; }
  // The host directory, absolute and physical (no symbolic links).
  const std::string& Root() const { return root_; }
  // The host path of `relative` ("a/b.txt") inside the drive; the root for "".
  std::string Host(std::string_view relative = "") const;
  // "X:\" followed by `relative`, with "/" written as "\", for the DOS
  // services.
  std::string Dos(std::string_view relative = "") const;

  // Host-side helpers for staging and checking files; the parent
  // directories of a written file are made as needed.
  void WriteFile(std::string_view relative, std::string_view content) const;
  std::string ReadFile(std::string_view relative) const;
  bool Exists(std::string_view relative) const;
  void MakeDirectories(std::string_view relative) const;
  // Every file and directory on the drive, relative, "/"-separated, sorted.
  std::vector<std::string> Contents() const;
  // The file's last-write time as DOS date (high word) and time (low word),
  // local time; 0 when it cannot be read.
  std::uint32_t DosStamp(std::string_view relative) const;

 private:
  char letter_;
  std::string variable_;
  bool had_value_ = false;
  std::string old_value_;
  std::string old_working_directory_;
  std::string root_;
};

}  // namespace test_support
