/*
 * Turns the status rows into a compile-time table and looks codes up in it. Two static_asserts
 * stop the build on an empty text or a repeated number, so a lookup has at most one match. An
 * unlisted code gives an empty view.
 */
#include "platform/status.h"

#include <array>

namespace platform {
namespace {

struct StatusEntry {
  std::uint16_t code;
  std::string_view name;
  std::string_view message;
};

// The bare name yields the number, #name its text: the row for 100 becomes {kShortRead,
// "kShortRead", "the file ends too early"}.
#define KALVOSET_STATUS_ENTRY(name, number, message) StatusEntry{name, #name, message},
constexpr std::array kStatusTable = {KALVOSET_STATUS_ROWS(KALVOSET_STATUS_ENTRY)};
#undef KALVOSET_STATUS_ENTRY

constexpr bool EveryStatusHasANameAndAMessage() {
  for (const StatusEntry& entry : kStatusTable) {
    if (entry.name.empty() || entry.message.empty()) return false;
  }
  return true;
}
static_assert(EveryStatusHasANameAndAMessage(), "a status row without its message");

constexpr bool CodesAreUnique() {
  for (std::size_t i = 0; i < kStatusTable.size(); ++i) {
    for (std::size_t j = i + 1; j < kStatusTable.size(); ++j) {
      if (kStatusTable[i].code == kStatusTable[j].code) return false;
    }
  }
  return true;
}
static_assert(CodesAreUnique(), "one constant per number");

// The table has static storage, so the pointer stays valid for the whole run.
constexpr const StatusEntry* Find(std::uint16_t code) {
  for (const StatusEntry& entry : kStatusTable) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

}  // namespace

std::string_view StatusName(std::uint16_t code) {
  const StatusEntry* entry = Find(code);
  return entry != nullptr ? entry->name : std::string_view();
}

std::string_view StatusMessage(std::uint16_t code) {
  const StatusEntry* entry = Find(code);
  return entry != nullptr ? entry->message : std::string_view();
}

}  // namespace platform
