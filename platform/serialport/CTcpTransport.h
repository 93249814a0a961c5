// CTcpTransport: a sampler behind a serial device server reached over raw TCP
// ("tcp://HOST:PORT"): the server owns the line settings, the bytes pass unchanged. Connected
// within the port's time-out (the name looked up and every address tried against one deadline,
// each address that does not answer given its share of what is left, so that the next is tried),
// TCP_NODELAY so that a command leaves at once, keepalive and a user time-out so that a server
// that goes silent is found out, and MSG_NOSIGNAL so that a closed connection is an exception,
// never SIGPIPE. Owned by its CSerialComms; one reader and one writer thread at a time.
#pragma once

#include <mutex>

#include "platform/serialport/CSerialTransport.h"
#include "platform/serialport/NetworkPortName.h"

class CTcpTransport : public CSerialTransport {
 public:
  CTcpTransport() = default;
  ~CTcpTransport() override;
  CTcpTransport(const CTcpTransport&) = delete;
  CTcpTransport& operator=(const CTcpTransport&) = delete;

  bool Open(const CString& strPort, const CSerialLineSettings& settings, CString& strFailure) override;
  void Close(const CSerialDeadline& deadline, CString& strFailure) override;
  size_t Read(char* pBuffer, size_t nSize) override;
  void WriteAll(const char* pData, size_t nSize, const CSerialDeadline& deadline, DWORD dwTimeout) override;
  bool HasHungUp() const override;
  int GetDescriptor() const override { return m_fd; }

 protected:
  // The bytes as they travel, for a protocol layered on the connection.
  size_t ReadRaw(char* pBuffer, size_t nSize);
  void WriteRaw(const char* pData, size_t nSize, const CSerialDeadline& deadline, DWORD dwTimeout);
  // How many bytes, as they travel, have arrived and wait to be read; 0 when the kernel cannot say.
  size_t RawWaiting() const;
  // Connects to the name's host within the deadline; false with the reason.
  bool Connect(const CNetworkPortName& name, const CSerialDeadline& deadline, DWORD dwTimeout, CString& strFailure);
  const CString& Name() const { return m_strName; }
  void SetName(const CString& strName) { m_strName = strName; }

 private:
  int m_fd = -1;
  CString m_strName;
  // Writes of the layer above (answers to the server's requests) may come from the reading
  // thread while another thread writes.
  std::mutex m_mxSend;
};
