// Host names from anyone: the member name kalvoarc a would store for a host
// path, and the escaped form both programs print. A stored name is refused
// or one that every reader can take safely: 1 to 79 bytes, never rooted,
// never with a drive, never climbing out with "..", never an empty
// component, and no control byte. A shown name never holds a control byte
// (C0, DEL or C1) and is valid UTF-8, so it cannot steer a terminal.
// Input: the first byte's low bit is -j, the rest the host path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "kalvoarc/add.h"
#include "util/shown_name.h"

namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

void CheckStoredName(std::string_view host_path, bool junk_paths) {
  std::string why;
  const std::string stored = kalvoarc::StoredNameOf(host_path, junk_paths, why);
  fuzz::Require(stored.empty() != why.empty(),
                "a name is neither stored nor refused with a reason");
  if (stored.empty()) return;
  fuzz::Require(stored.size() <= 79, "a stored name passes 79 bytes");
  fuzz::Require(stored.find(':') == std::string::npos, "a stored name holds a drive");
  fuzz::Require(stored.front() != '\\' && stored.back() != '\\', "a stored name is rooted");
  fuzz::Require(stored.find("\\\\") == std::string::npos, "a stored name has an empty component");
  fuzz::Require(("\\" + stored + "\\").find("\\..\\") == std::string::npos,
                "a stored name climbs out with \"..\"");
  for (const char c : stored) {
    fuzz::Require(!IsControl(static_cast<unsigned char>(c)), "a stored name holds a control byte");
  }
  if (junk_paths) fuzz::Require(stored.find('\\') == std::string::npos, "-j kept a directory");
}

// Whether `text` is UTF-8 with no control character: the 2-byte forms of
// C1 (U+0080 to U+009F) included.
void CheckShownName(std::string_view name) {
  const std::string shown = util::ShownHostName(name);
  for (std::size_t i = 0; i < shown.size();) {
    const auto lead = static_cast<unsigned char>(shown[i]);
    fuzz::Require(!IsControl(lead), "a shown name holds a control byte");
    std::size_t length = 1;
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    } else {
      fuzz::Require(lead < 0x80, "a shown name holds a stray continuation byte");
    }
    fuzz::Require(i + length <= shown.size(), "a shown name ends inside a character");
    for (std::size_t k = 1; k < length; ++k) {
      fuzz::Require((static_cast<unsigned char>(shown[i + k]) & 0xC0) == 0x80,
                    "a shown name holds a broken character");
    }
    if (length == 2) {
      const unsigned code =
          (lead & 0x1Fu) << 6 | (static_cast<unsigned char>(shown[i + 1]) & 0x3Fu);
      fuzz::Require(code >= 0xA0, "a shown name holds a C1 control or an overlong form");
    }
    i += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool junk_paths = (data[0] & 1) != 0;
  const std::string_view path(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckStoredName(path, junk_paths);
  CheckShownName(path);
  return 0;
}
