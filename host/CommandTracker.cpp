/*
 * Follows the lines written to the sampler and its replies, to tell when a command ends, which
 * wait follows it and which hazards may remain. OnWritten opens a command and adds its hazard;
 * OnReply counts answers against that command, closes it, and lifts a hazard only on an
 * acknowledgement.
 */
#include "host/CommandTracker.h"

#include "host/HostInterruption.h"

namespace {
constexpr int kPulseSeconds = 1;

std::string_view WithoutReturn(std::string_view text) noexcept {
  if (!text.empty() && text.back() == '\r') {
    text.remove_suffix(1);
  }
  return text;
}

// A text shorter than the prefix compares unequal, since substr stops at its end.
bool StartsWith(std::string_view text, std::string_view prefix) noexcept { return text.substr(0, prefix.size()) == prefix; }
}  // namespace

unsigned CCommandTracker::HazardsOf(std::string_view command) noexcept {
  command = WithoutReturn(command);
  if (command == "SET AUX=1") {
    return kHazardOutputSet;
  }
  if (command == "RINSE") {
    return kHazardPumpRunning;
  }
  if (StartsWith(command, "DOWN=")) {
    return kHazardProbeDown;
  }
  return 0;
}

void CCommandTracker::SetMethod(int nRinseTime, int nDownTime, bool bRinseWaits) {
  m_nRinseTime = nRinseTime;
  m_nDownTime = nDownTime;
  m_bRinseWaits = bRinseWaits;
}

// With zeros set, an acknowledged "DOWN=" still yields a wait, of 0, while "RINSE" yields none.
void CCommandTracker::ClearMethod() { SetMethod(0, 0, false); }

EHostPhase CCommandTracker::PhaseOf(std::string_view command) {
  command = WithoutReturn(command);
  if (command == "HOME") {
    return EHostPhase::Home;
  }
  if (StartsWith(command, "TRAY=")) {
    return EHostPhase::Tray;
  }
  if (command == "RINSE" || command == "PUMP OFF" || command == "UP") {
    return EHostPhase::Rinse;
  }
  if (StartsWith(command, "POS=")) {
    return EHostPhase::Position;
  }
  if (StartsWith(command, "STD=")) {
    return EHostPhase::Standard;
  }
  if (StartsWith(command, "DOWN=")) {
    return EHostPhase::Down;
  }
  if (StartsWith(command, "SET AUX=") || StartsWith(command, "RES AUX=")) {
    return EHostPhase::Pulse;
  }
  return EHostPhase::None;
}

int CCommandTracker::OnWritten(std::string_view text) {
  const std::string_view line = WithoutReturn(text);
  // The same line counts as a resend only while its command is open: a second "UP" before the
  // answer returns 2, but one after "OK:" starts again at 1.
  if (!m_bCommandOpen || line != m_strCommand) {
    m_strCommand = std::string(line);
    m_nReplies = 0;
    m_nSends = 0;
  }
  m_bCommandOpen = true;
  // Once a line is out, the sampler may act on it whatever its answer.
  m_uHazards |= HazardsOf(line);
  return ++m_nSends;
}

CReplyResult CCommandTracker::OnReply(std::string_view text) {
  CReplyResult result;
  if (!m_bCommandOpen) {
    return result;
  }
  if (text.empty()) {
    // The link takes an empty line for no answer and writes the line again: not a reply the
    // module sees, so none of its three.
    result.m_eEnd = ECommandEnd::Open;
    return result;
  }
  ++m_nReplies;
  const bool bAcknowledged = text == "OK:";
  // If kSendsPerCommand is 3, two wrong answers leave the command open and the third refuses it;
  // "OK:" as the third still acknowledges.
  if (!bAcknowledged && m_nReplies < kSendsPerCommand) {
    result.m_eEnd = ECommandEnd::Open;
    return result;
  }
  m_bCommandOpen = false;
  if (!bAcknowledged) {
    // The module ends the sequence at a refused command: no wait follows it.
    result.m_eEnd = ECommandEnd::Refused;
    return result;
  }
  result.m_eEnd = ECommandEnd::Acknowledged;
  // A refused command never gets here, so a refused "UP" leaves kHazardProbeDown set. "HOME" lifts
  // that hazard as well.
  if (m_strCommand == "RES AUX=1") {
    m_uHazards &= ~kHazardOutputSet;
  } else if (m_strCommand == "PUMP OFF") {
    m_uHazards &= ~kHazardPumpRunning;
  } else if (m_strCommand == "UP" || m_strCommand == "HOME") {
    m_uHazards &= ~kHazardProbeDown;
  }
  if (m_strCommand == "RINSE" && m_bRinseWaits) {
    result.m_wait = CMethodWait{EHostPhase::Rinse, m_nRinseTime};
  } else if (StartsWith(m_strCommand, "DOWN=")) {
    result.m_wait = CMethodWait{EHostPhase::Down, m_nDownTime};
  } else if (m_strCommand == "SET AUX=1") {
    result.m_wait = CMethodWait{EHostPhase::Pulse, kPulseSeconds};
  }
  return result;
}
