#include "seriallink/CTalvaneTX500SerialComms.h"

#include <optional>
#include <utility>

#include "platform/hostsupport/HostSupport.h"
#include "platform/serialport/SerialSession.h"
#include "seriallink/CommsState.h"

int CTalvaneTX500SerialComms::m_sCommsStatus = 0;
int s_bCommsChanged = 0;

namespace {
constexpr int kOpenBit = 1;
constexpr int kAttempts = 4;

// The write lock for one exchange, taken and let go on every way out. Unlike CSingleLock it
// calls the lock itself rather than through its virtual functions: this is the one lock taken
// for every command, and taking it free costs no call then.
class CExchangeLock {
 public:
  explicit CExchangeLock(CCriticalSection& lock) : m_lock(lock) { m_lock.CCriticalSection::Lock(); }
  ~CExchangeLock() { m_lock.CCriticalSection::Unlock(); }
  CExchangeLock(const CExchangeLock&) = delete;
  CExchangeLock& operator=(const CExchangeLock&) = delete;

 private:
  CCriticalSection& m_lock;
};
}  // namespace

CTalvaneTX500SerialComms::CTalvaneTX500SerialComms() : CSerialComms(CString(kTalvaneRegistryKey), 0) {
  // A new link marks the port closed for the whole class, whatever an older one left there.
  m_sCommsStatus = 0;
  SetEndOfDataChar(kTalvaneEndOfData);
  SetTimeout(kTalvaneTimeout);
  SetNumberOfStopBits(kTalvaneStopBits);
  SetBaudRate(kTalvaneBaudRate);
  WriteToRegistry();
}

CTalvaneTX500SerialComms::~CTalvaneTX500SerialComms() { StopSamplerComms(); }

int CTalvaneTX500SerialComms::GetCommsStatus() { return m_sCommsStatus; }

int CTalvaneTX500SerialComms::StartSamplerComms() {
  if ((m_sCommsStatus & kOpenBit) != 0) {
    return 1;
  }
  if (!OpenSerialPort()) {
    return 0;
  }
  s_bCommsChanged = 1;
  m_sCommsStatus |= kOpenBit;
  return 1;
}

int CTalvaneTX500SerialComms::StopSamplerComms() {
  if ((m_sCommsStatus & kOpenBit) == 0) {
    return 1;
  }
  if (!CloseSerialPort()) {
    return 0;
  }
  s_bCommsChanged = 1;
  m_sCommsStatus &= ~kOpenBit;
  return 1;
}

int CTalvaneTX500SerialComms::WriteStringToAS(CString& strLine) {
  if ((m_sCommsStatus & kOpenBit) == 0) {
    return 0;
  }
  WriteString(strLine);
  return 1;
}

int CTalvaneTX500SerialComms::WriteString(CString& strLine) {
  // Before the lock, as for the exchange: the monitor is not run while the write lock is held.
  CSerialTrafficHold traffic;
  CSingleLock lock(&m_csWrite, TRUE);
  return CSerialComms::WriteString(strLine);
}

int CTalvaneTX500SerialComms::WaitForIncomingString(CString& strReply) {
  strReply = CSerialComms::WaitForIncomingString();
  return strReply.IsEmpty() ? 0 : 1;
}

TREVORA_HOT bool CTalvaneTX500SerialComms::ExchangeLocked(CString& strCommand, CString& strReply, bool bReportTraffic) {
  // Whatever arrived before this command (a late answer to an earlier one) is not its answer:
  // the first attempt drains first, the later ones do not.
  int nDrain = kMaxDrainCharacters;
  for (int nAttempt = 0; nAttempt < kAttempts; ++nAttempt) {
    const int nDrainNow = std::exchange(nDrain, 0);
    if ((m_sCommsStatus & kOpenBit) == 0) {
      if (nDrainNow != 0) {
        DiscardReceived(nDrainNow);
      }
      continue;
    }
    // The port's own write and wait, in one hold of its locks: the exchange holds the write
    // lock and the traffic hold already.
    CString strLine;
    if (ExchangeLine(strCommand, strLine, nDrainNow, bReportTraffic)) {
      strReply = std::move(strLine);
      return true;
    }
  }
  return false;
}

TREVORA_HOT int CTalvaneTX500SerialComms::SendAndReceiveAS(CString& strCommand, CString& strReply) {
  if ((m_sCommsStatus & kOpenBit) == 0) {
    return 0;
  }
  // With a traffic monitor, the hold (declared before the lock) keeps the exchange's events
  // until the lock is let go, so that the monitor never runs under it. Without one when the
  // exchange begins, the exchange reports nothing and needs no hold; a monitor set meanwhile
  // is given the next exchange.
  const bool bReportTraffic = IsSerialTrafficMonitored();
  std::optional<CSerialTrafficHold> traffic;
  if (bReportTraffic) {
    traffic.emplace();
  }
  const auto Fault = [&] {
    if (traffic) {
      traffic->Flush();
    }
    SendMessageBox(CString(kCommsFaultMessage), kCommsFaultMessageFlags);
  };
  try {
    {
      // Drain, write and wait are one exchange: another thread's command cannot take this
      // one's answer, nor its answer this one's. The lock is the write lock (it is recursive),
      // so a bare WriteStringToAS of another thread waits for the exchange too.
      CExchangeLock lock(m_csWrite);
      if (ExchangeLocked(strCommand, strReply, bReportTraffic)) {
        return 1;
      }
    }
    if (traffic) {
      traffic->Flush();
    }
    return ThrowCCommunicationsException(0, CString(kCommsFailureText));
  } catch (CCommunicationsException* pException) {
    Fault();
    throw pException;
  } catch (CUserException* pException) {
    Fault();
    throw pException;
  }
}

UINT CTalvaneTX500SerialComms::ViewReg() { return ViewRegistry(); }

UINT CTalvaneTX500SerialComms::SetupReg() { return SetupRegistry(); }
