// What the simulated TX-500 remembers between commands: tray, position, probe, rinse pump and
// auxiliary output 1 with the pulses it gave. A plain value: CSimulatedSampler owns the live one
// and hands out copies; a copy may be read on any thread, the live one only under its lock.
#pragma once

#include "simulator/SamplerCommandParser.h"

#include <cstdint>
#include <vector>

// One pulse of auxiliary output 1, times in milliseconds since the simulator started.
struct CSamplerAuxPulse {
  double m_dSetMs = 0.0;
  double m_dResetMs = 0.0;
  double m_dWidthMs = 0.0;
};

// Tray positions are counted over four racks of the announced size.
inline constexpr int kSamplerRacks = 4;

struct CSamplerState {
  int m_nTrayCapacity = 0;  // positions per rack last given by "TRAY=", 0 before any
  int m_nPosition = -1;     // last "POS=" argument, -1 when at home or at a standard
  int m_nStandard = 0;      // last "STD=" argument, 0 when not at a standard
  bool m_bHome = false;     // "HOME" was the last move
  bool m_bProbeDown = false;
  int m_nDownValue = 0;  // argument of the last "DOWN="
  bool m_bRinsePumpOn = false;
  bool m_bAux1On = false;
  double m_dAux1SetMs = -1.0;    // time of the last "SET AUX=1" that switched it on, -1 never
  double m_dAux1ResetMs = -1.0;  // time of the last "RES AUX=1", -1 never
  std::vector<CSamplerAuxPulse> m_vecAux1Pulses;
  std::uint64_t m_nCommandsReceived = 0;  // every line received, answered or not
  std::uint64_t m_nCommandsAccepted = 0;  // lines acted on and answered "OK:"

  // Acts on a parsed, valid command received at dNowMs. Returns ESamplerError::None when the
  // sampler did it, else the refusal (a position outside the tray); a refusal changes nothing.
  ESamplerError Apply(const CParsedSamplerLine& parsed, double dNowMs);
};
