// The case rule of each directory: which file systems fold case, what a
// Linux directory here answers, and how the index of folded names steps
// aside for a directory whose host finds names in any case by itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/host_path.h"
#include "platform/posix_host_path.h"
#include "support/fault_host.h"
#include "support/temp_drive.h"

namespace platform {
namespace {

using test_support::FaultHost;
using test_support::HostCall;
using test_support::TempDrive;

TEST(CaseRuleTest, FileSystemsThatFoldCaseAndDirectoriesThatDo) {
  struct Case {
    const char* what;
    std::int64_t type;  // statfs's f_type
    bool casefold_attribute;
    bool folds;
  };
  const Case cases[] = {
      {"ext4", 0xEF53, false, false},
      {"ext4, casefold directory", 0xEF53, true, true},
      {"f2fs, casefold directory", 0xF2F52010, true, true},
      {"tmpfs", 0x01021994, false, false},
      {"btrfs", 0x9123683E, false, false},
      {"vfat and msdos", 0x4d44, false, true},
      {"exFAT", 0x2011BAB0, false, true},
      // Folds only when mounted with "nocase", which statfs does not tell.
      {"ntfs3", 0x7366746e, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(posix::LinuxDirectoryFoldsCase(c.type, c.casefold_attribute), c.folds) << c.what;
  }
}

TEST(CaseRuleTest, ADirectoryHereIsCaseSensitiveAndAMissingOneTheHostsUsualRule) {
  const TempDrive drive('T');
  EXPECT_FALSE(HostDirectoryFoldsCase(drive.Root().c_str()));
  EXPECT_FALSE(HostDirectoryFoldsCase(drive.Host("NOT-THERE").c_str()));
  EXPECT_EQ(HostDirectoryFoldsCase(drive.Host("NOT-THERE").c_str()),
            !kHostPathStyle.case_sensitive);
}

// The drive's own directory says it folds case; the real one below does not,
// so what the services ask of the host shows through.
class FoldingDrive final : public FaultHost {
 public:
  explicit FoldingDrive(std::string folding) : folding_(std::move(folding)) {}
  bool FoldsCase(const char* path) override {
    ++asked;
    return path == folding_;
  }
  int asked = 0;

 private:
  std::string folding_;
};

std::uint16_t Create(const TempDrive& drive, const std::string& name) {
  File file;
  Bind(file, drive.Dos(name));
  CreateOrEmpty(file);
  if (const std::uint16_t code = TakeIoResult(); code != 0) return code;
  Close(file);
  return TakeIoResult();
}

TEST(CaseRuleTest, AFoldingDirectoryIsNeverListedAndItsRuleAskedOnce) {
  const TempDrive drive('T');
  drive.WriteFile("README.TXT", "old");
  FoldingDrive host(drive.Root());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Create(drive, "new" + std::to_string(i) + ".txt"), 0);
  // The host is trusted to find "readme.txt" as README.TXT; this one does
  // not, so the name reaches it as given.
  EXPECT_EQ(Create(drive, "readme.txt"), 0);
  EXPECT_TRUE(drive.Exists("readme.txt"));
  EXPECT_EQ(drive.ReadFile("README.TXT"), "old");
  EXPECT_EQ(host.Calls(HostCall::kListDirectory), 0u);
  EXPECT_EQ(host.asked, 1);
}

TEST(CaseRuleTest, ASensitiveDirectoryIsListedOnceAndFindsNamesInAnyCase) {
  const TempDrive drive('T');
  drive.WriteFile("README.TXT", "old");
  FoldingDrive host("");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Create(drive, "new" + std::to_string(i) + ".txt"), 0);
  EXPECT_EQ(Create(drive, "readme.txt"), 0);
  EXPECT_FALSE(drive.Exists("readme.txt"));
  EXPECT_EQ(drive.ReadFile("README.TXT"), "");
  EXPECT_EQ(host.Calls(HostCall::kListDirectory), 1u);
  EXPECT_EQ(host.asked, 1);
}

}  // namespace
}  // namespace platform
