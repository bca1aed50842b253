#pragma once
// kalvoarc c, a, u and d: writing archives from host files, as LHA users
// know the commands. c writes a new archive; a adds files to an archive
// (made when missing), replacing the members stored under the same paths;
// u does the same for the files that are not members or are newer than
// their members; d deletes the members that patterns select. The members
// a, u and d keep are copied packed, byte for byte.

#include <string>
#include <vector>

#include "kalvoarc/commands.h"
#include "kalvoarc/stored_names.h"
#include "lzh/archive_writer.h"

namespace kalvoarc {

enum class AddCommand { kCreate, kAdd, kUpdate };

struct AddOptions {
  AddCommand command = AddCommand::kCreate;
  std::string archive;  // host path of the archive; "-" standard output (c only)
  lzh::PackMethod method = lzh::PackMethod::kAuto;
  int header_level = -1;    // 0, 1 or 2; -1: the method's default
  bool force = false;       // c: replace an existing archive
  bool junk_paths = false;  // store bare names
  // Levels 1 and 2: the names' encoding (--names; UTF-8 for auto), and
  // the option as given, which reads the old members' names for a and u.
  util::NameEncoding names = util::NameEncoding::kUtf8;
  std::string names_option = "auto";
  // a and u with auto: `names` is the encoding the old names are read in.
  bool names_of_archive = false;
  bool quiet = false;               // no line per member, no progress
  std::vector<std::string> inputs;  // host files and directories
};

// The header level a method is written at unless --header-level says
// otherwise: 0 for the installer's methods ("-lh0-", "-lh1-"), 2 for the
// static-Huffman ones, whose readers are LHA's.
int DefaultHeaderLevel(lzh::PackMethod method);

// Answers 0 when the archive was written (or, for u, was up to date), 1
// when it was not (the archive is then as it was, and nothing is left
// behind), 2 when the archive cannot be opened.
int Add(const AddOptions& options);

// d: answers as x does; the archive is rewritten only when every pattern
// selected a member.
int Delete(const Options& options);

}  // namespace kalvoarc
