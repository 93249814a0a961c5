// The simulated sampler's reading of command lines: every line is either a command, spelt
// exactly as the module writes it ("%s%d\r", no number for 0), or a refusal with its own reply
// and a reason; applied in turn, the commands keep the sampler's state within its rules.
// Input: the bytes of one or more lines, a carriage return after each.

#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzTargets.h"
#include "simulator/CSamplerState.h"
#include "simulator/SamplerCommandParser.h"

namespace {

bool TakesNumber(ESamplerCommand eCommand) {
  switch (eCommand) {
    case ESamplerCommand::Tray:
    case ESamplerCommand::Position:
    case ESamplerCommand::Down:
    case ESamplerCommand::Standard:
      return true;
    default:
      return false;
  }
}

bool IsTraySize(int n) { return n == 0 || n == 21 || n == 24 || n == 40 || n == 60 || n == 90; }

void CheckLine(std::string_view line, CSamplerState& state, double dNowMs) {
  const CParsedSamplerLine parsed = ParseSamplerLine(line);
  const std::string strReply = GetSamplerErrorReply(parsed.m_eError);
  if (!parsed.IsValid()) {
    FUZZ_CHECK(!parsed.m_sDetail.empty());
    FUZZ_CHECK(strReply.rfind("ERR:", 0) == 0);
    FUZZ_CHECK(state.Apply(parsed, dNowMs) == parsed.m_eError);
    return;
  }
  FUZZ_CHECK(strReply == "OK:");
  // The line is the command as the module writes it; "0" is the one other spelling of zero.
  const std::string strText = GetSamplerCommandText(parsed.m_eCommand);
  FUZZ_CHECK(TakesNumber(parsed.m_eCommand) || parsed.m_nArgument == 0);
  const std::string strCanonical =
      strText + (parsed.m_nArgument != 0 ? std::to_string(parsed.m_nArgument) : std::string());
  FUZZ_CHECK(line == strCanonical ||
             (TakesNumber(parsed.m_eCommand) && parsed.m_nArgument == 0 && line == strText + "0"));
  const CParsedSamplerLine again = ParseSamplerLine(strCanonical);
  FUZZ_CHECK(again.IsValid() && again.m_eCommand == parsed.m_eCommand && again.m_nArgument == parsed.m_nArgument);

  const CSamplerState before = state;
  const ESamplerError eResult = state.Apply(parsed, dNowMs);
  if (eResult != ESamplerError::None) {
    // A refusal changes nothing.
    FUZZ_CHECK(eResult == ESamplerError::NoTray || eResult == ESamplerError::Range);
    FUZZ_CHECK(parsed.m_eCommand == ESamplerCommand::Position);
    FUZZ_CHECK(state.m_nPosition == before.m_nPosition && state.m_bProbeDown == before.m_bProbeDown);
    return;
  }
  FUZZ_CHECK(IsTraySize(state.m_nTrayCapacity));
  if (parsed.m_eCommand == ESamplerCommand::Position) {
    FUZZ_CHECK(state.m_nPosition >= 0 && state.m_nPosition < kSamplerRacks * state.m_nTrayCapacity);
  }
  FUZZ_CHECK(!state.m_bHome || (state.m_nPosition == -1 && state.m_nStandard == 0));
  FUZZ_CHECK(state.m_nStandard >= 0 && state.m_nStandard <= 10);
  for (const CSamplerAuxPulse& pulse : state.m_vecAux1Pulses) {
    FUZZ_CHECK(pulse.m_dWidthMs >= 0.0 && pulse.m_dResetMs >= pulse.m_dSetMs);
  }
}

}  // namespace

int FuzzSamplerCommand(const uint8_t* pData, size_t nSize) {
  const std::string_view input(reinterpret_cast<const char*>(pData), nSize);
  CSamplerState state;
  double dNowMs = 0.0;
  std::size_t nStart = 0;
  while (nStart <= input.size()) {
    const std::size_t nEnd = input.find('\r', nStart);
    const std::string_view line =
        input.substr(nStart, nEnd == std::string_view::npos ? std::string_view::npos : nEnd - nStart);
    CheckLine(line, state, dNowMs);
    dNowMs += 1.0;
    if (nEnd == std::string_view::npos) {
      break;
    }
    nStart = nEnd + 1;
  }
  return 0;
}
