// CRfc2217Transport: a sampler behind a serial device server that speaks Telnet with the com
// port control option of RFC 2217 ("rfc2217://HOST:PORT"). The open connects as CTcpTransport
// does, negotiates binary mode, suppress-go-ahead and the com port option, sends the port's
// baud rate, data bits, parity and stop bits and waits, within the port's time-out, for the
// server to acknowledge each with the value it took; a value other than the one asked fails
// the open. DTR, RTS and no flow control are asked for without waiting: a server in front of
// a pseudo-terminal does not acknowledge them. Data goes out with 0xFF doubled; what comes in
// has the server's Telnet commands taken out (and answered where Telnet needs an answer). What a
// server that ends the connection during the open sent as text ("Port already in use") is
// quoted in the failure. A subnegotiation that the server does not end (no IAC SE) takes every
// byte after its start: past kMaxSubnegotiation bytes, or when it has been open for a whole
// wait for a line, the link fails with that reason rather than waiting for answers that cannot
// come.
// Owned by its CSerialComms; one reader and one writer thread at a time.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/serialport/CTcpTransport.h"
#include "platform/serialport/TelnetCodec.h"

class CRfc2217Transport : public CTcpTransport {
 public:
  bool Open(const CString& strPort, const CSerialLineSettings& settings, CString& strFailure) override;
  size_t Read(char* pBuffer, size_t nSize) override;
  void WriteAll(const char* pData, size_t nSize, const CSerialDeadline& deadline, DWORD dwTimeout) override;
  // A subnegotiation the server has kept open for the whole wait took every byte of it: the
  // link's fault, not a silent sampler.
  void CheckAfterTimeOut(DWORD dwWaitedMs) override;

 private:
  // RFC 1143's states of one option on one side, without the queue.
  enum class EOption : std::uint8_t { No, WantYes, Yes };

  bool Negotiate(const CSerialLineSettings& settings, CString& strFailure);
  // Takes in what the server sent until the deadline or until bDone says so; data is dropped
  // (nothing sent before the open is an answer to anything). False when the deadline came.
  template <class Done>
  bool PumpUntil(const CSerialDeadline& deadline, Done bDone);
  void Handle(const std::vector<CTelnetCommand>& commands);
  // Decodes what came into data and handles the server's commands as they come, so that a
  // change of its binary mode counts from the byte after it, however the bytes were read.
  void TakeIn(const char* pRaw, size_t nRaw, std::string& data);
  // Keeps the start of the data that came before the open as text, for the failure's words.
  void KeepBeforeOpen(const std::string& data);
  // Reads what the server sent that is still waiting, into what KeepBeforeOpen keeps.
  void TakeWhatIsWaiting();
  // Raises the link's fault once the server's stream has lost its framing (a subnegotiation
  // without end): what it sends cannot be told apart into data and commands any more.
  void RaiseIfOverrun() const;
  void SendCommand(std::uint8_t nVerb, std::uint8_t nOption);
  void SendComPort(std::uint8_t nCommand, const std::string& value);

  CTelnetDecoder m_decoder;
  std::array<EOption, 256> m_arUs{};   // we WILL
  std::array<EOption, 256> m_arHim{};  // the server WILL
  // The server's acknowledgement of SET-BAUDRATE ... SET-STOPSIZE (commands 1 to 4), as sent.
  std::array<std::optional<std::string>, 5> m_arAck{};
  DWORD m_dwTimeout = 1000;
  // When the server's latest subnegotiation began (the read that brought its start), and how
  // many had begun then.
  std::chrono::steady_clock::time_point m_subnegotiationSince;
  std::size_t m_nSubnegotiationsSeen = 0;
  // What the server sent as data before the open ended, made printable: the start of it.
  std::string m_strBeforeOpen;
  static constexpr std::size_t kMaxBeforeOpen = 80;
  // What TakeWhatIsWaiting reads at most, in bytes as they came (Telnet commands count).
  static constexpr std::size_t kMaxTakenAfterFailure = 64 * 1024;
};
