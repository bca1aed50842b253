// The renderer and the program's standard output.
#include "platform/terminal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/console_cells.h"
#include "platform/host_terminal.h"
#include "platform/process.h"
#include "platform/write_all.h"
#include "util/cp437.h"

namespace platform {

namespace {

constexpr std::uint8_t kBlinkBit = 0x80;

// VGA numbers its colours blue-green-red (1 blue, 2 green, 4 red); ANSI
// numbers them red-green-blue (1 red, 2 green, 4 blue). So blue and red
// swap places, and with them cyan (VGA 3, ANSI 6) and brown/yellow (VGA 6,
// ANSI 3); black, green, magenta and grey keep their numbers.
constexpr std::array<int, 8> kAnsiFromVga = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int red;
  int green;
  int blue;
};

// The VGA's default palette; colour 6 is brown (AA5500), not dark yellow.
// clang-format off
constexpr std::array<Rgb, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};
// clang-format on

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kResetAttributes = "\x1b[0m";
constexpr std::string_view kHomeAndClear = "\x1b[H\x1b[2J";

TerminalSize Sanitized(TerminalSize size) {
  if (size.columns <= 0 || size.rows <= 0) return TerminalSize{};
  return size;
}

bool IsBlank(std::uint8_t character) {
  return character == ' ' || character == 0 || character == 255;
}

constexpr std::string_view kLightShade = "\u2591";

// Only the terminal sees the shade; the screen's cells keep their full blocks.
std::string_view GlyphWithoutColour(std::uint8_t character, std::uint8_t attribute) {
  if (ShadedWithoutColour(character, attribute)) return kLightShade;
  return util::Cp437ToUtf8(character);
}

}  // namespace

bool IsTerminal(HostHandle handle) { return host::IsTerminal(handle); }

bool SameTerminal(HostHandle first, HostHandle second) {
  return IsTerminal(first) && IsTerminal(second) && host::SameTerminal(first, second);
}

int TerminalColumns(HostHandle handle) { return host::TerminalColumns(handle); }

ColourMode ColourModeFromEnvironment() {
  const char* no_colour = EnvironmentValue("NO_COLOR");
  if (no_colour != nullptr && no_colour[0] != '\0') return ColourMode::kNone;
  const char* colour_term = EnvironmentValue("COLORTERM");
  if (colour_term != nullptr) {
    const std::string_view value = colour_term;
    if (value == "truecolor" || value == "24bit") return ColourMode::kTrueColour;
  }
  return ColourMode::kSixteen;
}

// --- TerminalRenderer ---------------------------------------------------------

TerminalRenderer::TerminalRenderer(TerminalSink& sink, TerminalSize size, ColourMode mode)
    : sink_(&sink), mode_(mode) {
  Resize(size);
}

void TerminalRenderer::Resize(TerminalSize size) {
  size_ = Sanitized(size);
  visible_columns_ = std::min(size_.columns, kScreenColumns);
  visible_rows_ = std::min(size_.rows, kScreenRows);
  started_ = false;
  front_valid_ = false;
}

void TerminalRenderer::Present(const Screen& screen) {
  if (!started_) {
    // A fresh start: whatever the terminal showed is gone, and so is any
    // knowledge of its cursor and attributes.
    Append(kHideCursor);
    Append(kResetAttributes);
    Append(kHomeAndClear);
    started_ = true;
    cursor_hidden_ = true;
    front_valid_ = false;
    cursor_column_ = 1;
    cursor_row_ = 1;
    sent_attribute_ = -1;
  } else if (!cursor_hidden_) {
    Append(kHideCursor);
    cursor_hidden_ = true;
  }
  const auto& cells = screen.Cells();
  for (int row = 1; row <= visible_rows_; ++row) {
    for (int column = 1; column <= visible_columns_; ++column) {
      const auto index = static_cast<std::size_t>(((row - 1) * kScreenColumns + column - 1) * 2);
      const std::uint8_t character = cells[index];
      const auto attribute = static_cast<std::uint8_t>(cells[index + 1] & ~kBlinkBit);
      if (front_valid_ && front_[index] == character && front_[index + 1] == attribute) continue;
      DrawCell(column, row, character, attribute);
      front_[index] = character;
      front_[index + 1] = attribute;
    }
  }
  front_valid_ = true;
  SendFrame();
}

