// What a network device server sends to the module over RFC 2217 (Telnet with the com port
// option) or raw TCP, through CSerialComms on an rfc2217:// or tcp:// port, against a server on
// a loopback socket that sends the input in chunks. Three rounds, by byte 0 of the input:
//   bit 0 clear: the server's bytes are the input from the first byte on, so the open itself
//     reads them (negotiation, banners, floods, a close). The open succeeds or fails with a
//     reason that names the port; either way the module never crashes and never waits past the
//     open's time-out by more than the time the server takes to send.
//   bit 0 set: the server first answers the negotiation as a sound device server does (binary,
//     suppress-go-ahead, the com port option and each line setting acknowledged as asked), and
//     once the port is open sends the input. The lines the port gives are exactly the lines of the data the input
//     carries as Telnet defines it (IAC IAC is a 255, commands and subnegotiations are no data,
//     CR NUL is CR while the server is not in binary mode, however the bytes are cut into reads),
//     each cut at kMaxLineLength, and what is buffered stays bounded. A subnegotiation that
//     runs past its bound without its end is the link's fault: the lines are those of the data
//     before it, and nothing after its start is taken for data. One still open when a wait runs
//     out is the link's fault too, and the lines then are the first of those.
//   bit 1 set (bit 0 then counts for nothing): the port is a raw tcp:// one, and its lines are
//     exactly the lines of the bytes, each cut at kMaxLineLength.
// Also, whatever the server sends, the Telnet decoder gives the same data and commands however
// the bytes are cut into calls, never more data than bytes, no subnegotiation longer than its
// bound and no data or command after one that ran past it; what TelnetEncode makes of the
// input's bytes decodes back to them.
//
// Input: byte 0 the round, bytes 1-4 the seed of the chunk sizes, the rest the server's bytes.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzChunkDice.h"
#include "fuzz/FuzzPortLines.h"
#include "fuzz/FuzzScratchFolder.h"
#include "fuzz/FuzzTargets.h"
#include "platform/serialport/CSerialComms.h"
#include "platform/serialport/TelnetCodec.h"

namespace {

using namespace Telnet;

constexpr const char* kKey = "Fuzz\\TelnetStream";
constexpr char kEndOfData = '\r';
constexpr std::size_t kHeaderBytes = 5;
// The round that fuzzes the open waits this long for the negotiation; the round that reads
// lines opens with a time-out that a loaded machine meets, then reads with a short one.
constexpr DWORD kRawOpenTimeoutMs = 50;
constexpr DWORD kSoundOpenTimeoutMs = 10000;
constexpr DWORD kReadTimeoutMs = 5;
constexpr int kMostBuffered = 2 * CSerialComms::kMaxLineLength;
constexpr std::uint8_t kComPortAck = 100;

std::size_t ChunkSize(CChunkDice& dice) {
  const std::uint32_t nRoll = dice.Next();
  return (nRoll & 0xF00U) == 0 ? 1 + (nRoll >> 12) % 1024 : 1 + (nRoll >> 12) % 32;
}

bool SameCommands(const std::vector<CTelnetCommand>& a, const std::vector<CTelnetCommand>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].nVerb != b[i].nVerb || a[i].nOption != b[i].nOption || a[i].payload != b[i].payload) {
      return false;
    }
  }
  return true;
}

// The decoder alone: the cut of the bytes into calls changes nothing, and encoding round-trips.
void CheckDecoder(std::string_view bytes, std::uint32_t nSeed) {
  for (const bool bStrip : {false, true}) {
    std::string whole;
    std::vector<CTelnetCommand> wholeCommands;
    CTelnetDecoder wholeDecoder;
    wholeDecoder.Decode(bytes.data(), bytes.size(), whole, wholeCommands, bStrip);
    FUZZ_CHECK(whole.size() <= bytes.size());
    for (const CTelnetCommand& command : wholeCommands) {
      FUZZ_CHECK(command.payload.size() <= CTelnetDecoder::kMaxSubnegotiation);
    }
    std::string cut;
    std::vector<CTelnetCommand> cutCommands;
    CTelnetDecoder decoder;
    CChunkDice dice(nSeed);
    for (std::size_t nAt = 0; nAt < bytes.size();) {
      const std::size_t n = std::min(ChunkSize(dice), bytes.size() - nAt);
      decoder.Decode(bytes.data() + nAt, n, cut, cutCommands, bStrip);
      nAt += n;
    }
    FUZZ_CHECK(cut == whole);
    FUZZ_CHECK(SameCommands(cutCommands, wholeCommands));
    FUZZ_CHECK(decoder.HasOverrun() == wholeDecoder.HasOverrun());

    const std::string encoded = TelnetEncode(bytes.data(), bytes.size(), !bStrip);
    std::string decoded;
    std::vector<CTelnetCommand> none;
    CTelnetDecoder().Decode(encoded.data(), encoded.size(), decoded, none, bStrip);
    FUZZ_CHECK(decoded == bytes);
    FUZZ_CHECK(none.empty());
  }
}

