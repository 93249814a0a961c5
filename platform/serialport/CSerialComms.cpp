#include "platform/serialport/CSerialComms.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>

#include "platform/serialport/CSerialCommsImpl.h"
#include "platform/serialport/SerialSession.h"

namespace {

// One read takes at most this much, which bounds what the receive buffer holds beyond a line.
constexpr size_t kReadChunk = 512;

// Nothing but the port library's own exceptions leaves a call: a failure of the standard
// library inside (no memory, a broken invariant) becomes the MFC exception of its kind, so a
// host that catches what the interface names catches everything.
template <class Call>
auto Guarded(const CString& strDevice, Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  } catch (const std::exception& error) {
    throw new CSerialPortException(strDevice, CString("internal failure of the port: ") + error.what());
  }
}

// What happened on the line, reported to the traffic monitor once the port's locks are let go,
// so that a monitor that is slow, or that calls the port itself, holds nobody up.
struct CPendingTraffic {
  std::optional<ESerialTraffic> eKind;
  CString strText;
  std::chrono::steady_clock::time_point time;  // when it happened, not when it is reported

  void Report(const CString& strDevice) const {
    if (eKind) {
      ReportSerialTraffic(*eKind, strDevice, strText, time);
    }
  }
};

// Reads what is waiting, without waiting: true when characters came (into the receiver, or
// onto pRaw). The transport raises when the line is gone.
bool ReadWaiting(CSerialComms::CImpl& impl, std::string* pRaw = nullptr) {
  char buffer[kReadChunk];
  const size_t n = impl.pTransport->Read(buffer, sizeof buffer);
  if (n == 0) {
    return false;
  }
  if (pRaw != nullptr) {
    pRaw->append(buffer, n);
  } else {
    impl.receiver.Absorb(buffer, n, impl.chEndOfData);
  }
  return true;
}

// Waits for characters until the deadline and reads them into buffer (kReadChunk long): how
// many came, 0 when none did. Raises when the line hangs up or fails meanwhile.
TREVORA_HOT size_t WaitAndRead(CSerialComms::CImpl& impl, const CSerialDeadline& deadline, char* pBuffer) {
  const size_t nSoon = impl.pTransport->ReadSoon(pBuffer, kReadChunk, deadline);
  if (nSoon != 0) {
    return nSoon;
  }
  const short nEvents = SerialIo::WaitForEvents(impl.pTransport->GetDescriptor(), POLLIN, deadline, impl.strPortName);
  if (nEvents == 0) {
    return 0;
  }
  const size_t n = impl.pTransport->Read(pBuffer, kReadChunk);
  if (n == 0 && (nEvents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    SerialIo::RaiseEvents(impl.strPortName, nEvents);
  }
  return n;
}

// Waits for characters until the deadline and takes them in: false when none came.
bool WaitForCharacters(CSerialComms::CImpl& impl, const CSerialDeadline& deadline) {
  char buffer[kReadChunk];
  const size_t n = WaitAndRead(impl, deadline, buffer);
  if (n != 0) {
    impl.receiver.Absorb(buffer, n, impl.chEndOfData);
  }
  return n != 0;
}

// DiscardReceived's work, under the receive lock of an open port.
TREVORA_HOT void DrainLocked(CSerialComms::CImpl& impl, int nMaxCharacters) {
  size_t nLeft = static_cast<size_t>(std::max(nMaxCharacters, 0));
  for (;;) {
    const size_t nHeld = impl.receiver.Unread();
    if (nHeld > nLeft) {
      impl.receiver.Skip(nLeft);
      return;
    }
    nLeft -= nHeld;
    // Nothing of a line is held back any more, so nothing is dropped from what comes now.
    impl.receiver.Clear();
    if (nLeft == 0 || impl.pTransport->NothingWaiting() || !ReadWaiting(impl)) {
      return;
    }
  }
}

// The write of WriteString, under the write lock of an open port.
TREVORA_HOT void WriteLocked(CSerialComms::CImpl& impl, const char* pData, size_t nCount) {
  const DWORD dwTimeout = impl.dwTimeout;
  NotifySerialWrite(pData, nCount);
  impl.pTransport->WriteAll(pData, nCount, CSerialDeadline(dwTimeout, CSerialDeadline::Deferred{}), dwTimeout);
}

// WaitForIncomingString's wait, under the receive lock of an open port: true with the line,
// false with what there is of one when the time-out ends first.
TREVORA_HOT bool WaitForLineLocked(CSerialComms::CImpl& impl, std::string& line) {
  // Started by the first wait, which then waits the whole time-out: one reading of the clock.
  const CSerialDeadline deadline(impl.dwTimeout, CSerialDeadline::Deferred{});
  if (impl.receiver.TakeLine(line, impl.chEndOfData)) {
    return true;
  }
  for (;;) {
    // Wait first: right after a command is written its answer is not there yet, and a read
    // would only find nothing. What came is taken in, and the line taken when it is whole.
    char buffer[kReadChunk];
    const size_t n = WaitAndRead(impl, deadline, buffer);
    if (n != 0 && impl.receiver.AbsorbAndTakeLine(buffer, n, impl.chEndOfData, line)) {
      return true;
    }
    if (deadline.Passed()) {
      // A line that is there already counts, even at the deadline; one more read is all it
      // costs, however busy the line.
      ReadWaiting(impl);
      if (impl.receiver.TakeLine(line, impl.chEndOfData)) {
        return true;
      }
      impl.pTransport->CheckAfterTimeOut(impl.dwTimeout);
      return false;
    }
  }
}

}  // namespace

