#include "platform/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace platform {
namespace {

// The handler may use only what is async-signal-safe: fixed buffers, a flag
// that says whether they hold a whole name, unlink and write.
std::array<char, 4096> doomed_path{};
std::array<char, 4096> doomed_shown{};
std::array<char, 64> program_name{};
volatile sig_atomic_t armed = 0;
// SignalsHeld: while `holding`, the handler only notes its signal.
volatile sig_atomic_t holding = 0;
volatile sig_atomic_t deferred_signal = 0;

void CopyText(std::string_view text, char* into, std::size_t capacity) {
  const std::size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(into, text.data(), length);
  into[length] = '\0';
}

void Say(const char* text) {
  const std::size_t length = std::strlen(text);
  if (::write(STDERR_FILENO, text, length) < 0) return;  // nothing left to tell
}

}  // namespace

void RemoveUnfinishedFile(const char* program) {
  if (armed == 0) return;
  armed = 0;
  if (::unlink(doomed_path.data()) != 0) return;
  Say(program);
  Say(": interrupted; removed the unfinished ");
  Say(doomed_shown.data());
  Say("\n");
}

namespace {

void OnTerminatingSignal(int signal_number) {
  if (holding != 0) {
    deferred_signal = signal_number;
    return;
  }
  RemoveUnfinishedFile(program_name.data());
  // Ends as the signal would have, so that the parent sees which one.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void InstallSignalCleanup(std::string_view program) {
  CopyText(program, program_name.data(), program_name.size());
  struct sigaction action {};
  action.sa_handler = &OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal the caller's parent ignores (nohup) stays ignored.
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    ::sigaction(signal_number, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

void RemoveOnSignal(std::string_view host_path, std::string_view shown) {
  armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  CopyText(host_path, doomed_path.data(), doomed_path.size());
  CopyText(shown, doomed_shown.data(), doomed_shown.size());
  // The names are whole before the handler may read them.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed = host_path.size() < doomed_path.size() ? 1 : 0;
}

void KeepOnSignal() { armed = 0; }

SignalsHeld::SignalsHeld() {
  holding = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// A signal that comes after `holding` is cleared acts by itself; one noted
// before is acted on here, now that the file made meanwhile is registered.
SignalsHeld::~SignalsHeld() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  holding = 0;
  const int signal_number = deferred_signal;
  if (signal_number != 0) {
    deferred_signal = 0;
    OnTerminatingSignal(signal_number);
  }
}

}  // namespace platform