void TerminalRenderer::DrawCell(int column, int row, std::uint8_t character,
                                std::uint8_t attribute) {
  // Never reached with the capacity above; it keeps a frame from overrunning
  // should a cell ever need more than its bound.
  if (frame_length_ + kMaxCellBytes > frame_.size()) SendFrame();
  if (column != cursor_column_ || row != cursor_row_) AppendCursorMove(column, row);
  if (mode_ == ColourMode::kNone) {
    Append(GlyphWithoutColour(character, attribute));
  } else {
    if (attribute != sent_attribute_) AppendAttribute(attribute);
    Append(util::Cp437ToUtf8(character));
  }
  // After the terminal's last column the cursor waits for a wrap that a next
  // character would set off (and at the bottom, a scroll), so the next cell
  // always gets an explicit move instead.
  if (column < size_.columns) {
    cursor_column_ = column + 1;
    cursor_row_ = row;
  } else {
    cursor_column_ = 0;
    cursor_row_ = 0;
  }
}

void TerminalRenderer::Restore(const Screen& screen) {
  if (!started_) return;  // nothing was drawn, nothing to hand back
  const int column = std::min(screen.CursorColumn(), visible_columns_);
  const int row = std::min(screen.CursorRow(), visible_rows_);
  AppendCursorMove(column, row);
  Append(kResetAttributes);
  Append(kShowCursor);
  SendFrame();
  cursor_column_ = column;
  cursor_row_ = row;
  sent_attribute_ = -1;
  cursor_hidden_ = false;
}

void TerminalRenderer::Append(std::string_view bytes) {
  std::memcpy(frame_.data() + frame_length_, bytes.data(), bytes.size());
  frame_length_ += bytes.size();
}

void TerminalRenderer::AppendNumber(int number) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count > 0) frame_[frame_length_++] = digits[--count];
}

void TerminalRenderer::AppendCursorMove(int column, int row) {
  Append("\x1b[");
  AppendNumber(row);
  Append(";");
  AppendNumber(column);
  Append("H");
  cursor_column_ = column;
  cursor_row_ = row;
}

// Foreground and background go together in one SGR; the blink bit was
// dropped before, so a background is always 0-7.
void TerminalRenderer::AppendAttribute(std::uint8_t attribute) {
  const auto foreground = static_cast<std::uint8_t>(attribute & 0x0F);
  const auto background = static_cast<std::uint8_t>((attribute >> 4) & 0x07);
  Append("\x1b[");
  AppendColour(38, foreground);
  Append(";");
  AppendColour(48, background);
  Append("m");
  sent_attribute_ = attribute;
}

// `selector` is 38 for the foreground, 48 for the background.
void TerminalRenderer::AppendColour(int selector, std::uint8_t vga_colour) {
  if (mode_ == ColourMode::kTrueColour) {
    const Rgb& rgb = kVgaPalette[vga_colour];
    AppendNumber(selector);
    Append(";2;");
    AppendNumber(rgb.red);
    Append(";");
    AppendNumber(rgb.green);
    Append(";");
    AppendNumber(rgb.blue);
    return;
  }
  const bool foreground = selector == 38;
  const int ansi = kAnsiFromVga[vga_colour & 0x07];
  if (foreground) {
    AppendNumber((vga_colour >= 8 ? 90 : 30) + ansi);  // bright colours are 90-97
  } else {
    AppendNumber(40 + ansi);
  }
}

void TerminalRenderer::SendFrame() {
  if (frame_length_ == 0) return;
  sink_->Write(std::string_view(frame_.data(), frame_length_));
  frame_length_ = 0;
}

// --- Text output ----------------------------------------------------------------

void WriteScreenAsText(const Screen& screen, TerminalSink& sink) {
  // At most four bytes per glyph and a line end per row.
  static std::array<char, kScreenRows*(kScreenColumns * 4 + 1)> text;
  std::size_t length = 0;
  std::size_t length_without_blank_rows = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    int used_columns = kScreenColumns;
    while (used_columns > 0 && IsBlank(screen.CharacterAt(used_columns, row))) --used_columns;
    for (int column = 1; column <= used_columns; ++column) {
      const std::string_view glyph = util::Cp437ToUtf8(screen.CharacterAt(column, row));
      std::memcpy(text.data() + length, glyph.data(), glyph.size());
      length += glyph.size();
    }
    text[length++] = '\n';
    if (used_columns > 0) length_without_blank_rows = length;
  }
  if (length_without_blank_rows > 0)
    sink.Write(std::string_view(text.data(), length_without_blank_rows));
}

// --- The program's terminal ---------------------------------------------------

namespace {

// Standard output, written whole; a write that fails for good (a closed
// pipe, a full disk) drops the rest, the program carries on, and the first
// failure is kept for the end, where it makes the outcome a failure.
class StandardOutputStream final : public TerminalSink {
 public:
  void Write(std::string_view bytes) override {
    const int result = WriteAll(StandardOutput(), bytes);
    if (result < 0 && error_ == 0) error_ = result;
  }
  int Error() const { return error_; }

