/*
 * Gives the fuzz targets a drive on the host disk, a check that ends the process, and an in-memory
 * source and sink. The drive is set up once per process. For each input, Prepare rewrites the
 * archive and empties the rest, PlantInDestination may then add links, and after the engine has
 * run the Require... methods compare the disk with what was prepared. They rely on the archive
 * bytes that Prepare keeps, so they hold only for the latest input.
 */
#include "fuzz_support.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/files.h"
#include "platform/memory.h"
#include "support/test_host.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of the drive's path. The exit handler is registered inside the drive's constructor, so it
// runs after the drive and its own strings are destroyed.
std::string container_to_remove;

constexpr std::string_view kOutsideBytes = "outside the drive: never written";

void RemoveContainer() {
  std::error_code ignored;
  fs::remove_all(container_to_remove, ignored);
}

}  // namespace

// `what` needs no terminating zero, since its length goes to the format. abort() skips exit
// handlers, so after a broken invariant the scratch directory stays on disk.
void Require(bool condition, std::string_view what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

ScratchDrive& ScratchDrive::Get() {
  static ScratchDrive drive;
  return drive;
}

ScratchDrive::ScratchDrive() {
  container_ = test_support::MakeFreshDirectory("kalvoset-fuzz-");
  Require(!container_.empty(), "cannot make a scratch directory");
  root_ = container_ + "/drive";
  fs::create_directory(root_);
  container_to_remove = container_;
  std::atexit(RemoveContainer);
  // The engine's policy: a failed allocation yields null.
  platform::UseNullOnAllocationFailure();
  platform::MapDrive(kLetter, root_);
  // Made once: a change to it stops the run, so it never needs making again.
  const std::string outside = container_ + "/outside";
  fs::create_directories(outside + "/dir");
  std::ofstream(outside + "/target.txt", std::ios::binary) << kOutsideBytes;
}

// The archive is rewritten in place and the outside made only once: the
// file operations are most of a short input's time. DEST is made anew (a new
// directory, as a user's would be).
void ScratchDrive::Prepare(const std::uint8_t* bytes, std::size_t size) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(root_)) {
    // is_regular_file follows links, so the symlink test is needed too: writing through a link of
    // this name would change its target.
    const bool kept = entry.path().filename() == "ARCHIVE.LZH" && !entry.is_symlink(ignored) &&
                      entry.is_regular_file(ignored);
    // remove_all deletes a planted symlink itself, not what it points at, so "outside" survives.
    if (!kept) fs::remove_all(entry.path(), ignored);
  }
  fs::create_directory(root_ + "/DEST");
  archive_bytes_.assign(reinterpret_cast<const char*>(bytes), size);
  {
    std::ofstream out(root_ + "/ARCHIVE.LZH", std::ios::binary | std::ios::trunc);
    out.write(archive_bytes_.data(), static_cast<std::streamsize>(archive_bytes_.size()));
  }
  platform::TakeIoResult();  // no earlier input's pending error may leak in
}

// Call after Prepare, which makes DEST and the archive linked here. Errors are ignored, so where
// links cannot be made the run goes on with fewer plants.
void ScratchDrive::PlantInDestination() const {
  const std::string dest = root_ + "/DEST/";
  const std::string outside = container_ + "/outside/";
  std::error_code ignored;
  fs::create_symlink(outside + "target.txt", dest + "A.TXT", ignored);
  fs::create_symlink(outside + "target.txt", dest + "readme.txt", ignored);
  // A file created through this dangling link appears as missing.txt and raises the count of
  // outside entries from 2 to 3.
  fs::create_symlink(outside + "missing.txt", dest + "B.TXT", ignored);
  fs::create_directory_symlink(outside + "dir", dest + "DOCS", ignored);
  fs::create_directory_symlink(outside + "dir", dest + "sub", ignored);
  // Shares its contents with the archive, so a write in place through this name shows up as a
  // changed archive.
  fs::create_hard_link(root_ + "/ARCHIVE.LZH", dest + "SELF.LZH", ignored);
  fs::create_hard_link(outside + "target.txt", dest + "C.TXT", ignored);
  fs::create_directory(dest + "DIR", ignored);
}

void ScratchDrive::RequireOutsideUntouched() const {
  for (const auto& entry : fs::directory_iterator(container_)) {
    const std::string name = entry.path().filename().string();
    Require(name == "drive" || name == "outside", "something was written beside the drive");
  }
  const std::string outside = container_ + "/outside";
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(outside)) {
    static_cast<void>(entry);
    ++entries;
  }
  // The two are target.txt and dir.
  Require(entries == 2, "something was made or removed outside");
  Require(ReadWhole(outside + "/target.txt") == kOutsideBytes, "a file outside was changed");
  Require(fs::is_directory(outside + "/dir") && fs::is_empty(outside + "/dir"),
          "something was written into a directory outside");
  Require(ReadWhole(root_ + "/ARCHIVE.LZH") == archive_bytes_, "the archive was changed");
}

void ScratchDrive::RequireNothingOutsideDestination() const {
  RequireOutsideUntouched();
  for (const auto& entry : fs::directory_iterator(root_)) {
    const std::string name = entry.path().filename().string();
    Require(name == "ARCHIVE.LZH" || name == "DEST",
            "something was written outside the destination");
  }
  Require(fs::is_directory(root_ + "/DEST"), "the destination directory is gone");
}

std::uint32_t PipeTake(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                       std::uint16_t&) {
  auto& pipe = *static_cast<Pipe*>(context);
  // With 10 bytes left, read_size 4 and capacity 8, successive reads give 4, 4, 2 and then 0,
  // which marks the end.
  const auto count =
      static_cast<std::uint32_t>(std::min<std::size_t>({pipe.left, pipe.read_size, capacity}));
  std::copy_n(pipe.next, count, buffer);  // `next` may be null when empty
  pipe.next += count;
  pipe.left -= count;
  return count;
}

std::uint16_t PipePut(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  auto& pipe = *static_cast<Pipe*>(context);
  pipe.written.insert(pipe.written.end(), bytes, bytes + count);
  return 0;
}

}  // namespace fuzz
