// The seam's host errors: every kind has words of the host's own, kinds
// stay apart in those words, and the host's error numbers come back as the
// kinds the code tells apart.
#include "platform/host_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/host_calls.h"
#include "support/temp_drive.h"

#ifdef _WIN32
#include "platform/win32_text.h"
#else
#include <cerrno>
#include <cstring>

#include "platform/posix_host_error.h"
#endif

namespace platform {
namespace {

// Walks the enum by integer value, both ends included. This relies on the kinds being numbered
// without gaps between kFirstHostError and kLastHostError: a kind outside that range would go
// untested by each loop built on this list.
std::vector<HostError> AllKinds() {
  std::vector<HostError> kinds;
  // Counts in int because an enum class has no increment of its own.
  for (int kind = static_cast<int>(kFirstHostError); kind <= static_cast<int>(kLastHostError);
       ++kind) {
    kinds.push_back(static_cast<HostError>(kind));
  }
  return kinds;
}

TEST(HostErrorTest, EveryKindHasWordsOfItsOwn) {
  std::set<std::string> seen;
  for (const HostError kind : AllKinds()) {
    const std::string text = HostErrorText(kind);
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_FALSE(text.empty());
    // Said after "name: "; the host's line end or full stop would show.
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '.');
    // The insert's second is false when an earlier kind already gave the same words, so a
    // duplicate fails at the later of the two kinds.
    EXPECT_TRUE(seen.insert(text).second) << text << " says another kind too";
  }
}

// A failure travels as a negative int, which keeps it apart from 0 for success. The kind must
// survive the trip through HostFailure and back through HostErrorOf.
TEST(HostErrorTest, AFailedResultCarriesItsKind) {
  for (const HostError kind : AllKinds()) {
    const int result = HostFailure(kind);
    EXPECT_LT(result, 0);
    EXPECT_EQ(HostErrorOf(result), kind);
    // Widening must keep the sign and value, so the same kind has to come out of 64 bits.
    EXPECT_EQ(HostErrorOf(static_cast<long long>(result)), kind);  // a Seek's width
    EXPECT_TRUE(FailedWith(result, kind));
    EXPECT_FALSE(FailedWith(0, kind));
  }
}

TEST(HostErrorTest, TheRealHostAnswersKinds) {
  test_support::TempDrive drive;
  drive.WriteFile("A.TXT", "a");
  drive.WriteFile("B.TXT", "b");
  HostCalls& host = RealHostCalls();
  // The directory NONE is never made, so it is the path's parent that is missing, not just the
  // last name.
  const std::string missing = drive.Host("NONE/X.TXT");
  EXPECT_TRUE(FailedWith(host.Open(missing.c_str(), OpenIntent{}), HostError::kNotFound));
  const std::string a = drive.Host("A.TXT");
  const std::string b = drive.Host("B.TXT");
  // Exclusive creation must fail on a name that is already there, even though the intent asks for
  // write access.
  EXPECT_TRUE(FailedWith(host.Open(a.c_str(), OpenIntent{OpenIntent::Access::kWrite,
                                                         OpenIntent::Creation::kCreateExclusive}),
                         HostError::kExists));
  // Both files exist, so the rename has to be refused rather than replace B.TXT.
  EXPECT_EQ(host.RenameNoReplace(a.c_str(), b.c_str()), HostFailure(HostError::kExists));
  // Host() without a name is the drive's own root, which already exists.
  EXPECT_EQ(host.MakeDirectory(drive.Host().c_str(), Sharing::kUserDefaults),
            HostFailure(HostError::kExists));
}

#ifndef _WIN32
// The errno values that the seam's callers tell apart, each with its kind.
struct ErrnoRow {
  int number;
  HostError kind;
};
// The test reads each row in both directions, so a number or a kind may appear only once here. A
// second number for the same kind belongs in the one-way checks after the loop. The guarded rows
// are for errno names that some systems do not define.
constexpr ErrnoRow kErrnoRows[] = {
    {ENOENT, HostError::kNotFound},
    {ENOTDIR, HostError::kNotADirectory},
    {ENAMETOOLONG, HostError::kNameTooLong},
    {ELOOP, HostError::kLinkLoop},
    {EACCES, HostError::kPermissionDenied},
    {EPERM, HostError::kNotPermitted},
    {EEXIST, HostError::kExists},
    {EISDIR, HostError::kIsADirectory},
    {EBUSY, HostError::kBusy},
    {ETXTBSY, HostError::kInUse},
    {ENOTEMPTY, HostError::kNotEmpty},
    {EROFS, HostError::kReadOnly},
    {EMFILE, HostError::kTooManyOpen},
    {ENFILE, HostError::kTooManyOpenInSystem},
    {EBADF, HostError::kBadHandle},
    {ENOSPC, HostError::kDiskFull},
#ifdef EDQUOT
    {EDQUOT, HostError::kQuota},
#endif
    {EFBIG, HostError::kTooLarge},
    {EIO, HostError::kIo},
    {ENXIO, HostError::kNotReady},
    {ENODEV, HostError::kNoDevice},
#ifdef ENOMEDIUM
    {ENOMEDIUM, HostError::kNoMedium},
#endif
    {EINVAL, HostError::kInvalid},
    {ESPIPE, HostError::kNotSeekable},
    {EOVERFLOW, HostError::kOverflow},
    {EOPNOTSUPP, HostError::kNotSupported},
    {ENOSYS, HostError::kNotImplemented},
    {EINTR, HostError::kInterrupted},
    {EAGAIN, HostError::kWouldBlock},
    {EXDEV, HostError::kCrossDevice},
    {ENOMEM, HostError::kNoMemory},
    {EPIPE, HostError::kBrokenPipe},
    {EMLINK, HostError::kTooManyLinks},
};

TEST(HostErrorTest, PosixErrnoValuesRoundTrip) {
  for (const ErrnoRow& row : kErrnoRows) {
    SCOPED_TRACE(std::strerror(row.number));
    EXPECT_EQ(posix::HostErrorOfErrno(row.number), row.kind);
    // The way back must give the row's exact number, not merely one of the same kind.
    EXPECT_EQ(posix::ErrnoOf(row.kind), row.number);
    // The programs' messages stay strerror's words.
    EXPECT_EQ(HostErrorText(row.kind), std::strerror(row.number));
  }
  // Other names of the same failures.
  EXPECT_EQ(posix::HostErrorOfErrno(ENOTSUP), HostError::kNotSupported);
  // On Linux this is the same number as EAGAIN; where the two differ, only EAGAIN comes back from
  // ErrnoOf.
  EXPECT_EQ(posix::HostErrorOfErrno(EWOULDBLOCK), HostError::kWouldBlock);
  // A value no kind stands for.
  EXPECT_EQ(posix::HostErrorOfErrno(EPROTO), HostError::kOther);
  // With no single number to stand for it, kOther gives 0, which is no errno value.
  EXPECT_EQ(posix::ErrnoOf(HostError::kOther), 0);
}
#else
// Starts from the kinds rather than from a table of numbers, since several Win32 errors may fold
// into one kind. Each kind but kOther needs a number that leads back to it.
TEST(HostErrorTest, Win32ErrorsRoundTrip) {
  for (const HostError kind : AllKinds()) {
    const DWORD number = win32::Win32ErrorOf(kind);
    if (kind == HostError::kOther) {
      EXPECT_EQ(number, 0u);
      continue;
    }
    SCOPED_TRACE(static_cast<int>(kind));
    // Zero is ERROR_SUCCESS, so a kind without a number would read as no failure. The assertion
    // ends the whole test, leaving later kinds untried.
    ASSERT_NE(number, 0u);
    EXPECT_EQ(win32::HostErrorOf(number), kind);
  }
  // These are checked from number to kind only, so they hold whichever number Win32ErrorOf picks
  // for the kind.
  EXPECT_EQ(win32::HostErrorOf(ERROR_SHARING_VIOLATION), HostError::kInUse);
  EXPECT_EQ(win32::HostErrorOf(ERROR_HANDLE_DISK_FULL), HostError::kDiskFull);
  EXPECT_EQ(win32::HostErrorOf(ERROR_INVALID_FUNCTION), HostError::kOther);
}
#endif

}  // namespace
}  // namespace platform
