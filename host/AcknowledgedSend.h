// One line sent to the sampler as the module sends a command: up to three sends until the
// sampler says "OK:". The host's service lines and its safe stop go out this way, straight
// through the link.
#pragma once

#include <string>

#include "platform/mfc/CString.h"

class CTalvaneTX500SerialComms;

// What came of a line sent until the sampler said "OK:".
enum class ESendResult { Acknowledged, NotAcknowledged, PortClosed };

// With bAnswerAbort a host's abort is answered before each send (CHostAbortException). strReply
// keeps the last answer. A fault of the link leaves as the link raises it.
ESendResult SendUntilAcknowledged(CTalvaneTX500SerialComms& link, const std::string& strLine, bool bAnswerAbort,
                                  CString& strReply);