BOOL CSerialComms::OpenSerialPort() {
  CImpl& impl = *m_pImpl;
  std::scoped_lock lock(impl.mxReceive, impl.mxWrite);
  if (impl.bOpen) {
    return TRUE;
  }
  return Guarded(impl.strPortName, [&]() -> BOOL {
    CSerialPortChoice choice;
    if (!ChooseSerialPort(impl.strRegistryKey, impl.nPortIndex, choice, impl.strLastFailure)) {
      return FALSE;
    }
    impl.strPortName = choice.strDevice;
    CSerialLineSettings settings;
    settings.dwBaudRate = impl.dwBaudRate;
    settings.nDataBits = choice.nDataBits;
    settings.chParity = choice.chParity;
    settings.nStopBits = impl.nStopBits;
    settings.dwTimeout = impl.dwTimeout;
    std::unique_ptr<CSerialTransport> pTransport = MakeSerialTransport(choice.strDevice);
    if (!pTransport->Open(choice.strDevice, settings, impl.strLastFailure)) {
      return FALSE;
    }
    impl.pTransport = std::move(pTransport);
    m_hFile = impl.pTransport->GetDescriptor();
    m_bCloseOnDelete = FALSE;  // the transport owns the descriptor
    m_strFileName = choice.strDevice;
    impl.nDataBits = choice.nDataBits;
    impl.chParity = choice.chParity;
    impl.receiver.Clear();
    impl.strLastFailure.Empty();
    impl.bOpen = true;
    return TRUE;
  });
}

BOOL CSerialComms::CloseSerialPort() {
  CImpl& impl = *m_pImpl;
  std::scoped_lock lock(impl.mxReceive, impl.mxWrite);
  if (!impl.bOpen) {
    return TRUE;
  }
  impl.bOpen = false;
  m_hFile = hFileNull;
  impl.receiver.Clear();
  CString strFailure;
  impl.pTransport->Close(CSerialDeadline(impl.dwTimeout), strFailure);
  impl.pTransport.reset();
  if (!strFailure.IsEmpty()) {
    impl.strLastFailure = strFailure;
  }
  return TRUE;
}

void CSerialComms::Close() { CloseSerialPort(); }

bool CSerialComms::HasDeviceGone() const {
  std::lock_guard lock(m_pImpl->mxReceive);
  return m_pImpl->bOpen && m_pImpl->pTransport->HasHungUp();
}

int CSerialComms::GetBufferedCount() const {
  std::lock_guard lock(m_pImpl->mxReceive);
  return static_cast<int>(m_pImpl->receiver.Unread());
}

BOOL CSerialComms::WriteChar(char ch) { return CSerialComms::WriteString(CString(ch, 1), 1); }

BOOL CSerialComms::WriteString(CString strText, int nLength) {
  CImpl& impl = *m_pImpl;
  CPendingTraffic traffic;
  {
    std::lock_guard lock(impl.mxWrite);
    if (!impl.bOpen) {
      impl.strLastFailure = "cannot write: the port is not open";
      return FALSE;
    }
    const int nCount = std::clamp(nLength, 0, strText.GetLength());
    Guarded(impl.strPortName, [&] { WriteLocked(impl, strText.GetString(), static_cast<size_t>(nCount)); });
    if (IsSerialTrafficMonitored()) {
      traffic.eKind = ESerialTraffic::Written;
      traffic.time = std::chrono::steady_clock::now();
      traffic.strText = nCount == strText.GetLength() ? strText : strText.Left(nCount);
    }
  }
  traffic.Report(impl.strPortName);
  return TRUE;
}

BOOL CSerialComms::WriteString(CString strText) {
  const int nLength = strText.GetLength();
  return CSerialComms::WriteString(std::move(strText), nLength);
}

