/*
 * Splits a member's unpacked bytes into forks while they stream through, without holding more than
 * the 128 header bytes. Open picks the starting phase, Write moves through the phases as position_
 * reaches each boundary, and Close settles what is left and ends both outputs. TakeHeader makes
 * the one decision on the way: either the stream goes to the inner sink unchanged, or header_ sets
 * the boundaries from then on. An error from either output stops Write at once and is returned to
 * the caller.
 */
#include "kalvoarc/mac_fork_sink.h"

#include <algorithm>

#include "kalvoarc/host_paths.h"
#include "kalvoarc/output_text.h"

namespace kalvoarc {

bool MacForkSink::MayHoldMacBinary(const lzh::ArchiveEntry& entry) {
  // Level 0 has no OS id: there the stream is kept as it is.
  return entry.Details.os_id == 'm' && entry.Details.level >= 1 &&
         lzh::OriginalSizeOf(entry) >= util::MacBinaryHeader::kSize;
}

// The name starts after the last "\" or ":", so "C:\OUT\NAME" gives "C:\OUT\._NAME", "C:NAME"
// gives "C:._NAME" and a bare "NAME" gives "._NAME".
std::string MacForkSink::AppleDoublePath(std::string_view output_name) {
  const std::size_t cut = output_name.find_last_of("\\:");
  const std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
  std::string path(output_name.substr(0, start));
  path += "._";
  path += output_name.substr(start);
  return path;
}

std::uint16_t MacForkSink::Open(lzh::LzhArchive& arc, const lzh::ArchiveEntry& entry,
                                std::string_view output_name) {
  // State from a previous member is cleared first, since one sink can be opened again for the
  // next.
  arc_ = &arc;
  header_.reset();
  header_held_ = 0;
  position_ = 0;
  fork_open_ = false;
  fork_path_.clear();
  phase_ = MayHoldMacBinary(entry) ? Phase::kHeader : Phase::kPassOn;
  stream_size_ = lzh::OriginalSizeOf(entry);
  // An empty fork_path_ is how TakeHeader later knows that no fork file is wanted.
  if (phase_ == Phase::kHeader && resource_forks_) fork_path_ = AppleDoublePath(output_name);
  return inner_.Open(arc, entry, output_name);
}

std::uint16_t MacForkSink::Write(const std::uint8_t* bytes, std::uint16_t count) {
  if (phase_ == Phase::kPassOn) return inner_.Write(bytes, count);
  std::uint32_t left = count;
  while (left > 0) {
    std::uint32_t take = left;
    std::uint16_t status = lzh::kOk;
    switch (phase_) {
      case Phase::kPassOn:
        return inner_.Write(bytes, static_cast<std::uint16_t>(left));
      case Phase::kHeader:
        // The header may arrive over several calls, so it is gathered until 128 bytes are held.
        take =
            std::min(left, static_cast<std::uint32_t>(util::MacBinaryHeader::kSize - header_held_));
        std::copy_n(bytes, take, header_bytes_.begin() + header_held_);
        header_held_ += take;
        break;
      case Phase::kData:
        // The data fork ends at 128 plus its length: with 300 data bytes this phase stops at
        // position 428, even in the middle of a block.
        take = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            left, util::MacBinaryHeader::kSize + header_->data_length - position_));
        status = inner_.Write(bytes, static_cast<std::uint16_t>(take));
        break;
      case Phase::kBeforeResource:
        take = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(left, header_->ResourceOffset() - position_));
        break;
      case Phase::kResource:
        take = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            left, header_->ResourceOffset() + header_->resource_length - position_));
        status = WriteFork(bytes, take);
        break;
      // Bytes after the resource fork, or after the data fork when no fork file is open, are
      // counted but go nowhere.
      case Phase::kAfter:
        break;
    }
    if (status != lzh::kOk) return status;
    bytes += take;
    left -= take;
    position_ += take;
    // This runs after the counters have moved, so `bytes` and `left` already describe what follows
    // the header.
    if (phase_ == Phase::kHeader && header_held_ == util::MacBinaryHeader::kSize) {
      status = TakeHeader();
      if (status != lzh::kOk) return status;
      // Not MacBinary: what is left of this block goes on as it is.
      if (phase_ == Phase::kPassOn)
        return left == 0 ? lzh::kOk : inner_.Write(bytes, static_cast<std::uint16_t>(left));
    }
    // These three checks run in this order so that one pass can cross several empty stretches.
    // Without that, a phase with no bytes left would take 0 and the loop would not end.
    if (phase_ == Phase::kData && position_ == util::MacBinaryHeader::kSize + header_->data_length)
      phase_ = Phase::kBeforeResource;
    if (phase_ == Phase::kBeforeResource && position_ == header_->ResourceOffset())
      phase_ = fork_open_ && header_->resource_length != 0 ? Phase::kResource : Phase::kAfter;
    if (phase_ == Phase::kResource &&
        position_ == header_->ResourceOffset() + header_->resource_length)
      phase_ = Phase::kAfter;
  }
  return lzh::kOk;
}

