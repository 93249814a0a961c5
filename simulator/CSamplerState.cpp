/*
 * Applies one parsed command to the remembered sampler state, testing for refusals before a case
 * assigns anything and keeping position, standard and home exclusive: each move sets one and
 * clears the other two.
 */
#include "simulator/CSamplerState.h"

ESamplerError CSamplerState::Apply(const CParsedSamplerLine& parsed, double dNowMs) {
  if (!parsed.IsValid()) return parsed.m_eError;

  switch (parsed.m_eCommand) {
    case ESamplerCommand::Tray:
      m_nTrayCapacity = parsed.m_nArgument;
      break;
    case ESamplerCommand::Position:
      if (m_nTrayCapacity == 0) return ESamplerError::NoTray;
      // Valid positions end one below four racks: with a capacity of 60, 239 passes and 240 is
      // refused.
      if (parsed.m_nArgument >= kSamplerRacks * m_nTrayCapacity) return ESamplerError::Range;
      // The arm lifts the probe before it moves.
      m_bProbeDown = false;
      m_nPosition = parsed.m_nArgument;
      m_nStandard = 0;
      m_bHome = false;
      break;
    case ESamplerCommand::Standard:
      m_bProbeDown = false;
      m_nStandard = parsed.m_nArgument;
      m_nPosition = -1;
      m_bHome = false;
      break;
    case ESamplerCommand::Down:
      m_bProbeDown = true;
      m_nDownValue = parsed.m_nArgument;
      break;
    case ESamplerCommand::Up:
      m_bProbeDown = false;
      break;
    case ESamplerCommand::Home:
      m_bProbeDown = false;
      m_nPosition = -1;
      m_nStandard = 0;
      m_bHome = true;
      break;
    case ESamplerCommand::Rinse:
      m_bRinsePumpOn = true;
      break;
    case ESamplerCommand::PumpOff:
      m_bRinsePumpOn = false;
      break;
    case ESamplerCommand::SetAux1:
      // Setting an output that is already on starts no new pulse.
      if (!m_bAux1On) {
        m_bAux1On = true;
        m_dAux1SetMs = dNowMs;
      }
      break;
    case ESamplerCommand::ResetAux1:
      // A pulse is kept only if the output was on: set at 100, set again at 150 and reset at 250
      // gives one pulse of 150 ms. The reset time is stored either way.
      if (m_bAux1On) m_vecAux1Pulses.push_back({m_dAux1SetMs, dNowMs, dNowMs - m_dAux1SetMs});
      m_bAux1On = false;
      m_dAux1ResetMs = dNowMs;
      break;
  }
  return ESamplerError::None;
}