char CSerialComms::ReadChar() {
  CImpl& impl = *m_pImpl;
  std::lock_guard lock(impl.mxReceive);
  if (!impl.bOpen) {
    return 0;
  }
  return Guarded(impl.strPortName, [&]() -> char {
    if (impl.receiver.Unread() == 0) {
      // Nothing of a line is held back any more, so nothing is dropped from what comes now.
      impl.receiver.Clear();
      if (!ReadWaiting(impl)) {
        return 0;
      }
    }
    return impl.receiver.TakeChar();
  });
}

void CSerialComms::DiscardReceived(int nMaxCharacters) {
  CImpl& impl = *m_pImpl;
  std::lock_guard lock(impl.mxReceive);
  if (!impl.bOpen) {
    return;
  }
  Guarded(impl.strPortName, [&] { DrainLocked(impl, nMaxCharacters); });
}

CString CSerialComms::ReadString() {
  CImpl& impl = *m_pImpl;
  std::lock_guard lock(impl.mxReceive);
  if (!impl.bOpen) {
    return CString();
  }
  return Guarded(impl.strPortName, [&] {
    std::string text = impl.receiver.TakeAll();
    while (text.size() < static_cast<size_t>(kMaxReadString) && ReadWaiting(impl, &text)) {
    }
    if (text.size() > static_cast<size_t>(kMaxReadString)) {
      impl.receiver.Absorb(text.data() + kMaxReadString, text.size() - kMaxReadString, impl.chEndOfData);
      text.resize(kMaxReadString);
    }
    return CString(std::string_view(text));
  });
}

char CSerialComms::WaitForIncomingChar() {
  CImpl& impl = *m_pImpl;
  std::lock_guard lock(impl.mxReceive);
  if (!impl.bOpen) {
    return 0;
  }
  return Guarded(impl.strPortName, [&]() -> char {
    const CSerialDeadline deadline(impl.dwTimeout);
    while (impl.receiver.Unread() == 0) {
      // Nothing of a line is held back, so nothing that comes now is dropped.
      impl.receiver.Clear();
      if (ReadWaiting(impl)) {
        break;
      }
      if (deadline.Passed()) {
        return 0;
      }
      WaitForCharacters(impl, deadline);
    }
    return impl.receiver.TakeChar();
  });
}

CString CSerialComms::WaitForIncomingString() {
  CImpl& impl = *m_pImpl;
  CPendingTraffic traffic;
  {
    std::lock_guard lock(impl.mxReceive);
    if (!impl.bOpen) {
      return CString();
    }
    Guarded(impl.strPortName, [&] {
      std::string line;
      const bool bLine = WaitForLineLocked(impl, line);
      traffic.strText = CString(std::move(line));
      if (IsSerialTrafficMonitored()) {
        traffic.eKind = bLine ? ESerialTraffic::Received : ESerialTraffic::TimedOut;
        traffic.time = std::chrono::steady_clock::now();
      }
    });
  }
  traffic.Report(impl.strPortName);
  return std::move(traffic.strText);
}

BOOL CSerialComms::ExchangeLine(const CString& strCommand, CString& strLine, int nMaxDrain) {
  return ExchangeLine(strCommand, strLine, nMaxDrain, IsSerialTrafficMonitored());
}

TREVORA_HOT BOOL CSerialComms::ExchangeLine(const CString& strCommand, CString& strLine, int nMaxDrain, bool bReportTraffic) {
  if (bReportTraffic) {
    // The write's event is given before the wait begins, with no lock of the port held, so the
    // monitor sees the command while the answer is awaited: the three calls do just that.
    if (nMaxDrain > 0) {
      DiscardReceived(nMaxDrain);
    }
    if (!CSerialComms::WriteString(strCommand)) {
      return FALSE;
    }
    strLine = CSerialComms::WaitForIncomingString();
    return strLine.IsEmpty() ? FALSE : TRUE;
  }
  CImpl& impl = *m_pImpl;
  std::lock_guard receive(impl.mxReceive);
  if (!impl.bOpen) {
    std::lock_guard write(impl.mxWrite);
    impl.strLastFailure = "cannot write: the port is not open";
    return FALSE;
  }
  return Guarded(impl.strPortName, [&]() -> BOOL {
    if (nMaxDrain > 0) {
      DrainLocked(impl, nMaxDrain);
    }
    {
      // Taken after the receive lock, as nowhere else are both taken but together (open, close).
      std::lock_guard write(impl.mxWrite);
      WriteLocked(impl, strCommand.GetString(), static_cast<size_t>(strCommand.GetLength()));
    }
    std::string line;
    WaitForLineLocked(impl, line);
    strLine = CString(std::move(line));
    return strLine.IsEmpty() ? FALSE : TRUE;
  });
}
