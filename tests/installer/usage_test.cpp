/*
 * Checks what the installer does when started without a drive, and how it picks its first
 * argument. The screen tests run the whole installer with an empty argument list against the
 * fixture's console, then inspect cells, cursor, colours, pauses or interrupt calls. The argument
 * test needs no console and calls the splitter directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "envdetect/multitasker.h"
#include "installer/main_flow.h"
#include "screen_check.h"
#include "support/scripted_interrupts.h"

namespace {

using installer_test::Cells;
using installer_test::ConsoleTest;
using installer_test::Differences;
using installer_test::FilledCells;
using installer_test::Paint;

class UsageTest : public ConsoleTest {};

TEST_F(UsageTest, ShowsTheEightRowsPausesAndEndsInLightGrey) {
  // Leftovers that the start-up clear must wipe.
  platform::SetForeground(12);
  platform::SetBackground(3);
  platform::Write("left over");

  installer::InstallOutcome outcome;
  EXPECT_EQ(installer::RunInstaller({}, outcome), 0);

  // Attributes hold the background in the high four bits and the foreground in the low four, so a
  // cell still showing background 3 would be reported.
  Cells expected = FilledCells(' ', 0x07);
  Paint(expected, 1, 1, " Kalvor 1.02 Install", 0x0E);
  Paint(expected, 1, 2, std::string(78, static_cast<char>(196)), 0x0A);
  Paint(expected, 1, 4, " To install Kalvor simply type ", 0x0B);
  // The first text fills 31 columns, so this one starts at 32; its 9 characters put the next at
  // 41.
  Paint(expected, 32, 4, "KALVOSET ", 0x0C);
  Paint(expected, 41, 4, "followed by the ", 0x0B);
  Paint(expected, 57, 4, "DRIVE LETTER ", 0x0C);
  Paint(expected, 1, 5, " you wish to Install to.", 0x0B);
  Paint(expected, 1, 7, " Eg: ", 0x0E);
  Paint(expected, 6, 7, "KALVOSET C:", 0x0F);
  EXPECT_EQ(Differences(ScreenCells(), expected), "");

  EXPECT_EQ(screen_.CursorColumn(), 1);
  EXPECT_EQ(screen_.CursorRow(), 9);
  EXPECT_EQ(screen_.Foreground(), 7);
  EXPECT_EQ(screen_.Background(), 0);
  // Comparing the whole list also catches an extra pause.
  EXPECT_EQ(Pauses(), std::vector<std::uint32_t>{2000});
}

TEST_F(UsageTest, StartUpRunsTheDetection) {
  test_support::ScriptedInterrupts services;
  services.EchoUnscripted(true);
  // A nonzero start value, so the 0 expected below must have been written during the run.
  envdetect::MultitaskerKind = 0xEE;
  installer::InstallOutcome outcome;
  installer::RunInstaller({}, outcome, services);
  EXPECT_EQ(envdetect::MultitaskerKind, 0);
  EXPECT_EQ(services.Calls().size(), 10u);
}

// DOS splits its command tail at blanks: an empty or blank host argument is no
// argument, and only the first blank-separated word counts.
TEST(FirstArgument, SplitsLikeADosCommandTail) {
  struct Case {
    std::vector<const char*> arguments;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt}, {{""}, std::nullopt}, {{"  \t "}, std::nullopt},
      {{"D:"}, "D:"},     {{"d"}, "d"},         {{"D:\\OTHER\\PLACE", "x"}, "D:\\OTHER\\PLACE"},
      {{" E: F:"}, "E:"}, {{"", "G:"}, "G:"},
  };
  for (const Case& c : cases) {
    const auto first = installer::FirstArgument(c.arguments);
    SCOPED_TRACE(c.expected.value_or("(none)"));
    // Stops the test on a mismatch, so c.expected is not dereferenced below when it is empty.
    ASSERT_EQ(first.has_value(), c.expected.has_value());
    if (first) {
      EXPECT_EQ(std::string(*first), *c.expected);
    }
  }
}

}  // namespace
