// The file-specification filter: which members an extraction collects.
#include "lzh/filespec.h"

#include <algorithm>
#include <new>
#include <tuple>

#include "util/text.h"

namespace lzh {
namespace {

constexpr std::size_t kNameWidth = 8;
constexpr std::size_t kExtWidth = 3;

// Member names and patterns compare in upper case with "\" as separator.
util::String79 NormalisedPath(std::string_view text) {
  util::String79 path = util::UpperString(util::String79(text));
  for (std::size_t i = 0; i < path.Length(); ++i) {
    if (path[i] == '/') path[i] = '\\';
  }
  return path;
}

// The extension as SplitPath gives it, without its dot.
std::string_view WithoutDot(const util::ShortString<4>& ext) {
  return ext.Empty() ? std::string_view() : ext.View().substr(1);
}

// A field of a user pattern: "*" stands for the rest of the field, written
// out as "?" to its width; what follows the "*" is not looked at.
template <std::size_t Width>
util::ShortString<Width> ExpandStar(std::string_view field) {
  util::ShortString<Width> result;
  for (const char c : field) {
    if (c == '*') {
      while (result.Length() < Width) result.Append('?');
      break;
    }
    result.Append(c);
  }
  return result;
}

bool FieldMatches(std::string_view pattern, std::string_view padded_candidate) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A pattern position beyond the candidate meets character 0.
    const char candidate = i < padded_candidate.size() ? padded_candidate[i] : '\0';
    if (pattern[i] != '?' && pattern[i] != candidate) return false;
  }
  return true;
}

auto SortKey(const FileSpec& spec) { return std::tie(*spec.Dir, spec.Name, spec.Ext); }

void SwapContents(FileSpec& a, FileSpec& b) {
  std::swap(a.Dir, b.Dir);
  std::swap(a.Name, b.Name);
  std::swap(a.Ext, b.Ext);
}

}  // namespace

void SplitPath(std::string_view path, util::ShortString<67>& dir, util::ShortString<8>& name,
               util::ShortString<4>& ext) {
  const std::size_t last_separator = path.find_last_of("\\:");
  const std::size_t name_start = last_separator == std::string_view::npos ? 0 : last_separator + 1;
  dir = path.substr(0, name_start);
  const std::string_view rest = path.substr(name_start);
  const std::size_t dot = std::min(rest.find('.'), rest.size());
  name = rest.substr(0, dot);
  ext = rest.substr(dot);
}

bool FileSpec::MatchesSplit(std::string_view dir, std::string_view name,
                            std::string_view ext) const {
  if (name.size() > Name.Length()) return false;
  if (ext.size() > Ext.Length()) return false;
  if (!Dir->Empty() && Dir->View() != dir) return false;
  const util::String255 padded_name = util::PadWithChar(name, '\0', kNameWidth);
  util::String255 padded_ext = util::PadWithChar(ext, '\0', kExtWidth);
  padded_ext.Truncate(kExtWidth);
  return FieldMatches(Name, padded_name) && FieldMatches(Ext, padded_ext);
}

FileSpecList* FileSpecList::Init() {
  void* block = platform::Allocate(sizeof(FileSpecList));
  if (block == nullptr) return nullptr;
  return ::new (block) FileSpecList();
}

FileSpecList::~FileSpecList() {
  FileSpec* spec = Head;
  while (spec != nullptr) {
    FileSpec* const next = spec->Next;
    // The Dir texts belong to the list; Sort only moves them between
    // elements, so each element still holds exactly one.
    platform::Delete(spec->Dir);
    platform::Delete(spec);
    spec = next;
  }
  Head = nullptr;
  Tail = nullptr;
}

bool FileSpecList::Add(std::string_view pattern) {
  const util::String79 path = NormalisedPath(pattern);
  util::ShortString<67> dir;
  util::ShortString<8> name;
  util::ShortString<4> ext;
  SplitPath(path, dir, name, ext);

  auto* const dir_text = platform::New<util::ShortString<67>>(dir);
  if (dir_text == nullptr) return false;
  auto* const spec = platform::New<FileSpec>();
  if (spec == nullptr) {
    platform::Delete(dir_text);
    return false;
  }
  spec->Dir = dir_text;
  spec->Name = ExpandStar<kNameWidth>(name);
  // A "*" name without a dot means any file, as on the command line of the
  // day; a plain name without a dot means that name with no extension.
  const bool any_extension = ext.Empty() && name.View().find('*') != std::string_view::npos;
  spec->Ext = ExpandStar<kExtWidth>(any_extension ? std::string_view("*") : WithoutDot(ext));

  if (Head == nullptr) {
    Head = spec;
  } else {
    Tail->Next = spec;
  }
  Tail = spec;
  return true;
}

bool FileSpecList::Matches(std::string_view member_name) const {
  if (Head == nullptr) return true;
  const util::String79 path = NormalisedPath(member_name);
  util::ShortString<67> dir;
  util::ShortString<8> name;
  util::ShortString<4> ext;
  SplitPath(path, dir, name, ext);
  const std::string_view bare_ext = WithoutDot(ext);
  for (const FileSpec* spec = Head; spec != nullptr; spec = spec->Next) {
    if (spec->MatchesSplit(dir, name, bare_ext)) return true;
  }
  return false;
}

void FileSpecList::Sort() {
  // A selection sort of contents: the links stay, only Dir, Name and Ext
  // move, and the first of equal smallest keys wins, so equal keys can come
  // out in another order.
  for (FileSpec* place = Head; place != nullptr; place = place->Next) {
    FileSpec* smallest = place;
    for (FileSpec* other = place->Next; other != nullptr; other = other->Next) {
      if (SortKey(*other) < SortKey(*smallest)) smallest = other;
    }
    SwapContents(*place, *smallest);
  }
}

}  // namespace lzh
