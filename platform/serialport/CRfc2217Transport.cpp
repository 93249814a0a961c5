/*
 * Carries a serial port over a Telnet connection, with the line settings made by the RFC 2217
 * option. Open connects, agrees the options and waits until the server has acknowledged the asked
 * settings exactly; only then do Read and WriteAll carry the port's data. Incoming bytes pass
 * through the decoder, which parts data from commands, and Handle updates the option states and
 * acknowledgements that the negotiation waits on. The same option states decide how later bytes
 * are encoded and decoded. Failures on the connection are thrown as heap-allocated
 * CSerialPortException objects, which the catcher must Delete.
 */
#include "platform/serialport/CRfc2217Transport.h"

#include <poll.h>

#include "platform/serialport/CSerialPortException.h"

using namespace Telnet;

namespace {

// Com port option commands of the client; the server answers each with its number plus 100.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kServerOffset = 100;
constexpr std::uint8_t kControlNoFlowControl = 1;
constexpr std::uint8_t kControlDtrOn = 8;
constexpr std::uint8_t kControlRtsOn = 11;

constexpr std::size_t kReadChunk = 512;

// Four bytes, highest first, as the option sends a baud rate: 9600 is 0x2580 and goes out as 00 00
// 25 80.
std::string BaudValue(DWORD dwBaud) {
  return std::string{static_cast<char>((dwBaud >> 24) & 0xFF), static_cast<char>((dwBaud >> 16) & 0xFF),
                     static_cast<char>((dwBaud >> 8) & 0xFF), static_cast<char>(dwBaud & 0xFF)};
}

// Any letter but 'O' and 'E' is sent as 1, no parity.
std::uint8_t ParityValue(char chParity) {
  switch (chParity) {
    case 'O':
      return 2;
    case 'E':
      return 3;
    default:
      return 1;
  }
}

// The port's stop bits (0 one, 1 one and a half, 2 two) as RFC 2217 numbers them.
std::uint8_t StopValue(int nStopBits) {
  switch (nStopBits) {
    case 1:
      return 3;
    case 2:
      return 2;
    default:
      return 1;
  }
}

// Words both what was asked and what the server acknowledged, so the two can stand side by side in
// a failure text. Bytes missing from a short acknowledgement read as 0, and the default case is
// the stop size, the last of the four settings asked for.
CString AckText(std::uint8_t nCommand, const std::string& value) {
  CString strText;
  const auto byte = [&](std::size_t i) { return i < value.size() ? static_cast<unsigned char>(value[i]) : 0U; };
  switch (nCommand) {
    case kSetBaudRate: {
      const unsigned nBaud = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
      strText.Format("%u baud", nBaud);
      break;
    }
    case kSetDataSize:
      strText.Format("%u data bits", byte(0));
      break;
    case kSetParity: {
      static const char* const kNames[] = {"(asked)", "none", "odd", "even", "mark", "space"};
      strText = CString("parity ") + (byte(0) < 6 ? kNames[byte(0)] : "unknown");
      break;
    }
    default: {
      static const char* const kNames[] = {"(asked)", "1", "2", "1.5"};
      strText = CString(byte(0) < 4 ? kNames[byte(0)] : "unknown") + " stop bits";
      break;
    }
  }
  return strText;
}

}  // namespace

bool CRfc2217Transport::Open(const CString& strPort, const CSerialLineSettings& settings, CString& strFailure) {
  SetName(strPort);
  m_dwTimeout = settings.dwTimeout;
  CNetworkPortName name;
  if (!ParseNetworkPortName(strPort, name, strFailure)) {
    return false;
  }
  const CSerialDeadline deadline(settings.dwTimeout);
  if (!Connect(name, deadline, settings.dwTimeout, strFailure)) {
    return false;
  }
  bool bOpen = false;
  try {
    bOpen = Negotiate(settings, strFailure);
  } catch (CSerialPortException* pException) {
    strFailure = pException->GetReason();
    pException->Delete();
    // A server that turns the client away says why first ("Port already in use"): its words,
    // also when a write of the negotiation met the reset before they were read.
    TakeWhatIsWaiting();
    std::string strSaid = m_strBeforeOpen;
    // KeepBeforeOpen turns a closing line break into a space, which would otherwise stand before
    // the quotation mark.
    while (!strSaid.empty() && strSaid.back() == ' ') {
      strSaid.pop_back();
    }
    if (!strSaid.empty()) {
      strFailure += CString("; before that it sent \"") + strSaid.c_str() + "\"";
    }
  }
  if (!bOpen) {
    // Closing may report a failure of its own; it goes to a separate string so that strFailure
    // keeps the reason why the open failed.
    CString strIgnored;
    Close(CSerialDeadline(0), strIgnored);
  }
  return bOpen;
}

