// Every reader agrees: the archives kalvoarc c writes, with each method at
// each header level, extracted by the independent readers (lhasa, jlha,
// bsdtar, 7z, unar) as black boxes, byte for byte, with the directories,
// the empty directory, the executable bit, the times and the links where
// the reader restores them. A reader that is not installed, or does not
// take a method, is skipped for it and named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kalvoarc/kalvoarc_run.h"
#include "support/host_files.h"
#include "support/test_data.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

using kalvoarc_test::Installed;
using kalvoarc_test::KalvoarcRun;
using kalvoarc_test::Result;
using test_support::ReadHostFile;
using test_support::WriteHostFile;

constexpr std::time_t kFileTime = 1433664550;       // 2015-06-07 08:09:10 UTC, an even second
constexpr std::time_t kDirectoryTime = 1262347200;  // 2010-01-01 12:00:00 UTC

struct Reader {
  std::string name;
  std::string command;  // run in the output directory, "ARC" standing for the archive
  // bsdtar and 7z know no "-lh1-"; jlha's "-lh1-" starts from a window of
  // zeros, not the spaces every other reader presets (LZH-FORMATS 8), and
  // the "-lh1-" encoder's matches reach into those spaces.
  bool takes_lh1;
  bool restores_modes;
  bool restores_times;
  bool makes_links;
  bool utf8_names;  // takes the UTF-8 names of levels 1 and 2 as UTF-8
};

const std::vector<Reader>& Readers() {
  static const std::vector<Reader> kReaders = {
      {"lhasa", "lhasa xq ARC", true, true, true, true, true},
      {"jlha", "jlha xq ARC", false, false, false, false, false},
      {"bsdtar", "bsdtar xf ARC", false, true, true, true, true},
      {"7z", "7z x -y ARC", false, false, true, false, true},
      // unar guesses a name's encoding unless told.
      {"unar", "unar -q -f -e UTF-8 ARC", true, true, true, false, true},
  };
  return kReaders;
}

std::string Text(std::size_t size) { return test_support::WordText(size, 3); }
std::string Noise(std::size_t size) { return test_support::RandomBytes(size, 4); }

void SetTime(const fs::path& path, std::time_t when) {
  ASSERT_TRUE(test_support::SetFileTimes(path, when, when)) << path;
}

// What a reader made: each entry's kind and bytes (or target), by path.
struct Entry {
  char kind;  // 'f' file, 'd' directory, 'l' link
  std::string content;
  unsigned mode = 0;
  std::time_t mtime = 0;
};
std::map<std::string, Entry> Tree(const fs::path& root) {
  std::map<std::string, Entry> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const test_support::HostStatus info = test_support::StatusOf(it->path(), false);
    Entry entry{'f', {}, info.mode & 07777, static_cast<std::time_t>(info.modified)};
    if (info.is_link) {
      entry.kind = 'l';
      entry.content = fs::read_symlink(it->path()).string();
    } else if (info.is_directory) {
      entry.kind = 'd';
    } else {
      entry.content = ReadHostFile(it->path());
    }
    tree[it->path().lexically_relative(root).generic_string()] = entry;
  }
  return tree;
}