// The data of the server's bytes as a byte-at-a-time reader takes it, following the server's
// WILL / WONT BINARY as they come (the server starts in binary mode), up to a subnegotiation
// that runs past its bound.
std::string DataOf(std::string_view bytes) {
  std::string data;
  CTelnetDecoder decoder;
  bool bBinary = true;
  for (const char ch : bytes) {
    std::vector<CTelnetCommand> commands;
    decoder.Decode(&ch, 1, data, commands, !bBinary);
    for (const CTelnetCommand& command : commands) {
      if (command.nOption == kOptionBinary && (command.nVerb == kWill || command.nVerb == kWont)) {
        bBinary = command.nVerb == kWill;
      }
    }
  }
  return data;
}

// A device server on 127.0.0.1: one client, to which it sends its bytes in chunks, taking in
// what the client sends meanwhile (so that the client's answers never fill the connection).
class CFuzzDeviceServer {
 public:
  CFuzzDeviceServer() {
    m_fdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(m_fdListen >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(::bind(m_fdListen, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
    FUZZ_CHECK(::listen(m_fdListen, 1) == 0);
    socklen_t nLength = sizeof address;
    FUZZ_CHECK(::getsockname(m_fdListen, reinterpret_cast<sockaddr*>(&address), &nLength) == 0);
    m_nPort = ntohs(address.sin_port);
  }
  ~CFuzzDeviceServer() {
    m_bStop.store(true);
    if (m_thread.joinable()) {
      m_thread.join();
    }
    ::close(m_fdListen);
  }
  CFuzzDeviceServer(const CFuzzDeviceServer&) = delete;
  CFuzzDeviceServer& operator=(const CFuzzDeviceServer&) = delete;

  int Port() const { return m_nPort; }
  // The client's open has ended: the server of the second round sends its bytes from now on.
  void Opened() { m_bOpened.store(true); }

  void Serve(std::string bytes, bool bNegotiate, std::uint32_t nSeed) {
    m_thread = std::thread([this, bytes = std::move(bytes), bNegotiate, nSeed] { Run(bytes, bNegotiate, nSeed); });
  }
  // Ends the server's side: it stops reading and closes.
  void Stop() {
    m_bStop.store(true);
    if (m_thread.joinable()) {
      m_thread.join();
    }
  }

 private:
  void Run(const std::string& bytes, bool bNegotiate, std::uint32_t nSeed) {
    pollfd listen{m_fdListen, POLLIN, 0};
    while (!m_bStop.load() && ::poll(&listen, 1, 10) == 0) {
    }
    if (m_bStop.load()) {
      return;
    }
    const int fd = ::accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    FUZZ_CHECK(fd >= 0);
    bool bOpen = true;
    if (bNegotiate) {
      bOpen = Negotiate(fd);
      // What comes before the open has ended is no answer to anything, and is not kept.
      while (bOpen && !m_bOpened.load() && !m_bStop.load()) {
        pollfd entry{fd, POLLIN, 0};
        ::poll(&entry, 1, 1);
        bOpen = Drain(fd);
      }
    }
    CChunkDice dice(nSeed);
    for (std::size_t nAt = 0; bOpen && nAt < bytes.size() && !m_bStop.load();) {
      const std::size_t n = std::min(ChunkSize(dice), bytes.size() - nAt);
      const ssize_t nSent = ::send(fd, bytes.data() + nAt, n, MSG_NOSIGNAL);
      if (nSent > 0) {
        nAt += static_cast<std::size_t>(nSent);
      } else if (nSent < 0 && errno == EAGAIN) {
        pollfd entry{fd, POLLOUT | POLLIN, 0};
        ::poll(&entry, 1, 10);
      } else if (nSent < 0 && errno != EINTR) {
        bOpen = false;
      }
      bOpen = bOpen && Drain(fd);
    }
    // The end of what it sends, and no reset: what it sent is read whole.
    ::shutdown(fd, SHUT_WR);
    while (bOpen && !m_bStop.load()) {
      pollfd entry{fd, POLLIN, 0};
      ::poll(&entry, 1, 10);
      bOpen = Drain(fd);
    }
    ::close(fd);
  }

  // Takes in what the client sent; false once it has closed.
  bool Drain(int fd, std::string* pInto = nullptr) {
    char arBuffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, arBuffer, sizeof arBuffer, MSG_DONTWAIT);
      if (n > 0) {
        if (pInto != nullptr) {
          pInto->append(arBuffer, static_cast<std::size_t>(n));
        }
        continue;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      return n < 0 && errno == EAGAIN;
    }
  }

  // As a sound device server: agrees to every option the client offers or asks for, and
  // acknowledges each line setting with the value asked, until the four are acknowledged.
  bool Negotiate(int fd) {
    std::string answer;
    for (const std::uint8_t nOption : {kOptionBinary, kOptionSuppressGoAhead, kOptionComPort}) {
      answer += {static_cast<char>(kIac), static_cast<char>(kDo), static_cast<char>(nOption)};
    }
    for (const std::uint8_t nOption : {kOptionBinary, kOptionSuppressGoAhead}) {
      answer += {static_cast<char>(kIac), static_cast<char>(kWill), static_cast<char>(nOption)};
    }
    CTelnetDecoder decoder;
    int nAcknowledged = 0;
    while (nAcknowledged < 4 && !m_bStop.load()) {
      if (!answer.empty()) {
        const ssize_t n = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        if (n > 0) {
          answer.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          return false;
        }
      }
      pollfd entry{fd, POLLIN, 0};
      ::poll(&entry, 1, 10);
      std::string received;
      if (!Drain(fd, &received)) {
        return false;
      }
      std::string data;
      std::vector<CTelnetCommand> commands;
      decoder.Decode(received.data(), received.size(), data, commands, false);
      for (const CTelnetCommand& command : commands) {
        if (command.nVerb == kSb && command.nOption == kOptionComPort && !command.payload.empty() &&
            command.payload[0] >= 1 && command.payload[0] <= 4) {
          answer += {static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kOptionComPort),
                     static_cast<char>(command.payload[0] + kComPortAck)};
          answer += TelnetEncode(command.payload.data() + 1, command.payload.size() - 1, true);
          answer += {static_cast<char>(kIac), static_cast<char>(kSe)};
          ++nAcknowledged;
        }
      }
    }
    while (!answer.empty() && !m_bStop.load()) {
      const ssize_t n = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      if (n > 0) {
        answer.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return false;
      }
    }
    return true;
  }

  int m_fdListen = -1;
  int m_nPort = 0;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bOpened{false};
  std::thread m_thread;
};

const std::string& RegistryPath() {
  static const std::string s_strPath = CFuzzScratchFolder::UseRegistryFile("telnet-stream-registry.toml");
  return s_strPath;
}

}  // namespace

