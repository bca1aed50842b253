/*
 * Checks the multitasker detection against scripted interrupt services. A table of cases feeds the
 * probes answers on both sides of their limits and compares the kind left in the global
 * MultitaskerKind, where 0 means that no probe held. Further tests pin the order and registers of
 * the ten probes, the stop at the first success and the result with the host's own services.
 * Scripted services are built afresh for each run, while MultitaskerKind is one global that
 * carries over between runs.
 */
#include "envdetect/multitasker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/scripted_interrupts.h"

namespace {

using platform::Registers;
using test_support::ScriptedInterrupts;

constexpr std::uint8_t kBios = 0x15;
constexpr std::uint8_t kDos = 0x21;
constexpr std::uint8_t kMultiplex = 0x2F;

// Registers left out are 0. In the list of expected calls that is a demand too, since each of
// these six registers is compared.
Registers Regs(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0,
               std::uint16_t di = 0, std::uint16_t es = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  r.di = di;
  r.es = es;
  return r;
}

// One scripted reply: a call of `vector` with `ax_in` in AX comes back with the registers in
// `out`.
struct Answer {
  std::uint8_t vector;
  std::uint16_t ax_in;
  Registers out;
};
// Five bytes placed at segment:offset, as many as probe 8 reads below the entry point.
struct Bytes {
  std::uint16_t segment;
  std::uint16_t offset;
  std::string five;
};
// `expected` is the number of the probe that should win, so a case can script several answers and
// still have one result.
struct Case {
  std::string name;
  std::vector<Answer> answers;
  std::vector<Bytes> memory;
  std::uint8_t expected;
};

// ES:BX of the interrupt 15h vector as probe 8 gets it.
Answer Vector15(std::uint16_t segment, std::uint16_t offset) {
  // BX carries the offset and ES the segment. Probe 8 reads the five bytes before that address:
  // 1234h:5678h is linear 179B8h, less 5 is 179B3h, read as 179Bh:0003h.
  return {kDos, 0x3515, Regs(0x3515, offset, 0, 0, 0, segment)};
}

// The probe 8 cases pin linear address arithmetic with wrapping. 0000h:0003h less 5 is -2, which
// becomes FFFFEh in 20 bits, or FFFFh:000Eh. FFFFh:FFFFh is 10FFEFh, less 5 is 10FFEAh; its
// segment 10FFEh keeps only 16 bits, giving 0FFEh:000Ah.
TEST(DetectMultitasker, ProbeTable) {
  const std::vector<Case> cases = {
      {"nothing answers", {}, {}, 0},
      {"DESQview 2.26", {{kDos, 0x2B01, Regs(0x2B00, 0x021A)}}, {}, 1},
      {"DESQview and TopView both answer: the first probe wins",
       {{kDos, 0x2B01, Regs(0x2B00, 0x0300)}, {kBios, 0x1022, Regs(0x1022, 0x0001)}},
       {},
       1},
      {"DESQview 2.25 (BX 0219h) fails, TopView follows",
       {{kDos, 0x2B01, Regs(0x2B00, 0x0219)}, {kBios, 0x1022, Regs(0x1022, 0x0001)}},
       {},
       2},
      {"AL FFh is a DOS that took it as a date", {{kDos, 0x2B01, Regs(0x2BFF, 0x0300)}}, {}, 0},
      {"TopView", {{kBios, 0x1022, Regs(0x1022, 0x0100)}}, {}, 2},
      {"TopView BX 0 fails", {{kBios, 0x1022, Regs(0x0000, 0x0000)}}, {}, 0},
      {"DOS version 20 is OS/2", {{kDos, 0x3000, Regs(0x0014)}}, {}, 3},
      {"DOS version 30", {{kDos, 0x3000, Regs(0x001E)}}, {}, 10},
      {"DOS version 5", {{kDos, 0x3000, Regs(0x0005)}}, {}, 0},
      {"version 30 loses to a later probe that holds",
       {{kDos, 0x3000, Regs(0x001E)}, {kMultiplex, 0x1600, Regs(0x1603)}},
       {},
       4},
      {"Windows enhanced mode", {{kMultiplex, 0x1600, Regs(0x1603)}}, {}, 4},
      {"probe 4 AL 00h fails", {{kMultiplex, 0x1600, Regs(0x1600)}}, {}, 0},
      {"probe 4 AL 01h fails", {{kMultiplex, 0x1600, Regs(0x1601)}}, {}, 0},
      {"probe 4 AL 80h fails", {{kMultiplex, 0x1600, Regs(0x1680)}}, {}, 0},
      {"probe 4 AL FFh fails", {{kMultiplex, 0x1600, Regs(0x16FF)}}, {}, 0},
      {"F4h answers 1", {{kDos, 0xF400, Regs(0xF401)}}, {}, 5},
      {"F4h answers 2", {{kDos, 0xF400, Regs(0x0002)}}, {}, 5},
      {"F4h answers 3", {{kDos, 0xF400, Regs(0xF403)}}, {}, 0},
      {"Windows real or standard mode", {{kMultiplex, 0x4680, Regs(0x0000)}}, {}, 6},
      {"probe 6 AX unchanged fails", {{kMultiplex, 0x4680, Regs(0x4680)}}, {}, 0},
      {"task switcher at ES:DI 1234h:0000h",
       {{kMultiplex, 0x4B02, Regs(0x0000, 0, 0, 0, 0x0000, 0x1234)}},
       {},
       7},
      {"task switcher at ES:DI 0000h:0010h",
       {{kMultiplex, 0x4B02, Regs(0x0000, 0, 0, 0, 0x0010, 0x0000)}},
       {},
       7},
      {"probe 7 ES:DI 0:0 with AX 0 fails",
       {{kMultiplex, 0x4B02, Regs(0x0000, 0, 0, 0, 0x0000, 0x0000)}},
       {},
       0},
      {"probe 7 non-zero ES:DI with AX non-zero fails",
       {{kMultiplex, 0x4B02, Regs(0x0001, 0, 0, 0, 0x5678, 0x1234)}},
       {},
       0},
      {"MDOS+ below 1234h:5678h", {Vector15(0x1234, 0x5678)}, {{0x179B, 0x0003, "MDOS+"}}, 8},
      {"other bytes below the entry point",
       {Vector15(0x1234, 0x5678)},
       {{0x179B, 0x0003, "MDOS-"}},
       0},
      {"entry offset 2 reads the bytes before it in memory",
       {Vector15(0x1234, 0x0002)},
       {{0x1233, 0x000D, "MDOS+"}},
       8},
      {"entry offset 2 does not read the end of its own segment",
       {Vector15(0x1234, 0x0002)},
       {{0x1234, 0xFFFD, "MDOS+"}},
       0},
      {"entry at 0000h:0003h wraps to the top of memory",
       {Vector15(0x0000, 0x0003)},
       {{0xFFFF, 0x000E, "MDOS+"}},
       8},
      {"entry at FFFFh:FFFFh wraps the segment modulo 65536",
       {Vector15(0xFFFF, 0xFFFF)},
       {{0x0FFE, 0x000A, "MDOS+"}},
       8},
      {"BIOS function 00h DX 0798h", {{kBios, 0x0000, Regs(0x0000, 0, 0, 0x0798)}}, {}, 9},
      {"BIOS function 00h DX 0797h", {{kBios, 0x0000, Regs(0x0000, 0, 0, 0x0797)}}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built per case, so that no answer or memory from one case can satisfy a probe in the next.
    ScriptedInterrupts services;
    for (const Answer& a : c.answers) services.Answer(a.vector, a.ax_in, a.out);
    for (const Bytes& b : c.memory) services.Memory(b.segment, b.offset, b.five);
    // EEh is no kind the table expects, so a case expecting 0 passes only if the detection itself
    // stores the 0.
    envdetect::MultitaskerKind = 0xEE;
    envdetect::DetectMultitasker(services);
    EXPECT_EQ(envdetect::MultitaskerKind, c.expected);
  }
}

// With every service answering but knowing nothing, all ten probes run in
// order with exactly their registers, and none takes an unchanged register
// for an answer.
TEST(DetectMultitasker, AsksTheTenProbesWithTheirRegisters) {
  ScriptedInterrupts services;
  services.EchoUnscripted(true);
  envdetect::DetectMultitasker(services);
  EXPECT_EQ(envdetect::MultitaskerKind, 0);

  struct Expected {
    std::uint8_t vector;
    Registers in;
  };
  // AX 3000h stands in the list twice. As the third probe it looks for version 20 (kind 3); as the
  // tenth it looks for version 30 (kind 10), which therefore wins only when every probe before it
  // has failed.
  const Expected expected[] = {
      {kDos, Regs(0x2B01, 0, 0x4445, 0x5351)},
      {kBios, Regs(0x1022, 0x0000)},
      {kDos, Regs(0x3000)},
      {kMultiplex, Regs(0x1600)},
      {kDos, Regs(0xF400)},
      {kMultiplex, Regs(0x4680)},
      {kMultiplex, Regs(0x4B02, 0x0000, 0, 0, 0x0000, 0x0000)},
      {kDos, Regs(0x3515)},
      {kBios, Regs(0x0000)},
      {kDos, Regs(0x3000)},
  };
  // ASSERT rather than EXPECT: a wrong count ends the test here, before the loop indexes calls
  // that were not made.
  ASSERT_EQ(services.Calls().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE("probe " + std::to_string(i + 1));
    const auto& call = services.Calls()[i];
    EXPECT_EQ(call.vector, expected[i].vector);
    EXPECT_EQ(call.in.ax, expected[i].in.ax);
    EXPECT_EQ(call.in.bx, expected[i].in.bx);
    EXPECT_EQ(call.in.cx, expected[i].in.cx);
    EXPECT_EQ(call.in.dx, expected[i].in.dx);
    EXPECT_EQ(call.in.di, expected[i].in.di);
    EXPECT_EQ(call.in.es, expected[i].in.es);
  }
  // Probe 8 read the five bytes below vector 0000h:0000h, at the top of memory.
  ASSERT_EQ(services.Reads().size(), 1u);
  // The vector came back as 0000h:0000h; 0 less 5 wraps to FFFFBh, which is FFFFh:000Bh.
  EXPECT_EQ(services.Reads()[0].segment, 0xFFFF);
  EXPECT_EQ(services.Reads()[0].offset, 0x000B);
}

TEST(DetectMultitasker, FirstSuccessEndsTheDetection) {
  ScriptedInterrupts services;
  services.Answer(kBios, 0x1022, Regs(0x1022, 0x0001));
  envdetect::DetectMultitasker(services);
  EXPECT_EQ(envdetect::MultitaskerKind, 2);
  // Probe 1 gets no scripted answer and fails, probe 2 holds. A third call would mean that the
  // detection went on after its success.
  EXPECT_EQ(services.Calls().size(), 2u);
}

TEST(DetectMultitasker, HostCarriesOutNoProbe) {
  // Starts from a value other than the expected 0, so a run that stored nothing would fail the
  // check.
  envdetect::MultitaskerKind = 0xEE;
  envdetect::DetectMultitasker(platform::HostInterrupts());
  EXPECT_EQ(envdetect::MultitaskerKind, 0);
}

}  // namespace
