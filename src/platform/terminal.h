#pragma once
// The emulated screen on a host terminal, in the manner of termbox: the
// Screen is the back buffer, the renderer keeps a front buffer of what the
// terminal shows, and a frame sends only the cells that differ, in one write.
//
// The picture is drawn in the normal screen buffer, never the alternate one,
// so that it stays on the terminal after the program ends, as on DOS.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/host_handle.h"

namespace platform {

// Where the terminal bytes go: standard output in the program, a capture in
// tests. A frame arrives in one call.
class TerminalSink {
 public:
  virtual void Write(std::string_view bytes) = 0;

 protected:
  ~TerminalSink() = default;
};

enum class ColourMode {
  kNone,        // NO_COLOR: characters only
  kSixteen,     // SGR 30-37, 90-97 and 40-47
  kTrueColour,  // SGR 38;2 and 48;2 with the VGA palette
};

// Whether the open handle (StandardInput(), say) is a terminal.
bool IsTerminal(HostHandle handle);
// Whether both open handles are the one terminal: what is written to
// either reaches the same eyes.
bool SameTerminal(HostHandle first, HostHandle second);
// The width of the terminal open as `handle`, in columns; 0 when it is no
// terminal or does not say.
int TerminalColumns(HostHandle handle);

// NO_COLOR present and not empty wins; COLORTERM "truecolor" or "24bit"
// gives 24-bit colour; anything else the 16 colours.
ColourMode ColourModeFromEnvironment();

struct TerminalSize {
  int columns = kScreenColumns;
  int rows = kScreenRows;
};

class TerminalRenderer {
 public:
  TerminalRenderer(TerminalSink& sink, TerminalSize size, ColourMode mode);
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  // Sends what changed since the last frame. The first frame clears the
  // terminal and draws every cell that fits; nothing changed, nothing sent.
  void Present(const Screen& screen);
  // The terminal now has another size: the next frame starts over.
  void Resize(TerminalSize size);
  // Hands the terminal back: its cursor at the emulated cursor (pulled into
  // the visible part), attributes reset, cursor shown.
  void Restore(const Screen& screen);

 private:
  // Bound of one cell's bytes: a cursor move, a 24-bit SGR, a glyph.
  static constexpr std::size_t kMaxCellBytes = 8 + 40 + 4;
  static constexpr std::size_t kFrameCapacity = kScreenColumns * kScreenRows * kMaxCellBytes + 64;

  void DrawCell(int column, int row, std::uint8_t character, std::uint8_t attribute);
  void Append(std::string_view bytes);
  void AppendNumber(int number);
  void AppendCursorMove(int column, int row);
  void AppendAttribute(std::uint8_t attribute);
  void AppendColour(int selector, std::uint8_t vga_colour);
  void SendFrame();

  TerminalSink* sink_;
  TerminalSize size_;
  ColourMode mode_;
  int visible_columns_ = kScreenColumns;
  int visible_rows_ = kScreenRows;
  bool started_ = false;      // the terminal was cleared for the picture
  bool front_valid_ = false;  // front_ holds what the terminal shows
  bool cursor_hidden_ = false;
  int cursor_column_ = 0;  // the terminal's cursor; 0 when not known
  int cursor_row_ = 0;
  int sent_attribute_ = -1;  // -1 when not known
  std::array<std::uint8_t, kDisplayBytes> front_{};
  std::array<char, kFrameCapacity> frame_{};
  std::size_t frame_length_ = 0;
};

// The screen as plain UTF-8 text for an output that is not a terminal: each
// row without its trailing blanks and ending in "\n", trailing blank rows
// left out. One write.
void WriteScreenAsText(const Screen& screen, TerminalSink& sink);

// --- The program's terminal -------------------------------------------------
// Standard output, opened by Startup. On a terminal the renderer draws the
// console there; otherwise the last screen is printed as text at the end.

class CellConsole;

// A stand-in for standard output in tests: its sink, whether it counts as a
// terminal and its fixed size. `live_frames` lets console changes draw
// frames between pauses. With `cells`, a terminal is drawn there by cells.
struct TerminalHost {
  TerminalSink* sink = nullptr;
  bool is_terminal = false;
  TerminalSize size;
  bool live_frames = false;
  CellConsole* cells = nullptr;
};
void SetTerminalHostForTesting(const TerminalHost* host);  // nullptr: the real one

// Returns whether standard output is a terminal (the renderer is in use).
bool OpenProgramTerminal();
// Brings the terminal up to date now (before a pause).
void PresentProgramTerminal();
// Called by the console after a change: draws a frame when one is due, so
// that long work between pauses still shows. Cheap when nothing is open.
void NoteConsoleChanged();
// The last frame, or on other outputs the screen as text.
void ShowFinalScreen();
// Puts the terminal back as the shell expects it (modes included, keys typed
// meanwhile dropped) and closes it.
void CloseProgramTerminal();
// The first write to standard output that failed, as the host calls answer
// it (minus a HostError), or 0.
int StandardOutputError();

// The terminal's modes. While the picture is on a terminal, keys are neither
// echoed nor gathered into lines. These four are safe in signal handlers.
//
// Gives the terminal its modes from before the start for good, dropping
// pending input (exit, and signals that end the program).
void RestoreTerminalModes();
// The same for a stop (Ctrl-Z): the program's modes are wanted again later.
void SuspendTerminalModes();
// After a stop: the program's modes again, and a whole new frame due.
void ResumeTerminalModes();
// Draws that new frame now when one is due (called by pauses woken by a
// signal; not from a handler).
void RedrawIfResumed();

}  // namespace platform
