#include "platform/signal_cleanup.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "platform/host_signals.h"

namespace platform {
namespace {

// The handler may use only what is async-signal-safe: fixed buffers, a flag
// that says whether they hold a whole name, unlink and write.
std::array<char, 4096> doomed_path{};
std::array<char, 4096> doomed_shown{};
std::array<char, 64> program_name{};
// Atomic, not sig_atomic_t: on a host whose handler runs on a thread of its
// own, these are shared between threads. Lock-free, so a signal handler may
// use them too.
std::atomic<int> armed{0};
// SignalsHeld: while `holding`, the handler only notes its signal.
std::atomic<int> holding{0};
std::atomic<int> deferred_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void CopyText(std::string_view text, char* into, std::size_t capacity) {
  const std::size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(into, text.data(), length);
  into[length] = '\0';
}

void Say(const char* text) { host::SayOnStandardError(text); }

}  // namespace

void RemoveUnfinishedFile(const char* program) {
  if (armed.exchange(0) == 0) return;
  if (!host::RemoveNow(doomed_path.data())) return;
  Say(program);
  Say(": interrupted; removed the unfinished ");
  Say(doomed_shown.data());
  Say("\n");
}

namespace {

void OnTerminatingSignal(int signal_number) {
  if (holding.load() != 0) {
    deferred_signal.store(signal_number);
    // Released while this was noted: nobody else will act on it.
    if (holding.load() != 0 || deferred_signal.exchange(0) == 0) return;
  }
  RemoveUnfinishedFile(program_name.data());
  host::EndAs(signal_number);
}

}  // namespace

void InstallSignalCleanup(std::string_view program) {
  CopyText(program, program_name.data(), program_name.size());
  host::InstallEndingHandler(&OnTerminatingSignal);
}

void RemoveOnSignal(std::string_view host_path, std::string_view shown) {
  armed.store(0);
  CopyText(host_path, doomed_path.data(), doomed_path.size());
  CopyText(shown, doomed_shown.data(), doomed_shown.size());
  // The names are whole before the handler may read them (a sequentially
  // consistent store orders the copies before it, for a thread too).
  armed.store(host_path.size() < doomed_path.size() ? 1 : 0);
}

void KeepOnSignal() { armed.store(0); }

SignalsHeld::SignalsHeld() { holding.store(1); }

// A signal that comes after `holding` is cleared acts by itself; one noted
// before is acted on here, now that the file made meanwhile is registered.
SignalsHeld::~SignalsHeld() {
  holding.store(0);
  const int signal_number = deferred_signal.exchange(0);
  if (signal_number != 0) OnTerminatingSignal(signal_number);
}

}  // namespace platform
