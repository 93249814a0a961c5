#include "autosampler/SamplerCommand.h"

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
  CString strLine = FormatSamplerCommand(strCommand, nNumber);
  CString strReply;
  for (int nSends = 1;; ++nSends) {
    pComms->SendAndReceiveAS(strLine, strReply);
    if (_mbscmp(reinterpret_cast<const unsigned char*>(strReply.GetString()),
                reinterpret_cast<const unsigned char*>(kSamplerAcknowledgement)) == 0) {
      return 1;
    }
    if (nSends >= kMaxCommandSends) {
      return 0;
    }
  }
}
