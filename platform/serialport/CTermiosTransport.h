// CTermiosTransport: a local serial device (a real port, a /dev/serial/by-id link or the slave
// side of a pseudo-terminal) opened raw and for this process alone (a UUCP lock file, flock and
// TIOCEXCL); "in use" names the process that holds it. Owned
// by its CSerialComms; one reader and one writer thread at a time, under the port's locks.
#pragma once

#include "platform/serialport/CSerialTransport.h"
#include "platform/serialport/PortHolder.h"

class CTermiosTransport : public CSerialTransport {
 public:
  CTermiosTransport() = default;
  ~CTermiosTransport() override;
  CTermiosTransport(const CTermiosTransport&) = delete;
  CTermiosTransport& operator=(const CTermiosTransport&) = delete;

  bool Open(const CString& strPort, const CSerialLineSettings& settings, CString& strFailure) override;
  void Close(const CSerialDeadline& deadline, CString& strFailure) override;
  size_t Read(char* pBuffer, size_t nSize) override;
  bool NothingWaiting() override;
  size_t ReadSoon(char* pBuffer, size_t nSize, const CSerialDeadline& deadline) override;
  void WriteAll(const char* pData, size_t nSize, const CSerialDeadline& deadline, DWORD dwTimeout) override;
  bool HasHungUp() const override;
  int GetDescriptor() const override { return m_fd; }

 private:
  bool SetLine(const CSerialLineSettings& settings, CString& strFailure);
  void OpenWaitDescriptor();
  void CloseWaitDescriptor();
  [[noreturn]] void RaiseReadFailure(int nError) const;

  int m_fd = -1;
  // A second, blocking, open of the same device, read only by ReadSoon: there a read waits
  // for the first characters itself, for at most the line's VTIME, so that the wait and the
  // read are one system call. Everything else (writes, the drain, reads that must not wait)
  // goes through m_fd, which never blocks. -1 when the second open could not be made.
  int m_fdWait = -1;
  CString m_strDevice;
  CUucpLock m_lock;
};

// The termios speed of a rate in baud; false when termios has none for it.
bool FindTermiosSpeed(DWORD dwRate, unsigned& nSpeed);