int FuzzTelnetStream(const uint8_t* pData, size_t nSize) {
  const std::string_view input(reinterpret_cast<const char*>(pData), nSize);
  std::uint8_t arHeader[kHeaderBytes] = {};
  std::memcpy(arHeader, pData, std::min(nSize, kHeaderBytes));
  const bool bRaw = (arHeader[0] & 2U) != 0;
  const bool bNegotiate = !bRaw && (arHeader[0] & 1U) != 0;
  const std::uint32_t nSeed = ChunkSeed(arHeader + 1);
  const std::string_view bytes = input.substr(std::min(nSize, kHeaderBytes));
  CheckDecoder(bytes, nSeed);

  CFuzzDeviceServer server;
  const std::string strPort = (bRaw ? "tcp://127.0.0.1:" : "rfc2217://127.0.0.1:") + std::to_string(server.Port());
  {
    std::ofstream file(RegistryPath(), std::ios::trunc);
    file << "[Fuzz.TelnetStream]\nPort = \"" << strPort << "\"\n";
  }
  CSerialComms port(kKey, 0);
  port.SetEndOfDataChar(kEndOfData);
  port.SetTimeout(bNegotiate || bRaw ? kSoundOpenTimeoutMs : kRawOpenTimeoutMs);
  server.Serve(std::string(bytes), bNegotiate, nSeed);
  if (!port.OpenSerialPort()) {
    // Only a server of the first round may turn the open down, and the reason names the port.
    FUZZ_CHECK(!bNegotiate && !bRaw);
    FUZZ_CHECK(port.GetLastFailure().Str().find(strPort) != std::string::npos);
    server.Stop();
    return 0;
  }
  server.Opened();
  port.SetTimeout(kReadTimeoutMs);
  std::vector<std::string> vecLines;
  bool bClosed = false;
  // The link failed on a subnegotiation still open when a wait ran out: how long the server
  // takes between its chunks decides whether its end came in time, so the lines given are the
  // first of those the data carries, not all of them.
  bool bOpenAtTimeOut = false;
  while (!bClosed) {
    try {
      const CString strLine = port.WaitForIncomingString();
      CheckPortLine(strLine, kEndOfData);
      if (!strLine.IsEmpty()) {
        vecLines.push_back(strLine.Str());
      }
    } catch (CSerialPortException* pException) {
      // The server's end of its bytes: every whole line has been given by then.
      FUZZ_CHECK(!pException->GetReason().IsEmpty());
      bOpenAtTimeOut = pException->GetReason().Str().find("has not ended it (IAC SE)") != std::string::npos;
      pException->Delete();
      bClosed = true;
    }
    FUZZ_CHECK(port.GetBufferedCount() <= kMostBuffered);
  }
  if (bNegotiate) {
    const std::vector<std::string> vecExpected =
        LinesOfBytes(DataOf(bytes), kEndOfData, CSerialComms::kMaxLineLength, false);
    if (bOpenAtTimeOut) {
      FUZZ_CHECK(vecLines.size() <= vecExpected.size() &&
                 std::equal(vecLines.begin(), vecLines.end(), vecExpected.begin()));
    } else {
      FUZZ_CHECK(vecLines == vecExpected);
    }
  } else if (bRaw) {
    FUZZ_CHECK(vecLines == LinesOfBytes(bytes, kEndOfData, CSerialComms::kMaxLineLength, false));
  }
  FUZZ_CHECK(port.CloseSerialPort());
  server.Stop();
  return 0;
}
