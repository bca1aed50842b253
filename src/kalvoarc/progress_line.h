#pragma once
// One status line on standard error for long work: which member of how
// many, the bytes of the whole run and their share, and the speed. Drawn a
// few times a second at most, only on a terminal, so that logs stay clean,
// and erased at the end and before any other output on the terminal.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvoarc {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  using Writer = void (*)(std::string_view text);
  using Now = Clock::time_point (*)();
  // The terminal's width in columns, asked at each drawing (it may change);
  // 0 when unknown.
  using Columns = int (*)();

  static constexpr std::chrono::milliseconds kInterval{250};

  // Standard error, its width and the steady clock; a test gives its own.
  ProgressLine();
  ProgressLine(Writer write, Now now, Columns columns = nullptr);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { Erase(); }

  // Whether a run with these options has a progress line: standard error is
  // a terminal and -q was not given.
  static bool Wanted(bool quiet);

  // Starts a run of `members` members and `total_bytes` bytes; nothing is
  // drawn unless `shown`.
  void Start(bool shown, unsigned members, std::uint64_t total_bytes);
  // The member numbered `number` (from 1) begins.
  void BeginMember(unsigned number) { member_ = number; }
  // `done` bytes of the whole run are through; drawn when the last drawing
  // is old enough.
  void Update(std::uint64_t done);
  // Takes the line off the terminal; the next update draws it again.
  void Erase();
  bool Shown() const { return shown_; }

  // The line's text, without the control characters around it.
  std::string Text(std::uint64_t done, Clock::time_point now) const;

 private:
  Writer write_;
  Now now_;
  Columns columns_;
  bool shown_ = false;
  bool drawn_ = false;
  unsigned members_ = 0;
  unsigned member_ = 0;
  std::uint64_t total_ = 0;
  Clock::time_point start_{};
  Clock::time_point last_draw_{};
};

}  // namespace kalvoarc