// Reads and handles what the server sends until bDone holds; false when the deadline passes first.
// The condition must depend on state that Handle changes, since nothing else happens between two
// tests. Data bytes met here are kept only for the failure text and do not reach Read.
template <class Done>
bool CRfc2217Transport::PumpUntil(const CSerialDeadline& deadline, Done bDone) {
  char arBuffer[kReadChunk];
  while (!bDone()) {
    const short nEvents = SerialIo::WaitForEvents(GetDescriptor(), POLLIN, deadline, Name());
    if (nEvents == 0) {
      return false;
    }
    const size_t n = ReadRaw(arBuffer, sizeof arBuffer);
    // A hang-up can be reported while bytes still wait, so it is raised only when a read brings
    // nothing: the server's last words are taken in first.
    if (n == 0 && (nEvents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      SerialIo::RaiseEvents(Name(), nEvents);
    }
    std::string data;
    TakeIn(arBuffer, n, data);
    KeepBeforeOpen(data);
    RaiseIfOverrun();
    // A server that never falls silent (a banner without end, a flood of negotiations) keeps
    // the wait above from ever waiting: the deadline is looked at after every read.
    if (!bDone() && deadline.Passed()) {
      return false;
    }
  }
  return true;
}

bool CRfc2217Transport::Negotiate(const CSerialLineSettings& settings, CString& strFailure) {
  // One deadline covers both waits below, so the settings get only the time that the option
  // negotiation left.
  const CSerialDeadline deadline(settings.dwTimeout);
  for (const std::uint8_t nOption : {kOptionBinary, kOptionSuppressGoAhead, kOptionComPort}) {
    // Marked before anything is read, so that Handle takes the server's DO as the answer to this
    // WILL. Left at No, it would look like a new request and be answered with a second WILL.
    m_arUs[nOption] = EOption::WantYes;
    SendCommand(kWill, nOption);
  }
  for (const std::uint8_t nOption : {kOptionBinary, kOptionSuppressGoAhead}) {
    m_arHim[nOption] = EOption::WantYes;
    SendCommand(kDo, nOption);
  }
  // Waits for the serial port option alone, whether granted or refused; answers on the other two
  // are handled whenever they come.
  if (!PumpUntil(deadline, [&] { return m_arUs[kOptionComPort] != EOption::WantYes; })) {
    strFailure.Format(
        "%s: no answer to the Telnet serial port negotiation (RFC 2217) within %u ms (is it a raw TCP port? then "
        "name it tcp://)",
        Name().GetString(), static_cast<unsigned>(settings.dwTimeout));
    return false;
  }
  if (m_arUs[kOptionComPort] != EOption::Yes) {
    strFailure = Name() +
                 ": the device server refuses the serial port options (RFC 2217), so the line settings cannot be set "
                 "(a port that passes bytes only is named tcp://)";
    return false;
  }
  struct CAsked {
    std::uint8_t nCommand;
    std::string value;
  };
  const CAsked arAsked[] = {
      {kSetBaudRate, BaudValue(settings.dwBaudRate)},
      {kSetDataSize, std::string(1, static_cast<char>(settings.nDataBits))},
      {kSetParity, std::string(1, static_cast<char>(ParityValue(settings.chParity)))},
      {kSetStopSize, std::string(1, static_cast<char>(StopValue(settings.nStopBits)))},
  };
  for (const CAsked& asked : arAsked) {
    // Forgets any earlier value, so that only an acknowledgement handled from here on can end the
    // wait.
    m_arAck[asked.nCommand].reset();
    SendComPort(asked.nCommand, asked.value);
  }
  const auto bAllAcknowledged = [&] {
    for (const CAsked& asked : arAsked) {
      if (!m_arAck[asked.nCommand]) {
        return false;
      }
    }
    return true;
  };
  if (!PumpUntil(deadline, bAllAcknowledged)) {
    CString strMissing;
    for (const CAsked& asked : arAsked) {
      if (!m_arAck[asked.nCommand]) {
        strMissing += (strMissing.IsEmpty() ? "" : ", ") + AckText(asked.nCommand, asked.value);
      }
    }
    strFailure.Format("%s: the device server did not acknowledge %s within %u ms", Name().GetString(),
                      strMissing.GetString(), static_cast<unsigned>(settings.dwTimeout));
    return false;
  }
  for (const CAsked& asked : arAsked) {
    // Compared byte for byte: a server that picks a near rate, or answers with fewer bytes, fails
    // the open, because the line would not run as asked.
    if (*m_arAck[asked.nCommand] != asked.value) {
      strFailure = Name() + ": the device server set the line to " + AckText(asked.nCommand, *m_arAck[asked.nCommand]) +
                   " when asked for " + AckText(asked.nCommand, asked.value);
      return false;
    }
  }
  // Asked for, not waited for: not every server acknowledges the modem control lines.
  for (const std::uint8_t nControl : {kControlNoFlowControl, kControlDtrOn, kControlRtsOn}) {
    SendComPort(kSetControl, std::string(1, static_cast<char>(nControl)));
  }
  return true;
}

void CRfc2217Transport::TakeWhatIsWaiting() {
  char arBuffer[kReadChunk];
  try {
    // Until the words are had, or a bounded amount read: a server that keeps sending would
    // otherwise be read for ever.
    for (std::size_t nTaken = 0; nTaken < kMaxTakenAfterFailure && m_strBeforeOpen.size() < kMaxBeforeOpen;) {
      const size_t n = ReadRaw(arBuffer, sizeof arBuffer);
      if (n == 0) {
        break;
      }
      nTaken += n;
      std::string data;
      std::vector<CTelnetCommand> commands;
      // The commands are decoded only to keep them out of the text; they are not answered, as the
      // connection is about to be closed.
      m_decoder.Decode(arBuffer, n, data, commands, m_arHim[kOptionBinary] != EOption::Yes);
      KeepBeforeOpen(data);
    }
  } catch (CSerialPortException* pException) {
    pException->Delete();  // the end of what there was: the failure is already said
  }
}

// Makes one printable line of the server's text: "\r\nPort in use\r\n\r\n" becomes "Port in use ".
// Breaks at the start are dropped, a run of them gives one space, and other bytes outside
// printable ASCII show as '?'.
void CRfc2217Transport::KeepBeforeOpen(const std::string& data) {
  for (const char ch : data) {
    if (m_strBeforeOpen.size() >= kMaxBeforeOpen) {
      return;
    }
    const auto nByte = static_cast<unsigned char>(ch);
    if (nByte == '\r' || nByte == '\n') {
      if (!m_strBeforeOpen.empty() && m_strBeforeOpen.back() != ' ') {
        m_strBeforeOpen.push_back(' ');
      }
    } else if (nByte >= 0x20 && nByte < 0x7F) {
      m_strBeforeOpen.push_back(ch);
    } else {
      m_strBeforeOpen.push_back('?');
    }
  }
}

void CRfc2217Transport::Handle(const std::vector<CTelnetCommand>& commands) {
  for (const CTelnetCommand& command : commands) {
    const std::uint8_t nOption = command.nOption;
    // The serial port option is offered from our side only: a server's DO for it is accepted, its
    // WILL is answered with DONT.
    const bool bWeMay = nOption == kOptionBinary || nOption == kOptionSuppressGoAhead || nOption == kOptionComPort;
    const bool bHeMay = nOption == kOptionBinary || nOption == kOptionSuppressGoAhead;
    switch (command.nVerb) {
      case kDo:
        // A DO after our WILL is its answer and gets no reply; nor does a DO for an option already
        // on. Only a real change is answered, or the two sides could confirm each other without
        // end.
        if (m_arUs[nOption] == EOption::WantYes) {
          m_arUs[nOption] = EOption::Yes;
        } else if (m_arUs[nOption] == EOption::No) {
          m_arUs[nOption] = bWeMay ? EOption::Yes : EOption::No;
          SendCommand(bWeMay ? kWill : kWont, nOption);
        }
        break;
      case kDont:
        // From WantYes a DONT is the refusal of our offer and needs no reply; only giving up an
        // option that was on is confirmed.
        if (m_arUs[nOption] == EOption::Yes) {
          SendCommand(kWont, nOption);
        }
        m_arUs[nOption] = EOption::No;
        break;
      case kWill:
        // The same rules as for DO, with the server's side of the option and our DO or DONT as the
        // reply.
        if (m_arHim[nOption] == EOption::WantYes) {
          m_arHim[nOption] = EOption::Yes;
        } else if (m_arHim[nOption] == EOption::No) {
          m_arHim[nOption] = bHeMay ? EOption::Yes : EOption::No;
          SendCommand(bHeMay ? kDo : kDont, nOption);
        }
        break;
      case kWont:
        if (m_arHim[nOption] == EOption::Yes) {
          SendCommand(kDont, nOption);
        }
        m_arHim[nOption] = EOption::No;
        break;
      case kSb:
        if (nOption == kOptionComPort && !command.payload.empty()) {
          const auto nCode = static_cast<std::uint8_t>(command.payload[0]);
          // Accepts 101 to 104, the answers to the four settings. A payload of 101, 00 00 25 80 is
          // stored under 1 as the four bytes 00 00 25 80, the form in which Negotiate compares it.
          // Other codes, such as 105 for the control lines, are passed over.
          if (nCode > kServerOffset && nCode <= kServerOffset + kSetStopSize) {
            m_arAck[nCode - kServerOffset] = command.payload.substr(1);
          }
        }
        break;
      default:
        break;  // NOP, GA and the like ask for nothing
    }
  }
}

void CRfc2217Transport::TakeIn(const char* pRaw, size_t nRaw, std::string& data) {
  for (size_t nAt = 0; nAt < nRaw;) {
    std::vector<CTelnetCommand> commands;
    // Decodes only as far as the next negotiation and handles it before going on, because an
    // agreed or withdrawn binary option changes how the bytes right behind it in the same read
    // must be decoded.
    nAt += m_decoder.DecodeToNegotiation(pRaw + nAt, nRaw - nAt, data, commands,
                                         m_arHim[kOptionBinary] != EOption::Yes);
    Handle(commands);
  }
  // The clock is set only when a new subnegotiation has begun, so more bytes of one still open do
  // not make it look younger to CheckAfterTimeOut.
  if (m_decoder.SubnegotiationsBegun() != m_nSubnegotiationsSeen) {
    m_nSubnegotiationsSeen = m_decoder.SubnegotiationsBegun();
    m_subnegotiationSince = std::chrono::steady_clock::now();
  }
}

void CRfc2217Transport::SendCommand(std::uint8_t nVerb, std::uint8_t nOption) {
  const char arCommand[] = {static_cast<char>(kIac), static_cast<char>(nVerb), static_cast<char>(nOption)};
  WriteRaw(arCommand, sizeof arCommand, CSerialDeadline(m_dwTimeout), m_dwTimeout);
}

void CRfc2217Transport::SendComPort(std::uint8_t nCommand, const std::string& value) {
  std::string out{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kOptionComPort),
                  static_cast<char>(nCommand)};
  // Only the value is encoded: a byte 255 in it must be doubled to pass as data, while the IAC
  // bytes of the frame around it must stay single to be read as commands.
  out += TelnetEncode(value.data(), value.size(), true);
  out += std::string{static_cast<char>(kIac), static_cast<char>(kSe)};
  WriteRaw(out.data(), out.size(), CSerialDeadline(m_dwTimeout), m_dwTimeout);
}

