/*
 * Pairs written lines with the replies that follow, and reports a wait at most once per command,
 * on the reply that closes it.
 */
#include "cli/WaitTracker.h"

namespace {
constexpr int kPulseSeconds = 1;

std::string_view WithoutReturn(std::string_view text) {
  if (!text.empty() && text.back() == '\r') {
    text.remove_suffix(1);
  }
  return text;
}
}  // namespace

void CWaitTracker::SetMethod(int nRinseTime, int nDownTime, bool bRinseWaits) {
  m_nRinseTime = nRinseTime;
  m_nDownTime = nDownTime;
  m_bRinseWaits = bRinseWaits;
}

void CWaitTracker::ClearMethod() { SetMethod(0, 0, false); }

void CWaitTracker::OnWritten(std::string_view text) {
  const std::string_view line = WithoutReturn(text);
  // The same line while still open is a resend, so its reply count must survive or the limit would
  // never be reached.
  if (!m_bCommandOpen || line != m_strCommand) {
    m_strCommand = std::string(line);
    m_nReplies = 0;
  }
  m_bCommandOpen = true;
}

std::optional<CMethodWait> CWaitTracker::OnReply(std::string_view text) {
  if (!m_bCommandOpen) {
    return std::nullopt;
  }
  // Counted before the test: unacknowledged replies 1 and 2 return nothing, the third closes the
  // command.
  ++m_nReplies;
  if (text != "OK:" && m_nReplies < kSendsPerCommand) {
    return std::nullopt;  // the module sends the line again
  }
  m_bCommandOpen = false;
  if (m_strCommand == "RINSE" && m_bRinseWaits) {
    return CMethodWait{"rinse", m_nRinseTime};
  }
  // Only the prefix counts: "DOWN=5" yields m_nDownTime, not 5.
  if (m_strCommand.rfind("DOWN=", 0) == 0) {
    return CMethodWait{"down", m_nDownTime};
  }
  if (m_strCommand == "SET AUX=1") {
    return CMethodWait{"pulse", kPulseSeconds};
  }
  return std::nullopt;
}
