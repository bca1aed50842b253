#pragma once
// The file-specification filter: a list of directory, name and extension
// patterns that selects the members an extraction collects. An empty list
// selects every member. Patterns are upper case; "?" stands for one
// character, and a pattern's width is what a name may fill.

#include <string_view>

#include "lzh/archive/floor.h"
#include "platform/memory.h"
#include "util/short_string.h"

namespace lzh {

struct FileSpec {
  FileSpec* Next = nullptr;
  util::ShortString<67>* Dir = nullptr;  // owned by the list; never null in a list
  util::ShortString<8> Name;
  util::ShortString<4> Ext;

  bool MatchesSplit(std::string_view dir, std::string_view name, std::string_view ext) const;
};

// Splits an upper-cased path into directory (up to its last "\" or ":"),
// name (before the first dot) and extension (from that dot), cut to 67, 8
// and 4 characters.
void SplitPath(std::string_view path, util::ShortString<67>& dir, util::ShortString<8>& name,
               util::ShortString<4>& ext);

class FileSpecList {
 public:
  // Null when no memory can be obtained. Destroy with platform::Delete.
  static FileSpecList* Init();
  FileSpecList(const FileSpecList&) = delete;
  FileSpecList& operator=(const FileSpecList&) = delete;
  virtual ~FileSpecList();  // Done

  // Adds a user pattern such as DOCS\*.TXT or read??.*: upper-cased, "/"
  // taken as "\", and "*" written out as "?" to the field's width. A
  // pattern without a dot whose name has a "*" (such as "*") takes any
  // extension; a plain name without a dot (README) only none. False when
  // no memory can be obtained (the list is then unchanged).
  bool Add(std::string_view pattern);

  bool Matches(std::string_view member_name) const;
  virtual void Sort();

  FileSpec* Head = nullptr;
  FileSpec* Tail = nullptr;  // the list's second pointer: the end for Add

 protected:
  FileSpecList() = default;
};

}  // namespace lzh