void CRfc2217Transport::RaiseIfOverrun() const {
  if (!m_decoder.HasOverrun()) {
    return;
  }
  CString strWhat;
  strWhat.Format(
      "the device server began a Telnet subnegotiation (IAC SB, option %u) and sent more than %u bytes without "
      "ending it (IAC SE): what it sent after that start cannot be read as data or commands",
      static_cast<unsigned>(m_decoder.SubnegotiationOption()), static_cast<unsigned>(CTelnetDecoder::kMaxSubnegotiation));
  throw new CSerialPortException(Name(), strWhat);
}

// Called when a wait for data has run out, to tell a silent line from a subnegotiation that
// swallows the answers. It returns quietly when there is nothing to blame. After a wait of 1000
// ms, one open for 400 ms is let be and one open for 1500 ms is raised.
void CRfc2217Transport::CheckAfterTimeOut(DWORD dwWaitedMs) {
  RaiseIfOverrun();
  if (!m_decoder.InSubnegotiation()) {
    return;
  }
  const auto open = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          m_subnegotiationSince);
  if (open.count() < static_cast<long long>(dwWaitedMs)) {
    return;  // begun within the wait: its end may still be on its way
  }
  CString strWhat;
  strWhat.Format(
      "the device server began a Telnet subnegotiation (IAC SB, option %u) and has not ended it (IAC SE) in %lld "
      "ms: what it sent after that start, the sampler's answers among it, cannot be read as data",
      static_cast<unsigned>(m_decoder.SubnegotiationOption()), static_cast<long long>(open.count()));
  throw new CSerialPortException(Name(), strWhat);
}

