/*
 * Turns one received line into the ordered list of outputs it causes, without writing to the line
 * itself. Respond records the line, takes its number and a copy of the faults under the shared
 * mutex, and builds echo, answer, hang-up mark and stale text from that copy. The line is applied
 * to the sampler state only when neither overflow nor a fault has settled the reply.
 */
#include "simulator/CSimulatorResponder.h"

#include "simulator/SamplerCommandParser.h"
#include "simulator/SimulatorReplyFormatter.h"

#include <algorithm>

void CSimulatorResponder::Reset() {
  m_sLastLine.clear();
  m_bHaveLastLine = false;
  m_nSameLineCount = 0;
}

bool CSimulatorResponder::IsAnsweredSend(const std::string& sLine, int nAnswerNth) {
  if (m_bHaveLastLine && sLine == m_sLastLine)
    ++m_nSameLineCount;
  else {
    m_sLastLine = sLine;
    m_bHaveLastLine = true;
    m_nSameLineCount = 1;
  }
  // With nAnswerNth 3, sends 1 and 2 of a line return false and the third returns true; the count
  // then goes back to 0, so the sixth is the next answered. A different line in between starts
  // again at 1.
  if (m_nSameLineCount < nAnswerNth) return false;
  m_nSameLineCount = 0;
  return true;
}

std::vector<COutgoing> CSimulatorResponder::Respond(const CReceivedLine& line) {
  const double dNowMs = m_Shared.MsSinceStart(line.m_tArrived);
  m_Shared.m_pTranscript->Add(dNowMs, "rx", line.m_sRecord);
  m_Shared.m_pTranscript->AddReceivedLine(line.m_bOverflow ? line.m_sRaw.substr(0, line.m_sRaw.size() - 1)
                                                           : line.m_sLine);

  std::uint64_t nSequence;
  CSimulatorFaults faults;
  {
    // SetFaults may run on another thread; one copy keeps the whole line under one set of faults.
    // Unanswered lines use up a sequence number too.
    std::lock_guard<std::mutex> lock(*m_Shared.m_pMutex);
    nSequence = ++m_Shared.m_pState->m_nCommandsReceived;
    faults = *m_Shared.m_pFaults;
  }
  std::vector<COutgoing> vecOut;
  if (!line.m_bAnswer) return vecOut;

  bool bAnswer = true;
  if (!faults.m_bSilent) {
    if (faults.m_bEcho) {
      COutgoing echo;
      echo.m_sBytes = line.m_sRaw;
      echo.m_tNotBefore = line.m_tArrived;
      echo.m_bChunked = true;
      vecOut.push_back(std::move(echo));
    }
    if (faults.m_nAnswerNth > 1) bAnswer = IsAnsweredSend(line.m_sLine, faults.m_nAnswerNth);
  } else {
    bAnswer = false;
  }

  // With >= a limit set below the current count still takes effect on the next line.
  const bool bHangUpMid =
      faults.m_nHangUpMidAnswer > 0 && line.m_nOnThisLine >= static_cast<std::uint64_t>(faults.m_nHangUpMidAnswer);
  const bool bHangUpAfter =
      faults.m_nHangUpAfter > 0 && line.m_nOnThisLine >= static_cast<std::uint64_t>(faults.m_nHangUpAfter);

  if (bAnswer) {
    std::string sReply;
    if (line.m_bOverflow) {
      sReply = GetSamplerErrorReply(ESamplerError::TooLong);
    } else if (!faults.m_sErrorReply.empty()) {
      sReply = faults.m_sErrorReply;
    } else if (!faults.m_sRefusePrefix.empty() && line.m_sLine.starts_with(faults.m_sRefusePrefix)) {
      sReply = kSimulatorRefusal;
    } else {
      const CParsedSamplerLine parsed = ParseSamplerLine(line.m_sLine);
      std::lock_guard<std::mutex> lock(*m_Shared.m_pMutex);
      const ESamplerError eResult = m_Shared.m_pState->Apply(parsed, dNowMs);
      if (eResult == ESamplerError::None) ++m_Shared.m_pState->m_nCommandsAccepted;
      sReply = GetSamplerErrorReply(eResult);
    }
    COutgoing answer;
    answer.m_sBytes = FormatSamplerAnswer(sReply, nSequence, faults);
    answer.m_tNotBefore = line.m_tArrived + std::chrono::milliseconds(faults.m_nDelayMs);
    answer.m_bChunked = true;
    // Halfway, but at least one byte: 5 bytes give 2, while 1 byte would give 0.
    if (bHangUpMid) answer.m_nHangUpAt = std::max<std::size_t>(1, answer.m_sBytes.size() / 2);
    vecOut.push_back(std::move(answer));
  }
  // This holds even when no answer goes out; returning here leaves out the stale text.
  if (bHangUpMid || bHangUpAfter) {
    COutgoing mark;
    mark.m_bHangUpMark = true;
    vecOut.push_back(std::move(mark));
    return vecOut;
  }
  if (bAnswer && !faults.m_sStaleText.empty()) {
    COutgoing stale;
    stale.m_sBytes = faults.m_sStaleText;
    stale.m_tNotBefore = line.m_tArrived;
    stale.m_tLeadGap = std::chrono::milliseconds(faults.m_nStaleDelayMs);
    stale.m_bChunked = true;
    vecOut.push_back(std::move(stale));
  }
  return vecOut;
}