 private:
  int error_ = 0;
};

// Live frames are drawn at most this often; pauses and the end always draw.
constexpr long kLiveFrameNanoseconds = 50'000'000;

struct ProgramTerminal {
  bool open = false;
  bool is_terminal = false;
  bool live_frames = false;
  bool size_is_fixed = false;
  TerminalSize size;
  TerminalSink* sink = nullptr;
  // One of the two draws, when the output is a terminal: escape sequences
  // or, on a console that takes none, cells.
  std::optional<TerminalRenderer> renderer;
  std::optional<CellRenderer> cells;
  long long last_frame = 0;  // host::MonotonicNanoseconds()
};

StandardOutputStream standard_output;
const TerminalHost* test_host = nullptr;
ProgramTerminal program;

// Set by a signal handler, or a console event's thread: atomic.
std::atomic<int> redraw_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

bool Draws() { return program.renderer || program.cells; }

void ResizePicture(TerminalSize size) {
  if (program.cells) {
    program.cells->Resize(size);
  } else {
    program.renderer->Resize(size);
  }
}

// A resized window gets a full new frame rather than cells at stale places.
void FollowTerminalSize() {
  if (program.size_is_fixed) return;
  const TerminalSize size = Sanitized(host::StandardOutputSize());
  if (size.columns != program.size.columns || size.rows != program.size.rows) {
    program.size = size;
    ResizePicture(size);
  }
}

void DrawFrame() {
  if (redraw_requested.exchange(0) != 0) {
    // Back from a stop: the terminal shows the shell's lines, not ours.
    ResizePicture(program.size);
  }
  FollowTerminalSize();
  if (program.cells) {
    program.cells->Present(Console());
  } else {
    program.renderer->Present(Console());
  }
  program.last_frame = host::MonotonicNanoseconds();
}

}  // namespace

void SetTerminalHostForTesting(const TerminalHost* host) { test_host = host; }

bool OpenProgramTerminal() {
  program.renderer.reset();
  program.cells.reset();
  CellConsole* cell_console = nullptr;
  if (test_host != nullptr) {
    program.sink = test_host->sink;
    program.is_terminal = test_host->is_terminal;
    program.size = Sanitized(test_host->size);
    program.size_is_fixed = true;
    program.live_frames = test_host->live_frames;
    cell_console = test_host->cells;
  } else {
    program.sink = &standard_output;
    program.is_terminal = IsTerminal(StandardOutput()) && host::StandardOutputCanDraw();
    program.size = program.is_terminal ? Sanitized(host::StandardOutputSize()) : TerminalSize{};
    program.size_is_fixed = false;
    program.live_frames = true;
    if (program.is_terminal) cell_console = host::StandardOutputCells();
  }
  if (program.is_terminal) {
    if (cell_console != nullptr) {
      program.cells.emplace(*cell_console, program.size, ColourModeFromEnvironment());
    } else {
      program.renderer.emplace(*program.sink, program.size, ColourModeFromEnvironment());
    }
    if (test_host == nullptr) host::TakeTerminalModes();
  }
  program.last_frame = host::MonotonicNanoseconds();
  program.open = true;
  return program.is_terminal;
}

void PresentProgramTerminal() {
  if (program.open && Draws()) DrawFrame();
}

void NoteConsoleChanged() {
  if (!program.open || !Draws() || !program.live_frames) return;
  if (host::MonotonicNanoseconds() - program.last_frame >= kLiveFrameNanoseconds) DrawFrame();
}

void ShowFinalScreen() {
  if (!program.open) return;
  if (Draws()) {
    DrawFrame();
  } else {
    WriteScreenAsText(Console(), *program.sink);
  }
}

int StandardOutputError() { return standard_output.Error(); }

void CloseProgramTerminal() {
  if (!program.open) return;
  if (program.renderer) program.renderer->Restore(Console());
  if (program.cells) program.cells->Restore(Console());
  RestoreTerminalModes();
  program.renderer.reset();
  program.cells.reset();
  program.open = false;
}

void RestoreTerminalModes() { host::GiveTerminalModesBack(); }

void SuspendTerminalModes() { host::LendTerminalModes(); }

void ResumeTerminalModes() {
  if (host::RetakeTerminalModes()) redraw_requested.store(1);
}

void RedrawIfResumed() {
  if (redraw_requested.load() != 0 && program.open && Draws()) DrawFrame();
}

}  // namespace platform
