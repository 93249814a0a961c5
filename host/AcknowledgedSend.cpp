/*
 * Writes one line, with a carriage return added, until the answer is exactly "OK:", and gives up
 * after kSendsPerCommand sends or as soon as the link returns 0.
 */
#include "host/AcknowledgedSend.h"

#include "host/CommandTracker.h"
#include "platform/hostsupport/HostAbort.h"
#include "seriallink/CTalvaneTX500SerialComms.h"

namespace {
constexpr const char* kAcknowledgement = "OK:";
}  // namespace

ESendResult SendUntilAcknowledged(CTalvaneTX500SerialComms& link, const std::string& strLine, bool bAnswerAbort,
                                  CString& strReply) {
  CString strCommand((strLine + "\r").c_str());
  for (int nSend = 1; nSend <= CCommandTracker::kSendsPerCommand; ++nSend) {
    // An abort already requested on entry throws before anything is written.
    if (bAnswerAbort && IsHostAbortRequested()) {
      ThrowHostAbortException();
    }
    if (link.SendAndReceiveAS(strCommand, strReply) == 0) {
      return ESendResult::PortClosed;
    }
    if (strReply.Str() == kAcknowledgement) {
      return ESendResult::Acknowledged;
    }
  }
  return ESendResult::NotAcknowledged;
}
