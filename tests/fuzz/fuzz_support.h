#pragma once
// What the fuzz targets share: a scratch drive for archives and output, and
// a check that stops the run loudly, so that libFuzzer and the plain replay
// both see a broken invariant as a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Prints `what` and aborts when `condition` is false.
void Require(bool condition, std::string_view what);

// A host directory mapped as drive T: for the whole process, inside a
// container directory of its own, so that a write anywhere outside the drive
// (or outside the destination) can be seen. Removed at exit.
class ScratchDrive {
 public:
  static constexpr char kLetter = 'T';
  static constexpr std::string_view kArchiveDosName = "T:\\ARCHIVE.LZH";
  static constexpr std::string_view kDestinationDosName = "T:\\DEST";

  // The one drive of the process, made on first use.
  static ScratchDrive& Get();

  // Writes ARCHIVE.LZH and leaves an empty DEST directory, nothing else;
  // beside the drive, an "outside" directory with one file and one empty
  // directory, which links can point at.
  void Prepare(const std::uint8_t* bytes, std::size_t size);
  // Plants in DEST what a user or an attacker may have left there: links to
  // the outside file, to a name outside that does not exist, to the outside
  // directory (names that members of the seeds use, in either case), hard
  // links to the outside file and to the archive, and a plain directory.
  void PlantInDestination() const;
  // Aborts unless the container holds only the drive and "outside", the
  // outside is as prepared, and the archive is unchanged.
  void RequireOutsideUntouched() const;
  // RequireOutsideUntouched, and the drive holds only the archive and DEST.
  void RequireNothingOutsideDestination() const;

 private:
  ScratchDrive();
  std::string container_;
  std::string root_;
  std::string archive_bytes_;
};

// Bytes from memory, `read_size` at most a read, into a growing vector: the
// source and sink of a round trip through an encoder and a decoder.
struct Pipe {
  const std::uint8_t* next;
  std::size_t left;
  std::uint32_t read_size;
  std::vector<std::uint8_t> written;
};
std::uint32_t PipeTake(void* pipe, std::uint8_t* buffer, std::uint32_t capacity, std::uint16_t&);
std::uint16_t PipePut(void* pipe, const std::uint8_t* bytes, std::uint32_t count);

}  // namespace fuzz
