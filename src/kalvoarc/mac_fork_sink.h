#pragma once
// Mac members (OS id "m", levels 1 to 3) hold a MacBinary stream. When its
// header is valid, x and p give the data fork alone, as lhasa does; with
// --mac-forks x also writes the resource fork, with the Finder
// information, as the AppleDouble file "._NAME" beside the data. The engine
// still checks the CRC of the whole stream; a stream without a valid header
// is passed on as it is.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lzh/archive.h"
#include "platform/files.h"
#include "util/mac_binary.h"

namespace kalvoarc {

class MacForkSink final : public lzh::MemberSink {
 public:
  // `inner` gets the member's bytes (the data fork of a Mac member);
  // `resource_forks`: x --mac-forks; `force`: an existing "._NAME" may be
  // replaced.
  MacForkSink(lzh::MemberSink& inner, bool resource_forks, bool force)
      : inner_(inner), resource_forks_(resource_forks), force_(force) {}

  std::uint16_t Open(lzh::LzhArchive& arc, const lzh::ArchiveEntry& entry,
                     std::string_view output_name) override;
  std::uint16_t Write(const std::uint8_t* bytes, std::uint16_t count) override;
  std::uint16_t Close(const lzh::ArchiveEntry& entry, std::uint16_t status) override;

  // Whether a member's stream is read as MacBinary at all.
  static bool MayHoldMacBinary(const lzh::ArchiveEntry& entry);
  // "dir\._NAME" for "dir\NAME".
  static std::string AppleDoublePath(std::string_view output_name);

 private:
  enum class Phase { kPassOn, kHeader, kData, kBeforeResource, kResource, kAfter };

  std::uint16_t TakeHeader();
  std::uint16_t WriteFork(const std::uint8_t* bytes, std::uint32_t count);
  void DropForkFile();

  lzh::MemberSink& inner_;
  bool resource_forks_;
  bool force_;
  Phase phase_ = Phase::kPassOn;
  std::array<std::uint8_t, util::MacBinaryHeader::kSize> header_bytes_{};
  std::size_t header_held_ = 0;
  std::uint64_t stream_size_ = 0;
  std::uint64_t position_ = 0;  // in the stream
  std::optional<util::MacBinaryHeader> header_;
  lzh::LzhArchive* arc_ = nullptr;
  std::string fork_path_;
  platform::File fork_file_;
  bool fork_open_ = false;
};

}  // namespace kalvoarc