size_t CRfc2217Transport::Read(char* pBuffer, size_t nSize) {
  // An overrun found after the data of an earlier read is raised here, before more is taken from
  // the connection.
  RaiseIfOverrun();
  char arRaw[kReadChunk];
  // No more raw bytes are read than the caller has room for, which is what lets the decoded data
  // be copied out below without a length check.
  const size_t nChunk = nSize < sizeof arRaw ? nSize : sizeof arRaw;
  std::string data;
  // A read that took Telnet commands only (NOPs, notices of the line's state, piled up while
  // the port was idle) reads on: "nothing" means that nothing waits, so that a drain before a
  // command ends only there, not with stale data still behind the commands. Up to what was
  // waiting when the read began, so that a server that sends commands without end cannot hold it.
  size_t nTaken = 0;
  size_t nBudget = 0;
  for (;;) {
    const size_t nRaw = ReadRaw(arRaw, nChunk);
    if (nRaw == 0) {
      break;
    }
    TakeIn(arRaw, nRaw, data);
    nTaken += nRaw;
    // Stopping at the first data keeps the bytes of two reads from adding up beyond the caller's
    // buffer.
    if (!data.empty() || m_decoder.HasOverrun()) {
      break;
    }
    if (nBudget == 0) {
      // Set once, after the first read: if that took 12 bytes of commands and 30 more wait,
      // reading ends at 42 at the latest, give or take the last chunk.
      nBudget = nTaken + RawWaiting();
    }
    if (nTaken >= nBudget) {
      break;
    }
  }
  if (data.empty()) {
    RaiseIfOverrun();
    return 0;
  }
  // Decoding only ever shortens, and the data is of the last read alone: it fits where that
  // read's raw bytes would have. A fault found after it is raised by the next read.
  data.copy(pBuffer, data.size());
  return data.size();
}

void CRfc2217Transport::WriteAll(const char* pData, size_t nSize, const CSerialDeadline& deadline, DWORD dwTimeout) {
  // Encoded by what is agreed for our direction at this moment; the server's direction has its own
  // state, which the decoding uses.
  const std::string out = TelnetEncode(pData, nSize, m_arUs[kOptionBinary] == EOption::Yes);
  WriteRaw(out.data(), out.size(), deadline, dwTimeout);
}
