// Module-internal: the one path of every command to the sampler. Builds the line ("%s%d\r", or
// "%s\r" when the number is 0), sends it through the link and waits for "OK:", three sends at
// most. Runs on the caller's thread; a communications exception from the link passes through,
// and leaves the tray to be given again by the next injection (s_bRacksChanged).
// A host's abort request (HostAbort.h) raises CHostAbortException before a send, never during one.
#pragma once

#include "platform/mfc/CString.h"

class CTalvaneTX500SerialComms;

// 1 when the sampler acknowledged the command, 0 when it did not within three sends.
int SendSamplerCommand(CString strCommand, int nNumber, CTalvaneTX500SerialComms* pComms);

// The command line as it goes out.
CString FormatSamplerCommand(const CString& strCommand, int nNumber);

inline constexpr int kMaxCommandSends = 3;
inline constexpr const char* kSamplerAcknowledgement = "OK:";
inline constexpr int kSamplerAcknowledgementLength = 3;
