// Stored names, component by component.
#include "kalvoarc/stored_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "lzh/archive_writer.h"
#include "platform/host_path.h"
#include "util/cp437.h"

namespace kalvoarc {
namespace {

constexpr std::size_t kLongestComponent = 255;  // Linux's NAME_MAX

bool HoldsControlBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// DOS and Windows open a device for these names, whatever their
// extension: a reader there would write into the device.
bool IsDosDeviceName(std::string_view component) {
  std::string base(component.substr(0, component.find('.')));
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end()) return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

// Why `part`, one component of a host path, cannot be stored by `rules`,
// or empty.
std::string ComponentProblem(std::string_view part, const NameRules& rules) {
  if (part == "..") {
    return "a \"..\" component cannot be stored (run kalvoarc from a directory above, or use -j)";
  }
  const bool dos_reader = rules.level < 2;
  if (part.find('\\') != std::string_view::npos ||
      (dos_reader && part.find(':') != std::string_view::npos)) {
    return dos_reader
               ? "a name with \"\\\" or \":\" cannot be stored (a DOS reader takes them as a "
                 "directory or a drive)"
               : "a name with \"\\\" cannot be stored (readers take it as a directory "
                 "separator)";
  }
  if (part.find('|') != std::string_view::npos) {
    return "a name with \"|\" cannot be stored (the format separates a link from its target "
           "with it)";
  }
  if (HoldsControlBytes(part)) return "the name holds a control character";
  if (!dos_reader) return {};
  if (part.find_first_of("*?\"<>") != std::string_view::npos) {
    return "a name with *, ?, \", < or > cannot be stored at header level " +
           std::to_string(rules.level) + " (DOS and Windows forbid them; level 2 keeps them)";
  }
  if (part.back() == '.' || part.back() == ' ') {
    return "a name ending in \".\" or a space cannot be stored at header level " +
           std::to_string(rules.level) + " (DOS and Windows drop it; level 2 keeps it)";
  }
  if (IsDosDeviceName(part)) {
    // Built by appending: GCC 12 raises a false -Wrestrict alarm at "\"" + std::string.
    std::string why = "\"";
    why += part;
    why += "\" is a DOS device name (a reader there writes into the device; level 2 keeps it)";
    return why;
  }
  return {};
}

// The UTF-8 of the first character of `part` whose code in `encoding`
// holds `byte`.
std::string CharacterHolding(std::string_view part, util::NameEncoding encoding,
                             std::uint8_t byte) {
  for (std::size_t at = 0; at < part.size();) {
    const std::optional<util::DecodedCharacter> character =
        util::DecodeCharacter(part, at, util::NameEncoding::kUtf8);
    if (!character) break;
    const std::optional<util::EncodedCharacter> code =
        util::EncodeCharacter(character->code, encoding);
    if (code &&
        std::find(code->bytes, code->bytes + code->length, byte) != code->bytes + code->length) {
      return std::string(part.substr(at, character->length));
    }
    at += character->length;
  }
  return {};
}

std::string EncodingName(util::NameEncoding encoding) {
  return std::string(util::NameEncodingName(encoding));
}

// Where the encoding came from, for a refusal.
std::string EncodingSource(const NameRules& rules) {
  return rules.encoding_of_archive
             ? ", the encoding of the archive's names (--names chooses another)"
             : " (--names)";
}

// `text` (a component, or a link's target) in the names' encoding, or
// empty with `why` set. 0xFF separates a directory record's components and
// a link target's: no character may be it.
std::string Encoded(std::string_view text, const NameRules& rules, std::string& why) {
  const util::NameEncoding encoding = rules.encoding;
  std::string out;
  if (const std::optional<util::Unencodable> problem = util::AppendEncoded(text, encoding, out)) {
    why = problem->code == 0
              ? "the name is not valid UTF-8"
              : "the name cannot be written in " + EncodingName(encoding) + EncodingSource(rules) +
                    ": " + util::UnencodableText(text, *problem, encoding);
    return {};
  }
  if (out.find('\xFF') != std::string::npos) {
    // Built by appending: GCC 12 raises a false -Wrestrict alarm at "\"" + std::string.
    why = CharacterHolding(text, encoding, 0xFF);
    why.insert(0, 1, '"');
    why.append("\" is byte 0xFF in ").append(EncodingName(encoding));
    why.append(", which separates directories in the headers");
    return {};
  }
  return out;
}

// The host path's stored components, each checked, joined by `separator`;
// at levels 1 and 2 each in the names' encoding.
std::string JoinedComponents(std::string_view host_path, const NameRules& rules, bool link,
                             std::string& why) {
  const std::vector<std::string> parts = platform::SplitHostPath(host_path);
  const char separator = rules.level == 0 ? '\\' : static_cast<char>(lzh::kRecordSeparator);
  std::string stored;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool kept = !rules.junk_paths || i + 1 == parts.size();
    if (part == "." || !kept) continue;
    why = ComponentProblem(part, rules);
    if (!why.empty()) return {};
    if (rules.level > 0 && part.size() > kLongestComponent) {
      why = "a name of more than 255 bytes cannot be made by the readers' hosts";
      return {};
    }
    const std::string written = rules.level == 0 ? part : Encoded(part, rules, why);
    if (!why.empty()) return {};
    // Shift-JIS has 0x7C as the second byte of some characters ("ポ").
    if (link && written.find('|') != std::string::npos) {
      why = CharacterHolding(part, rules.encoding, '|');
      why.insert(0, "a link's path cannot hold \"");
      why.append("\" in ").append(EncodingName(rules.encoding));
      why.append(": its byte 0x7C is the \"|\" at which readers cut a link's name from its target");
      return {};
    }
    if (!stored.empty()) stored += separator;
    stored += written;
  }
  return stored;
}

std::string Level0Form(const std::string& stored, std::string& why) {
  std::string cp437;
  if (!util::Utf8ToCp437(stored, cp437)) {
    why = "the name has no code page 437 form (header levels 1 and 2 store it in UTF-8)";
  } else if (HoldsControlBytes(cp437)) {
    why = "the name holds a character that code page 437 stores as a control byte";
  } else if (cp437.empty() || cp437.size() > lzh::kLongestLevel0Name) {
    why = "the stored name must be 1 to 79 bytes at header level 0";
  } else {
    return cp437;
  }
  return {};
}

std::string LeveledForm(const std::string& stored, std::string& why) {
  if (stored.empty()) {
    why = "the stored name is empty";
  } else if (stored.size() > lzh::kLongestLeveledPath) {
    why = "the stored path is longer than 4095 bytes";
  } else {
    return stored;
  }
  return {};
}

}  // namespace

