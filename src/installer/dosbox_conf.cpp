/*
 * Finds which drive letters a DOSBox configuration mounts, and which of those mounts cannot be
 * installed into. The text is read whole, cut into trimmed lines, and the lines of the autoexec
 * section are applied in order to one table indexed by drive letter, so a later line sees what
 * earlier ones mounted or released. Each line is split into words, its options are separated from
 * the letter and path, and the outcome is stored with its line number. A refused mount stays in
 * the table with its reason instead of a path.
 */
#include "installer/dosbox_conf.h"

#include <vector>

#include "platform/read_host_file.h"

namespace installer {
namespace {

// A configuration file is a few kilobytes; anything far larger is not one.
constexpr std::size_t kLargestConf = 1 << 20;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Carriage return counts as a blank, so files with CRLF line ends parse like those with LF.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits a command line into words as DOSBox's command line does: blanks
// separate, double quotes group (and are dropped).
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      // A quote starts a word even if nothing follows inside it, so "" yields an empty word and
      // keeps its place among the arguments.
      in_word = true;
    } else if (IsBlank(c) && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  // The last word has no blank after it; an unclosed quote also ends here, with the rest of the
  // line as one word.
  if (in_word) words.push_back(word);
  return words;
}

// Accepts a letter with or without a colon, in either case: "C:" and "c" both give 2. Longer words
// and non-letters give nothing.
std::optional<std::size_t> DriveIndex(std::string_view word) {
  if (word.size() == 2 && word[1] == ':') word.remove_suffix(1);
  if (word.size() != 1) return std::nullopt;
  const char letter = Lower(word[0]);
  if (letter < 'a' || letter > 'z') return std::nullopt;
  return static_cast<std::size_t>(letter - 'a');
}

std::string ExpandedHome(const std::string& path, std::string_view home) {
  // Only the bare tilde forms expand: with home "/home/u", "~/dos" becomes "/home/u/dos", while
  // "~other/dos" stays as written.
  if (path == "~" || path.rfind("~/", 0) == 0) return std::string(home) + path.substr(1);
  return path;
}

// The options of mount that take a value.
bool TakesValue(std::string_view option) {
  // A value must be skipped together with its option, or ReadMount would take it for the drive
  // letter or the path.
  for (const char* name : {"-t", "-label", "-freesize", "-size", "-usecd"}) {
    if (SameWord(option, name)) return true;
  }
  return false;
}

// Why a mount of type `type` ("-t") cannot be installed into, or empty.
std::string RefusalOfType(std::string_view type) {
  if (type.empty() || SameWord(type, "dir") || SameWord(type, "floppy")) return {};
  if (SameWord(type, "cdrom")) return "a CD-ROM mount, which is read-only";
  if (SameWord(type, "iso")) return "an image mount, not a directory";
  if (SameWord(type, "overlay")) return "an overlay mount, whose files land elsewhere";
  return "a mount of type " + std::string(type) + ", not a directory";
}

struct MountLine {
  std::optional<std::size_t> letter;
  std::string path;
  std::string refusal;
  bool unmount = false;
};

// "mount [options] LETTER PATH [options]": DOSBox takes options anywhere.
MountLine ReadMount(const std::vector<std::string>& words) {
  MountLine mount;
  std::vector<std::string_view> plain;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word.size() > 1 && word.front() == '-') {
      if (SameWord(word, "-u")) mount.unmount = true;
      if (SameWord(word, "-ro")) mount.refusal = "a read-only mount";
      if (TakesValue(word) && i + 1 < words.size()) {
        ++i;
        // The index has moved on to the value, but word still views the option. A refusal already
        // set by "-ro" is kept, so a harmless type such as "dir" cannot clear it.
        if (SameWord(word, "-t") && mount.refusal.empty()) mount.refusal = RefusalOfType(words[i]);
      }
      continue;
    }
    plain.push_back(word);
  }
  // For "mount -t cdrom d /media/cd" the plain words are "d" and "/media/cd", giving letter 3 and
  // that path.
  if (!plain.empty()) mount.letter = DriveIndex(plain[0]);
  if (plain.size() > 1) mount.path = std::string(plain[1]);
  return mount;
}

// One autoexec line: the mounts it makes or releases in `drives`.
void ApplyLine(std::string_view line, unsigned number, std::string_view home,
               DosboxDrives& drives) {
  if (!line.empty() && line.front() == '@') line.remove_prefix(1);  // echo off for the line
  const std::vector<std::string> words = Words(line);
  if (words.empty()) return;
  const bool image = SameWord(words[0], "imgmount");
  if (!image && !SameWord(words[0], "mount")) return;
  MountLine mount = ReadMount(words);
  if (!mount.letter) return;
  // A reference into the table, so the reset and the assignment below change the caller's drives.
  std::optional<DosboxMount>& drive = drives[*mount.letter];
  if (mount.unmount) {
    drive.reset();
    return;
  }
  if (drive) return;  // DOSBox refuses to mount a letter twice
  // Replaces whatever the options led to, since an image is refused whatever its type.
  if (image) mount.refusal = "an image mount, not a directory";
  if (mount.path.empty() && mount.refusal.empty()) return;  // "mount c" only shows the drive
  // A refused mount still occupies its letter, so a later mount of the same letter is ignored
  // until "-u" releases it.
  drive = DosboxMount{mount.refusal.empty() ? ExpandedHome(mount.path, home) : std::string(),
                      mount.refusal, number};
}

std::string KindName(platform::EntryKind kind) {
  switch (kind) {
    case platform::EntryKind::kDirectory:
      return "a directory";
    case platform::EntryKind::kFifo:
      return "a FIFO";
    case platform::EntryKind::kSocket:
      return "a socket";
    case platform::EntryKind::kDevice:
      return "a device";
    case platform::EntryKind::kFile:
    case platform::EntryKind::kLink:
      break;
  }
  return "something else";
}

bool IsSectionHeader(std::string_view line) { return !line.empty() && line.front() == '['; }

}  // namespace

DosboxDrives ParseDosboxConf(std::string_view text, std::string_view home) {
  DosboxDrives drives;
  bool in_autoexec = false;
  unsigned number = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = Trimmed(text.substr(0, end));
    // Steps over the newline too; the bound matters for a last line without one, where end + 1
    // would lie past the text.
    text.remove_prefix(std::min(end + 1, text.size()));
    // Counted before any line is skipped, so the stored number is the line's place in the file,
    // from 1.
    ++number;
    if (IsSectionHeader(line)) {
      // Any other header ends the section, and a second autoexec section resumes it with the same
      // table.
      in_autoexec = SameWord(line, "[autoexec]");
      continue;
    }
    if (!in_autoexec || line.empty() || line.front() == '#') continue;
    ApplyLine(line, number, home, drives);
  }
  return drives;
}

// On failure, error is filled and drives keeps its earlier contents; on success drives is replaced
// as a whole, not merged.
bool ReadDosboxConf(const std::string& path, std::string_view home, DosboxDrives& drives,
                    std::string& error) {
  std::string text;
  platform::EntryKind found = platform::EntryKind::kFile;
  const int result = platform::ReadHostFile(path, text, kLargestConf, &found);
  if (result == platform::kNotARegularFile) {
    error = "cannot read " + path + ": not a regular file but " + KindName(found);
    return false;
  }
  if (result != 0) {
    error = "cannot read " + path + ": " + platform::HostErrorText(platform::HostErrorOf(result));
    return false;
  }
  drives = ParseDosboxConf(text, home);
  return true;
}

}  // namespace installer