// The first 128 bytes are all there: a valid header starts the data fork,
// else they are the member's first bytes.
std::uint16_t MacForkSink::TakeHeader() {
  header_ = util::ParseMacBinary(header_bytes_, stream_size_);
  // The held bytes go out before Write passes on the rest of the block, which keeps the stream in
  // order.
  if (!header_) {
    phase_ = Phase::kPassOn;
    return inner_.Write(header_bytes_.data(), static_cast<std::uint16_t>(header_bytes_.size()));
  }
  phase_ = header_->data_length == 0 ? Phase::kBeforeResource : Phase::kData;
  if (fork_path_.empty() || header_->resource_length == 0) return lzh::kOk;
  // A fork file that is already there costs only the resource fork: fork_open_ stays false, Write
  // skips those bytes, and the data fork is still extracted.
  if (!force_ && DosPathExists(fork_path_)) {
    PrintError(fork_path_.substr(fork_path_.find(':') + 2),
               "exists: the resource fork is not written (use -f)");
    return lzh::kOk;
  }
  arc_->CreateOutputFile(fork_file_, fork_path_);
  const std::uint16_t created = arc_->GetAndClearStatus();
  if (created != lzh::kOk) return lzh::kCannotCreate;
  // Set only once the file exists, so Close does not delete one that was never created. It is set
  // before the header is written, so a failed write still gets cleaned up.
  fork_open_ = true;
  const std::array<std::uint8_t, util::kAppleDoubleHeaderSize> head =
      util::AppleDoubleHeader(*header_);
  return WriteFork(head.data(), static_cast<std::uint32_t>(head.size()));
}

std::uint16_t MacForkSink::WriteFork(const std::uint8_t* bytes, std::uint32_t count) {
  platform::WriteExact(fork_file_, bytes, count);
  return platform::TakeIoResult();
}

// Both results are taken and discarded, because the error that led here is the one to report.
void MacForkSink::DropForkFile() {
  platform::Close(fork_file_);
  platform::TakeIoResult();
  platform::Delete(fork_file_);
  platform::TakeIoResult();
}

std::uint16_t MacForkSink::Close(const lzh::ArchiveEntry& entry, std::uint16_t status) {
  // A stream shorter than its header: its bytes are the member's.
  if (phase_ == Phase::kHeader && header_held_ > 0 && status == lzh::kOk) {
    // A failure here replaces the status, so the inner sink's Close learns of it.
    status = inner_.Write(header_bytes_.data(), static_cast<std::uint16_t>(header_held_));
  }
  if (fork_open_) {
    if (status == lzh::kOk) {
      platform::Close(fork_file_);
      // A close that fails counts as a failed write, and the incomplete fork file is then removed
      // below.
      status = platform::TakeIoResult();
    }
    if (status != lzh::kOk) DropForkFile();
    fork_open_ = false;
  }
  phase_ = Phase::kPassOn;
  return inner_.Close(entry, status);
}

}  // namespace kalvoarc