std::string StoredPathOf(std::string_view host_path, const NameRules& rules, std::string& why,
                         bool link) {
  why.clear();
  const std::string stored = JoinedComponents(host_path, rules, link, why);
  if (!why.empty()) return {};
  if (rules.level == 0) return Level0Form(stored, why);
  // Code page 437 has glyphs for the control bytes: refused as at level 0.
  if (HoldsControlBytes(stored)) {
    why = "the name holds a character that code page 437 stores as a control byte";
    return {};
  }
  return LeveledForm(stored, why);
}

std::string StoredLinkTarget(std::string_view target, const NameRules& rules, std::string& why) {
  why.clear();
  if (target.find('|') != std::string_view::npos) {
    why = "a link target with \"|\" cannot be stored (the format separates the target with it)";
    return {};
  }
  if (HoldsControlBytes(target)) {
    why = "the link's target holds a control character";
    return {};
  }
  std::string stored = Encoded(target, rules, why);
  if (!why.empty()) {
    why = "the link's target cannot be stored: " + why;
    return {};
  }
  if (stored.empty() || stored.size() > lzh::kLongestLeveledPath) {
    why = "the link's target must be 1 to 4095 bytes";
    return {};
  }
  if (HoldsControlBytes(stored)) {
    why = "the link's target holds a character that code page 437 stores as a control byte";
    return {};
  }
  return stored;
}

std::string StoredNameOf(std::string_view host_path, bool junk_paths, std::string& why) {
  NameRules rules;
  rules.junk_paths = junk_paths;
  return StoredPathOf(host_path, rules, why);
}

std::string ShownStoredPath(std::string_view stored, const NameRules& rules) {
  if (rules.level == 0) return util::Cp437AsUtf8(stored);
  // The reader's own decoding, so that a and u compare like with like.
  return util::DecodeStoredPath(stored, {true, true}, rules.encoding, '\\');
}

}  // namespace kalvoarc
