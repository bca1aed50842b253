// The status table: every code has its name and a message, and codes outside
// the table have neither.
#include "platform/status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace platform {
namespace {

TEST(StatusTableTest, EveryCodeHasItsNameAndAMessage) {
  struct Row {
    std::uint16_t code;
    std::string_view name;
  };
  // Names are compared exactly. For messages the loop asks only that there is one; the two checks
  // after it pin down exact wording.
  const Row rows[] = {
      {kOk, "kOk"},
      {kFileNotFound, "kFileNotFound"},
      {kPathNotFound, "kPathNotFound"},
      {kTooManyOpenFiles, "kTooManyOpenFiles"},
      {kAccessDenied, "kAccessDenied"},
      {kInvalidHandle, "kInvalidHandle"},
      {kOutOfMemory, "kOutOfMemory"},
      {kInvalidDrive, "kInvalidDrive"},
      {kSeekError, "kSeekError"},
      {kShortRead, "kShortRead"},
      {kShortWrite, "kShortWrite"},
      {kFileNotOpen, "kFileNotOpen"},
      {kWriteProtected, "kWriteProtected"},
      {kDriveNotReady, "kDriveNotReady"},
      {kWriteFault, "kWriteFault"},
      {kReadFault, "kReadFault"},
      {kGeneralFailure, "kGeneralFailure"},
      {kAborted, "kAborted"},
      {kBadHeader, "kBadHeader"},
      {kNoHeader, "kNoHeader"},
      {kNothingCollected, "kNothingCollected"},
      {kUnknownMethod, "kUnknownMethod"},
      {kCrcMismatch, "kCrcMismatch"},
      {kDamagedData, "kDamagedData"},
      {kCannotCreate, "kCannotCreate"},
  };
  for (const Row& row : rows) {
    // Names the failing row, since the expectations in the loop have the same line for each code.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(StatusName(row.code), row.name);
    EXPECT_FALSE(StatusMessage(row.code).empty());
  }
  EXPECT_EQ(StatusMessage(kCannotCreate), "cannot create output file");
  EXPECT_EQ(StatusMessage(kFileNotFound), "file not found");
}

TEST(StatusTableTest, CodesOutsideTheTableHaveNoText) {
  // The values include small numbers and 65535, the largest a 16-bit code can hold, so a lookup
  // that used the code as an index without checking it would be caught. The explicit types give
  // the list 16-bit elements, so the loop variable needs no narrowing.
  for (const std::uint16_t code : {std::uint16_t{1}, std::uint16_t{7}, std::uint16_t{99},
                                   std::uint16_t{151}, std::uint16_t{9960}, std::uint16_t{65535}}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(StatusName(code).empty());
    EXPECT_TRUE(StatusMessage(code).empty());
  }
}

}  // namespace
}  // namespace platform
