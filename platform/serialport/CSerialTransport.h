// CSerialTransport: the byte pipe under a CSerialComms (a termios device, later a network
// connection), behind one small table of operations so that the port's contract (one deadline a
// line, the line reader, exclusive use) is written once. Owned by the CSerialComms that opened
// it; called with the port's locks held, so one thread at a time reads and one writes.
#pragma once

#include <memory>

#include "platform/mfc/CString.h"
#include "platform/serialport/SerialDeadline.h"

// The line settings an open asks for.
struct CSerialLineSettings {
  DWORD dwBaudRate = 9600;
  int nDataBits = 8;
  char chParity = 'N';  // 'N', 'E' or 'O'
  int nStopBits = 0;    // 0 one, 1 and 2 two
  DWORD dwTimeout = 1000;
};

class CSerialTransport {
 public:
  virtual ~CSerialTransport() = default;

  // Opens the port named by strPort with the settings; false with the reason (the port's name
  // and the OS's words) in strFailure, and nothing left open.
  virtual bool Open(const CString& strPort, const CSerialLineSettings& settings, CString& strFailure) = 0;
  // Gives output still on its way until the deadline to leave, then releases everything. A
  // complaint of the OS goes into strFailure; the transport is closed whatever happens.
  virtual void Close(const CSerialDeadline& deadline, CString& strFailure) = 0;
  // What is waiting, at most nSize bytes, without waiting: the count, 0 when nothing is waiting.
  // Raises CSerialPortException* when the line is gone (end of file, an I/O error, a reset).
  virtual size_t Read(char* pBuffer, size_t nSize) = 0;
  // True when the device says, without a read, that nothing is waiting: a check cheaper than a
  // read that would find nothing. False when something waits, or when the device cannot tell
  // (then a Read finds out, and raises when the line is gone).
  virtual bool NothingWaiting() { return false; }
  // Waits for characters in one call, for a first stretch of the time left (never past the
  // deadline), and reads them: the count, 0 when none came in that stretch or when the
  // transport has no such wait (then the caller waits with poll, which tells a line that has
  // hung up). Raises CSerialPortException* when the line is gone.
  virtual size_t ReadSoon(char* /*pBuffer*/, size_t /*nSize*/, const CSerialDeadline& /*deadline*/) { return 0; }
  // True when the line is gone (a hang-up, a connection closed or reset), seen without waiting
  // and without taking anything that waits; false while it is there.
  virtual bool HasHungUp() const = 0;
  // Called when a wait for a line has run its whole time-out, dwWaitedMs, without one: raises
  // CSerialPortException* when the transport knows that no line could have come (a device
  // server whose stream has taken everything after some point for a command); else nothing.
  virtual void CheckAfterTimeOut(DWORD /*dwWaitedMs*/) {}
  // Every byte goes out before the deadline, or the call raises CSerialPortException*.
  virtual void WriteAll(const char* pData, size_t nSize, const CSerialDeadline& deadline, DWORD dwTimeout) = 0;
  // The descriptor to wait on for input.
  virtual int GetDescriptor() const = 0;
};

// The transport for a port name: tcp:// and rfc2217:// names (any case) reach a device server,
// anything else is a termios device.
std::unique_ptr<CSerialTransport> MakeSerialTransport(const CString& strPort);

// Shared by the transports that sit on one descriptor.
namespace SerialIo {
CString OsText(int nError);
bool IsGoneError(int nError);
[[noreturn]] void RaiseHungUp(const CString& strDevice);
[[noreturn]] void RaiseGone(const CString& strDevice, const char* pszDoing, int nError);
[[noreturn]] void RaiseEvents(const CString& strDevice, short nEvents);
// Whether poll finds, at once, fd hung up, failed, or closed by its peer (with nEvents
// POLLRDHUP for a socket).
bool PollsHungUp(int fd, short nEvents);
// The events that came before the deadline, 0 when none did; EINTR is waited through.
short WaitForEvents(int fd, short nEvents, const CSerialDeadline& deadline, const CString& strDevice);
// Loops pfnWrite (a write(2)-like call) until every byte is out, waiting for room with poll.
using WriteCall = long (*)(int fd, const char* p, size_t n);
void WriteAllTo(int fd, WriteCall pfnWrite, const char* p, size_t nCount, const CSerialDeadline& deadline,
                DWORD dwTimeout, const CString& strDevice);
// A read(2)-like call's result turned into the transport's: the count, 0 for nothing waiting.
size_t ReadResult(long nRead, int nError, const CString& strDevice);
}  // namespace SerialIo
