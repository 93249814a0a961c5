/*
 * Picks the transport for a port name and holds the poll, write and error steps that
 * descriptor-based transports share. WriteAllTo tries the write first and goes to WaitForEvents
 * only when the descriptor takes nothing. IsGoneError parts a call that merely found the line not
 * ready from one that lost it, and the Raise functions turn a loss into a thrown exception. No
 * state is kept between calls.
 */
#include "platform/serialport/CSerialTransport.h"

#include <cerrno>
#include <cstring>
#include <poll.h>

#include "platform/serialport/CSerialPortException.h"
#include "platform/serialport/CRfc2217Transport.h"
#include "platform/serialport/CTcpTransport.h"
#include "platform/serialport/CTermiosTransport.h"
#include "platform/serialport/NetworkPortName.h"

std::unique_ptr<CSerialTransport> MakeSerialTransport(const CString& strPort) {
  switch (NetworkSchemeOf(strPort)) {
    case ENetworkScheme::Tcp:
      return std::make_unique<CTcpTransport>();
    case ENetworkScheme::Rfc2217:
      return std::make_unique<CRfc2217Transport>();
    case ENetworkScheme::None:
      break;
  }
  return std::make_unique<CTermiosTransport>();
}

namespace SerialIo {

CString OsText(int nError) {
  char buffer[256];
  // The GNU strerror_r may return a fixed string and leave buffer untouched, so its return value
  // is used, not buffer.
  return CString(strerror_r(nError, buffer, sizeof buffer));
}

bool IsGoneError(int nError) { return nError != EAGAIN && nError != EWOULDBLOCK && nError != EINTR; }

void RaiseHungUp(const CString& strDevice) {
  throw new CSerialPortException(strDevice,
                                 "the device hung up (USB adapter unplugged, cable pulled or the far end closed)");
}

void RaiseGone(const CString& strDevice, const char* pszDoing, int nError) {
  throw new CSerialPortException(strDevice, CString("the device is gone (") + pszDoing + ": " + OsText(nError) + ")");
}

void RaiseEvents(const CString& strDevice, short nEvents) {
  if ((nEvents & POLLNVAL) != 0) {
    throw new CSerialPortException(strDevice, "the port's descriptor is no longer valid");
  }
  if ((nEvents & POLLHUP) != 0) {
    RaiseHungUp(strDevice);
  }
  throw new CSerialPortException(strDevice, "the device reports an error");
}

bool PollsHungUp(int fd, short nEvents) {
  struct pollfd entry {
    fd, nEvents, 0
  };
  int n = 0;
  do {
    n = ::poll(&entry, 1, 0);
  } while (n < 0 && errno == EINTR);
  // poll reports POLLHUP, POLLERR and POLLNVAL unasked, but POLLRDHUP only when nEvents contains
  // it.
  return n > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0;
}

TREVORA_HOT short WaitForEvents(int fd, short nEvents, const CSerialDeadline& deadline, const CString& strDevice) {
  while (true) {
    struct pollfd entry {
      fd, nEvents, 0
    };
    const int n = ::poll(&entry, 1, deadline.RemainingMilliseconds());
    if (n > 0) {
      return entry.revents;
    }
    if (n == 0) {
      // An empty poll counts as a time-out only once the deadline itself has passed; until then
      // the wait resumes with what is left.
      if (deadline.Passed()) {
        return 0;
      }
      continue;
    }
    if (errno != EINTR) {
      RaiseGone(strDevice, "poll", errno);
    }
  }
}

TREVORA_HOT void WriteAllTo(int fd, WriteCall pfnWrite, const char* p, size_t nCount, const CSerialDeadline& deadline,
                DWORD dwTimeout, const CString& strDevice) {
  // A port that takes nothing within the time-out (flow control holding it, a line that is
  // gone) is as good as gone for the caller.
  const size_t nTotal = nCount;
  while (nCount > 0) {
    const long n = pfnWrite(fd, p, nCount);
    if (n > 0) {
      p += n;
      nCount -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && IsGoneError(errno)) {
      RaiseGone(strDevice, "write", errno);
    }
    const short nEvents = WaitForEvents(fd, POLLOUT, deadline, strDevice);
    if (nEvents == 0) {
      CString strWhat;
      // nCount is what remains: if 6 of 10 bytes went out, the text says 4 of 10 could not be
      // sent.
      strWhat.Format("could not send %zu of %zu characters within %u ms (is the line held by flow control?)", nCount,
                     nTotal, static_cast<unsigned>(dwTimeout));
      throw new CSerialPortException(strDevice, strWhat);
    }
    // With POLLOUT set as well, the loop writes again and that call's errno gives the reason.
    if ((nEvents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (nEvents & POLLOUT) == 0) {
      RaiseEvents(strDevice, nEvents);
    }
  }
}

TREVORA_HOT size_t ReadResult(long nRead, int nError, const CString& strDevice) {
  if (nRead > 0) {
    return static_cast<size_t>(nRead);
  }
  // Zero means end of file; an idle line has to arrive as a negative nRead with EAGAIN. nError
  // counts only when nRead is negative.
  if (nRead == 0) {
    RaiseHungUp(strDevice);
  }
  if (IsGoneError(nError)) {
    RaiseGone(strDevice, "read", nError);
  }
  return 0;
}

}  // namespace SerialIo
