#include "autosampler/SamplerCommand.h"

#include "autosampler/RackState.h"
#include "platform/hostsupport/HostAbort.h"
#include "platform/mfc/CException.h"
#include "seriallink/CTalvaneTX500SerialComms.h"

CString FormatSamplerCommand(const CString& strCommand, int nNumber) {
  CString strLine;
  if (nNumber != 0) {
    strLine.Format("%s%d\r", strCommand.GetString(), nNumber);
  } else {
    strLine.Format("%s\r", strCommand.GetString());
  }
  return strLine;
}

int SendSamplerCommand(CString strCommand, int nNumber, CTalvaneTX500SerialComms* pComms) {
  // A host's abort is answered here, between exchanges, never inside the link: the exchange under
  // way finishes, so the sampler is never left with half a line, and no new one begins.
  if (IsHostAbortRequested()) {
    ThrowHostAbortException();
  }
  CString strLine = FormatSamplerCommand(strCommand, nNumber);
  CString strReply;
  for (int nSends = 1;; ++nSends) {
    try {
      pComms->SendAndReceiveAS(strLine, strReply);
    } catch (CUserException*) {
      // The link failed (a communications fault, the port gone): the sampler may have been
      // switched off and on, or replaced, and have forgotten its tray, whichever command met
      // the fault. The next injection gives the tray again, whatever its rack.
      s_bRacksChanged = 1;
      throw;
    }
    // The whole reply: a comparison of C strings ends at a NUL, and "OK:" followed by a NUL and
    // noise (a line hit by interference, a device server's filler) is no acknowledgement.
    if (strReply.GetLength() == kSamplerAcknowledgementLength &&
        _mbscmp(reinterpret_cast<const unsigned char*>(strReply.GetString()),
                reinterpret_cast<const unsigned char*>(kSamplerAcknowledgement)) == 0) {
      return 1;
    }
    if (nSends >= kMaxCommandSends) {
      return 0;
    }
    if (IsHostAbortRequested()) {
      ThrowHostAbortException();
    }
  }
}
