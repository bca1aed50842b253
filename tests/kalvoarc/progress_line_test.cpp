// The progress line with a clock and a terminal of the test's own.
#include "kalvoarc/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using kalvoarc::ProgressLine;

std::string terminal;
ProgressLine::Clock::time_point now;

void Capture(std::string_view text) { terminal += text; }
ProgressLine::Clock::time_point Now() { return now; }

void Advance(std::chrono::milliseconds by) { now += by; }

TEST(ProgressLine, ThrottledAndErased) {
  terminal.clear();
  {
    ProgressLine line(&Capture, &Now);
    line.Start(true, 2, 10'000'000);
    line.BeginMember(1);
    line.Update(1'000'000);  // too soon after the start: short runs show nothing
    EXPECT_EQ(terminal, "");
    Advance(std::chrono::milliseconds(500));
    line.Update(2'500'000);
    EXPECT_EQ(terminal, "\rkalvoarc: member 1 of 2, 2.5 of 10.0 MB (25%), 5.0 MB/s\x1b[K");
    terminal.clear();
    Advance(std::chrono::milliseconds(100));
    line.BeginMember(2);
    line.Update(3'000'000);  // within the interval: not drawn
    EXPECT_EQ(terminal, "");
    line.Erase();
    EXPECT_EQ(terminal, "\r\x1b[K");
    terminal.clear();
    line.Erase();  // nothing shown, nothing to erase
    Advance(std::chrono::milliseconds(400));
    line.Update(20'000'000);  // more than announced (a file that grew) stays at the whole
    EXPECT_NE(terminal.find("member 2 of 2, 10.0 of 10.0 MB (100%)"), std::string::npos)
        << terminal;
    terminal.clear();
  }
  EXPECT_EQ(terminal, "\r\x1b[K");  // erased at the end
}

TEST(ProgressLine, NothingWhenNotShown) {
  terminal.clear();
  {
    ProgressLine line(&Capture, &Now);
    line.Start(false, 1, 0);
    Advance(std::chrono::seconds(5));
    line.Update(0);
  }
  EXPECT_EQ(terminal, "");
}

int narrow_columns = 20;
int Narrow() { return narrow_columns; }

// A line as wide as the terminal would wrap, and the row it wrapped into
// would stay: the line is cut to one column less than the terminal has,
// at each drawing, and left whole when the width is unknown.
TEST(ProgressLine, FitsTheTerminalsWidth) {
  terminal.clear();
  ProgressLine line(&Capture, &Now, &Narrow);
  line.Start(true, 2, 10'000'000);
  line.BeginMember(1);
  Advance(std::chrono::milliseconds(500));
  line.Update(2'500'000);
  EXPECT_EQ(terminal, "\rkalvoarc: member 1 \x1b[K");  // 19 of 20 columns
  terminal.clear();
  narrow_columns = 0;
  Advance(std::chrono::milliseconds(500));
  line.Update(5'000'000);
  EXPECT_EQ(terminal, "\rkalvoarc: member 1 of 2, 5.0 of 10.0 MB (50%), 5.0 MB/s\x1b[K");
  terminal.clear();
}

}  // namespace
