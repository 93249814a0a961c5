/*
 * Range-checks the numeric fault settings, and converts line-end choices to bytes and from their
 * text names. Validate tests lower bounds through one helper, then the pace's own range; it
 * changes no setting and reports only the first that fails.
 */
#include "simulator/CSimulatorFaults.h"

namespace {
bool CheckAtLeast(int nValue, int nLeast, const char* pszName, std::string* pError) {
  if (nValue >= nLeast) return true;
  if (pError)
    *pError = std::string(pszName) + " must be at least " + std::to_string(nLeast) + ", not " + std::to_string(nValue);
  return false;
}
}  // namespace

bool CSimulatorFaults::Validate(std::string* pError) const {
  // The || chain stops at the first failure, so pError is written at most once. Only the babble
  // interval refuses 0.
  if (!CheckAtLeast(m_nAnswerNth, 0, "answer-nth", pError) || !CheckAtLeast(m_nDelayMs, 0, "delay", pError) ||
      !CheckAtLeast(m_nStaleDelayMs, 0, "stale delay", pError) ||
      !CheckAtLeast(m_nBabbleIntervalMs, 1, "babble interval", pError) ||
      !CheckAtLeast(m_nLongAnswer, 0, "long-answer", pError) ||
      !CheckAtLeast(m_nHangUpAfter, 0, "hangup-after", pError) ||
      !CheckAtLeast(m_nHangUpMidAnswer, 0, "hangup-mid", pError) || !CheckAtLeast(m_nPaceBaud, 0, "pace", pError) ||
      !CheckAtLeast(m_nChunkSize, 0, "chunk size", pError) || !CheckAtLeast(m_nChunkGapMs, 0, "chunk gap", pError))
    return false;
  // Below 10 baud a byte would take over a second; such a setting is a typing slip.
  if (m_nPaceBaud != 0 && (m_nPaceBaud < 10 || m_nPaceBaud > kMaxPaceBaud)) {
    if (pError)
      *pError = "pace must be 0 (off) or from 10 to " + std::to_string(kMaxPaceBaud) + " baud, not " +
                std::to_string(m_nPaceBaud);
    return false;
  }
  return true;
}

const char* GetLineEndBytes(ESimulatorLineEnd eLineEnd) {
  switch (eLineEnd) {
    case ESimulatorLineEnd::CR:
      return "\r";
    case ESimulatorLineEnd::CRLF:
      return "\r\n";
    case ESimulatorLineEnd::LF:
      return "\n";
  }
  // Reached only with a value outside the enumerators, such as a cast integer.
  return "\r";
}

bool ParseLineEnd(const std::string& sText, ESimulatorLineEnd* pLineEnd) {
  // The match is exact, so "CR" is refused; on refusal *pLineEnd keeps its old value.
  if (sText == "cr")
    *pLineEnd = ESimulatorLineEnd::CR;
  else if (sText == "crlf")
    *pLineEnd = ESimulatorLineEnd::CRLF;
  else if (sText == "lf")
    *pLineEnd = ESimulatorLineEnd::LF;
  else
    return false;
  return true;
}
