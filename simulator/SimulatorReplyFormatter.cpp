/*
 * Builds an answer by applying the enabled faults one after another to a copy of the reply, each
 * working on the result of the one before. The order shows in the bytes: padding counts the
 * sequence number, and the line end escapes every other fault.
 */
#include "simulator/SimulatorReplyFormatter.h"

std::string NumberSamplerReply(const std::string& sReply, std::uint64_t nSequence) {
  std::string sNumbered = sReply;
  if (sNumbered.empty() || sNumbered.back() != ':') sNumbered += ':';
  sNumbered += std::to_string(nSequence);
  return sNumbered;
}

std::string FormatSamplerAnswer(const std::string& sReply, std::uint64_t nSequence, const CSimulatorFaults& faults) {
  std::string sAnswer = faults.m_bNumberReplies ? NumberSamplerReply(sReply, nSequence) : sReply;

  // Pads but never shortens: "OK:17" with a length of 8 becomes "OK:17XXX".
  if (faults.m_nLongAnswer > 0 && sAnswer.size() < static_cast<std::size_t>(faults.m_nLongAnswer))
    sAnswer.append(static_cast<std::size_t>(faults.m_nLongAnswer) - sAnswer.size(), 'X');

  if (faults.m_bLowerCase) {
    for (char& c : sAnswer) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }

  if (faults.m_bGarble && !sAnswer.empty()) sAnswer[sAnswer.size() > 1 ? 1 : 0] = '#';

  if (faults.m_bNoise) {
    // What a wrong parity or baud setting does to a line: a stray NUL and bit 7 set.
    std::string sNoisy(1, '\0');
    // The leading NUL stays as it is; 'O' (0x4F) goes out as 0xCF.
    for (char c : sAnswer) sNoisy += static_cast<char>(static_cast<unsigned char>(c) | 0x80u);
    sAnswer = std::move(sNoisy);
  }

  sAnswer += GetLineEndBytes(faults.m_eLineEnd);
  return sAnswer;
}
