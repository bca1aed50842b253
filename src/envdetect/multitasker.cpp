#include "envdetect/multitasker.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace envdetect {

std::uint8_t MultitaskerKind = 0;

namespace {

using platform::InterruptService;
using platform::Registers;

constexpr std::uint8_t kBiosServices = 0x15;
constexpr std::uint8_t kDos = 0x21;
constexpr std::uint8_t kMultiplex = 0x2F;

std::uint8_t Low(std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); }

// Each probe starts from cleared registers, so a register it does not prepare
// cannot carry an answer over from an earlier probe. A call the service cannot
// carry out (Call answers false) makes the probe fail.
bool DesqView(InterruptService& services) {
  Registers r;
  r.ax = 0x2B01;
  r.cx = 0x4445;  // "DE"
  r.dx = 0x5351;  // "SQ"
  // A DOS without DESQview takes this as an invalid date and answers AL = FFh;
  // BX holds the version, 021Ah being 2.26.
  return services.Call(kDos, r) && Low(r.ax) != 0xFF && r.bx >= 0x021A;
}

bool TopView(InterruptService& services) {
  Registers r;
  r.ax = 0x1022;
  r.bx = 0x0000;
  return services.Call(kBiosServices, r) && r.bx != 0;
}

bool DosMajorVersionIs(InterruptService& services, std::uint8_t major) {
  Registers r;
  r.ax = 0x3000;
  return services.Call(kDos, r) && Low(r.ax) == major;
}

bool WindowsEnhancedMode(InterruptService& services) {
  Registers r;
  r.ax = 0x1600;
  if (!services.Call(kMultiplex, r)) return false;
  const std::uint8_t al = Low(r.ax);
  return al != 0x00 && al != 0x01 && al != 0x80 && al != 0xFF;
}

bool FunctionF4(InterruptService& services) {
  Registers r;
  r.ax = 0xF400;
  return services.Call(kDos, r) && (Low(r.ax) == 0x01 || Low(r.ax) == 0x02);
}

bool WindowsRealOrStandardMode(InterruptService& services) {
  Registers r;
  r.ax = 0x4680;
  return services.Call(kMultiplex, r) && r.ax == 0x0000;
}

bool TaskSwitcher(InterruptService& services) {
  Registers r;
  r.ax = 0x4B02;
  r.bx = 0x0000;
  r.es = 0x0000;
  r.di = 0x0000;
  return services.Call(kMultiplex, r) && (r.es != 0 || r.di != 0) && r.ax == 0x0000;
}

// The five bytes just below the interrupt 15h entry point. The address is
// moved back on the linear address, not within the segment, so an entry
// point at an offset below 5 reads the bytes that precede it in memory.
bool MdosSignature(InterruptService& services) {
  Registers r;
  r.ax = 0x3515;  // get vector of interrupt 15h into ES:BX
  if (!services.Call(kDos, r)) return false;
  const std::uint32_t linear = static_cast<std::uint32_t>(r.es) * 16u + r.bx - 5u;
  const auto segment = static_cast<std::uint16_t>((linear >> 4) & 0xFFFF);
  const auto offset = static_cast<std::uint16_t>(linear & 0x0F);
  std::uint8_t bytes[5] = {};
  if (!services.ReadMemory(segment, offset, bytes)) return false;
  static constexpr std::uint8_t kSignature[5] = {'M', 'D', 'O', 'S', '+'};
  return std::equal(std::begin(bytes), std::end(bytes), std::begin(kSignature));
}

bool BiosFunction00(InterruptService& services) {
  Registers r;
  r.ax = 0x0000;
  return services.Call(kBiosServices, r) && r.dx == 0x0798;
}

}  // namespace

void DetectMultitasker(InterruptService& services) {
  using Probe = bool (*)(InterruptService&);
  // In the order they are asked; the first that holds gives its code.
  static constexpr Probe kProbes[] = {
      DesqView,
      TopView,
      [](InterruptService& s) { return DosMajorVersionIs(s, 20); },  // OS/2 2.x
      WindowsEnhancedMode,
      FunctionF4,
      WindowsRealOrStandardMode,
      TaskSwitcher,
      MdosSignature,
      BiosFunction00,
      [](InterruptService& s) { return DosMajorVersionIs(s, 30); },
  };
  MultitaskerKind = 0;
  for (std::uint8_t code = 1; code <= std::size(kProbes); ++code) {
    if (kProbes[code - 1](services)) {
      MultitaskerKind = code;
      return;
    }
  }
}

}  // namespace envdetect
