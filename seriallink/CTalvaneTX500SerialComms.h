// CTalvaneTX500SerialComms: the one RS-232 link to the TX-500, owned by the link registry
// (LinkRegistry.h); everyone else borrows it. The port state is the class's, shared by every
// control object. Runs on the caller's thread; any thread may exchange: one exchange (drain,
// write, wait for the answer) at a time holds the write lock, so each answer is its command's.
#pragma once

#include "inletframework/TrevoraExport.h"
#include "platform/mfc/CCriticalSection.h"
#include "platform/mfc/CString.h"
#include "platform/serialport/CSerialComms.h"

// The link's own private WriteString and WaitForIncomingString (taking the line by reference)
// hide the port's overloads on purpose: callers of the link go through WriteStringToAS and
// SendAndReceiveAS.
class TREVORA_API CTalvaneTX500SerialComms : public CSerialComms {
 public:
  CTalvaneTX500SerialComms();
  ~CTalvaneTX500SerialComms() override;  // closes the port first if it is open

  // 1 when the port is open, 0 when closed.
  int GetCommsStatus();
  // Open / close unless already so: 1 when the port is in the wanted state afterwards.
  int StartSamplerComms();
  int StopSamplerComms();
  // 0 when the port is not open (nothing written), else 1.
  int WriteStringToAS(CString& strLine);
  // Sends the command and puts the sampler's answer line into strReply: 1 when a line came,
  // 0 when the port is not open. When four sends bring no line, the user is told and a
  // CCommunicationsException* is raised; a fault of the port (CSerialPortException*, a
  // CUserException*) likewise. docs/recovery.md gives what a host does next.
  int SendAndReceiveAS(CString& strCommand, CString& strReply);
  UINT ViewReg();
  UINT SetupReg();

  // The drain before the first send reads at most this many characters, so that a line that
  // never falls silent cannot hold the exchange for ever.
  static constexpr int kMaxDrainCharacters = CSerialComms::kMaxLineLength;

 private:
  // Hiding the port's virtual overloads is the point (see above); clang would warn of it.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
  int WriteString(CString& strLine);
  int WaitForIncomingString(CString& strReply);
  // The drain and up to four attempts, with the write lock held: true when a line came.
  bool ExchangeLocked(CString& strCommand, CString& strReply, bool bReportTraffic);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

  CCriticalSection m_csWrite;
  static int m_sCommsStatus;
};

// The registry key of the link's settings, and its fixed line settings.
inline constexpr const char* kTalvaneRegistryKey = "Inlets\\InletKernel\\Trevora";
inline constexpr char kTalvaneEndOfData = 13;
inline constexpr DWORD kTalvaneTimeout = 4000;
inline constexpr int kTalvaneStopBits = 0;
inline constexpr DWORD kTalvaneBaudRate = 9600;

// The texts of a communications fault: the exception's, and the one the user is shown.
inline constexpr const char* kCommsFailureText =
    "Failed to communicate with the Talvane AutoSampler. : RS232 Communications Fault.";
inline constexpr const char* kCommsFaultMessage =
    "RS-232 Communications fault. The control failed to communicate with the Talvane AutoSampler.\n"
    "Select Reset Communications from the LC menu before attempting any other operation.";
inline constexpr UINT kCommsFaultMessageFlags = 48;