class ReadersTest : public KalvoarcRun {
 protected:
  // The command that writes `archive`: the whole tree, but at level 0,
  // whose names are code page 437, the directory named in Japanese.
  std::vector<std::string> Create(const std::string& method, int level,
                                  const std::string& archive) const {
    std::vector<std::string> args = {
        "c", "-q", "-m", method, "--header-level=" + std::to_string(level), archive};
    if (level > 0) {
      args.push_back("tree");
      return args;
    }
    for (const char* input :
         {"tree/README.TXT", "tree/run.sh", "tree/bin", "tree/EMPTY.TXT", "tree/readme"}) {
      if (fs::exists(fs::symlink_status(Work(input)))) args.push_back(input);
    }
    return args;
  }
  void MakeTree() {
    WriteHostFile(Work("tree/README.TXT"), Text(40000));
    WriteHostFile(Work("tree/run.sh"), "#!/bin/sh\necho Kalvor\n");
    fs::permissions(Work("tree/run.sh"), fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
    WriteHostFile(Work("tree/bin/NOISE.BIN"), Noise(9000));
    WriteHostFile(Work("tree/bin/deep/TABLE.DAT"), Text(200000) + Noise(3000) + Text(70000));
    WriteHostFile(Work("tree/EMPTY.TXT"), "");
    WriteHostFile(Work("tree/Grüße/名前.txt"), Text(3000));
    fs::create_directories(Work("tree/empty"));
    for (const char* file : {"README.TXT", "run.sh", "bin/NOISE.BIN", "bin/deep/TABLE.DAT",
                             "EMPTY.TXT", "Grüße/名前.txt"}) {
      SetTime(Work("tree") / file, kFileTime);
    }
  }
  void AddLink() { fs::create_symlink("README.TXT", Work("tree/readme")); }
  void SetDirectoryTimes() {
    for (const char* directory : {"tree/empty", "tree/bin/deep", "tree/bin", "tree"}) {
      SetTime(Work(directory), kDirectoryTime);
    }
  }
};

TEST_F(ReadersTest, EveryReaderExtractsEveryMethodAtEveryLevel) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  MakeTree();
  AddLink();
  SetDirectoryTimes();
  const std::map<std::string, Entry> original = Tree(Work("tree"));
  std::set<std::string> skipped;
  for (const std::string method : {"lh0", "lh1", "lh5", "lh6", "lh7"}) {
    for (const int level : {0, 1, 2}) {
      const std::string archive = method + "-" + std::to_string(level) + ".lzh";
      SCOPED_TRACE(archive);
      const Result made = Run(Create(method, level, archive));
      ASSERT_EQ(made.code, 0) << made.err;
      for (const Reader& reader : Readers()) {
        if (!Installed(reader.name)) {
          skipped.insert(reader.name);
          continue;
        }
        if (method == "lh1" && !reader.takes_lh1) continue;
        SCOPED_TRACE(reader.name);
        const std::string out = "by-" + reader.name + "-" + archive;
        std::string command = reader.command;
        command.replace(command.find("ARC"), 3, "../" + archive);
        const Result r = Shell("mkdir " + out + " && cd " + out + " && " + command + " >/dev/null");
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const std::map<std::string, Entry> got = Tree(Work(out + "/tree"));
        for (const auto& [path, want] : original) {
          SCOPED_TRACE(path);
          const bool directory = want.kind == 'd';
          // Level 0 stores files alone: an empty directory is not kept; and
          // a name with no code page 437 form is refused there.
          if (level == 0 && path == "empty") continue;
          const bool ascii = std::all_of(path.begin(), path.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
          });
          if (!ascii && (level == 0 || !reader.utf8_names)) continue;
          if (want.kind == 'l') {
            // Level 0 stores the file the link names; levels 1 and 2 the link.
            if (level == 0) {
              ASSERT_EQ(got.count(path), 1u);
              EXPECT_TRUE(got.at(path).content == original.at("README.TXT").content)
                  << "the bytes differ";
            } else if (reader.makes_links) {
              ASSERT_EQ(got.count(path), 1u);
              EXPECT_EQ(got.at(path).kind, 'l');
              EXPECT_EQ(got.at(path).content, "README.TXT");
            }
            continue;
          }
          ASSERT_EQ(got.count(path), 1u) << "missing";
          const Entry& entry = got.at(path);
          EXPECT_EQ(entry.kind, want.kind);
          if (!directory) {
            EXPECT_TRUE(entry.content == want.content) << "the bytes differ";
          }
          if (level > 0 && reader.restores_modes && !directory) {
            EXPECT_EQ(entry.mode & 0111, want.mode & 0111) << "the executable bit";
          }
          if (reader.restores_times && !directory) {
            // Level 0 stores local time in two-second steps: the stamp is even.
            EXPECT_EQ(entry.mtime, want.mtime);
          }
        }
      }
    }
  }
  if (!skipped.empty()) {
    std::string names;
    for (const std::string& name : skipped) names += " " + name;
    GTEST_SKIP() << "not installed, so not asked:" << names;
  }
}

// kalvoarc reads back what it wrote at every level: the same members, and
// with x the modes, times and links that levels 1 and 2 store.
TEST_F(ReadersTest, KalvoarcReadsBackEveryLevel) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  MakeTree();
  AddLink();
  SetDirectoryTimes();
  const std::map<std::string, Entry> original = Tree(Work("tree"));
  for (const int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    const std::string archive = "own-" + std::to_string(level) + ".lzh";
    ASSERT_EQ(Run(Create("lh7", level, archive)).code, 0);
    EXPECT_EQ(Run({"t", "-q", archive}).code, 0);
    const std::string out = "own-" + std::to_string(level);
    const Result r = Run({"x", "-q", "-d", out, archive});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::map<std::string, Entry> got = Tree(Work(out + "/tree"));
    for (const auto& [path, want] : original) {
      SCOPED_TRACE(path);
      if (level == 0 && (path == "empty" || path.starts_with("Gr"))) continue;
      ASSERT_EQ(got.count(path), 1u);
      if (want.kind == 'l') {
        // A link at levels 1 and 2; at level 0 the file it names.
        EXPECT_EQ(got.at(path).kind, level > 0 ? 'l' : 'f');
        EXPECT_TRUE(got.at(path).content ==
                    (level > 0 ? want.content : original.at("README.TXT").content));
      } else if (want.kind == 'f') {
        EXPECT_TRUE(got.at(path).content == want.content) << "the bytes differ";
        EXPECT_EQ(got.at(path).mtime, want.mtime);
        if (level > 0) {
          EXPECT_EQ(got.at(path).mode, want.mode);
        }
      } else if (level > 0) {
        EXPECT_EQ(got.at(path).mtime, want.mtime) << "a directory's time";
      }
    }
  }
}

}  // namespace
