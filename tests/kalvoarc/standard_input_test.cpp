// Standard input as the archive: a stream is spooled into an unnamed
// temporary file up to the most the engine can read, and refused past it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kalvoarc/kalvoarc_run.h"
#include "kalvoarc/open_archive.h"
#include "platform/host_calls.h"
#include "support/lzh_builder.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

using kalvoarc_test::KalvoarcRun;

class StandardInputTest : public KalvoarcRun {
 protected:
  void SetUp() override {
    KalvoarcRun::SetUp();
    saved_input_ = test_support::SaveStandardInput();
    ASSERT_GE(saved_input_, 0);
    const char* tmpdir = std::getenv("TMPDIR");
    had_tmpdir_ = tmpdir != nullptr;
    if (had_tmpdir_) saved_tmpdir_ = tmpdir;
    fs::create_directory(Work("tmp"));
    test_support::SetEnvironment("TMPDIR", Work("tmp").string());
  }
  void TearDown() override {
    test_support::RestoreStandardInput(saved_input_);
    if (had_tmpdir_) {
      test_support::SetEnvironment("TMPDIR", saved_tmpdir_);
    } else {
      test_support::UnsetEnvironment("TMPDIR");
    }
    KalvoarcRun::TearDown();
  }

  // Standard input becomes a pipe holding `bytes`, already closed for
  // writing (the bytes fit the pipe's buffer).
  static void PipeIn(const std::string& bytes) {
    ASSERT_TRUE(test_support::StandardInputFromPipe(bytes));
  }

  int saved_input_ = -1;
  bool had_tmpdir_ = false;
  std::string saved_tmpdir_;
};

TEST_F(StandardInputTest, AStreamIsSpooledUpToTheLimitAndRefusedPastIt) {
  constexpr std::uint64_t kLimit = 8192;
  const std::string archive = lzh_test::ArchiveBytes({lzh_test::Member("A.TXT", "a")});
  ASSERT_LT(archive.size(), kLimit);
  struct Case {
    std::uint64_t size;
    bool accepted;
  };
  for (const Case c : {Case{kLimit, true}, Case{kLimit + 1, false}, Case{kLimit + 5000, false}}) {
    SCOPED_TRACE(c.size);
    std::string stream = archive;
    stream.resize(c.size, '\0');  // what follows an archive's end is not read
    PipeIn(stream);
    std::string why;
    {
      kalvoarc::StandardInputArchive input(kLimit);
      const platform::HostHandle handle = input.Open(why);
      EXPECT_EQ(handle.IsOpen(), c.accepted) << why;
      if (c.accepted) {
        platform::FileStatus spooled;
        ASSERT_EQ(platform::Host().HandleStatus(handle, spooled), 0);
        EXPECT_EQ(spooled.size, c.size);
      } else {
        EXPECT_EQ(why, "more than the engine can read");
      }
    }
    EXPECT_TRUE(fs::is_empty(Work("tmp")));  // the spool never had a name
  }
}

}  // namespace
