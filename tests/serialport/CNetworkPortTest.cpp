// The port over the network against a device server the test plays on the loopback address:
// tcp:// passes bytes both ways unchanged, with TCP_NODELAY and keepalive, over IPv4, IPv6 and
// a host name; a closed or reset connection raises the port's exception (never SIGPIPE);
// rfc2217:// sends the line settings and waits for their acknowledgement, doubles 0xFF, takes
// the server's Telnet commands out of the lines, and refuses servers that do not do RFC 2217.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/serialport/CSerialComms.h"
#include "platform/serialport/TelnetCodec.h"
#include "serialport/ForkedChild.h"
#include "serialport/LoopbackServer.h"
#include "serialport/PortTestSupport.h"
#include "serialport/PrivateNetwork.h"
#include "serialport/SilentNameServer.h"
#include "serialport/TelnetBytes.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

namespace {

using namespace Telnet;
using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "Inlets\\InletKernel\\Trevora";
constexpr DWORD kTimeoutMs = 1000;

class CNetworkPortTest : public ::testing::Test {
 protected:
  void UsePort(const std::string& strPort) {
    std::ofstream file(m_strRegistry, std::ios::trunc);
    file << "[Inlets.InletKernel.Trevora]\nPort = \"" << strPort << "\"\n";
    m_port.SetTimeout(kTimeoutMs);
  }
  static std::string Url(const char* pszScheme, const std::string& strHost, unsigned nPort) {
    return std::string(pszScheme) + "://" + strHost + ":" + std::to_string(nPort);
  }
  int Option(int nLevel, int nName) const {
    int nValue = -1;
    socklen_t nLength = sizeof nValue;
    ::getsockopt(m_port.m_hFile, nLevel, nName, &nValue, &nLength);
    return nValue;
  }

  ScopedTempDir m_folder{"trevora-net"};
  std::string m_strRegistry = m_folder.FilePath("registry.toml");
  ScopedEnv m_registry{"TREVORA_REGISTRY", m_strRegistry};
  CSerialComms m_port{kKey, 0};
};

// --- raw TCP ---

TEST_F(CNetworkPortTest, TcpCarriesLinesBothWaysOnEveryKindOfHostName) {
  struct CCase {
    bool bIpv6;
    const char* pszHost;
  };
  for (const CCase& c : {CCase{false, "127.0.0.1"}, CCase{false, "localhost"}, CCase{true, "[::1]"}}) {
    CLoopbackServer server(c.bIpv6);
    if (!server.IsListening()) {
      ADD_FAILURE_AT(__FILE__, __LINE__) << "no loopback listener for " << c.pszHost;
      continue;
    }
    UsePort(Url("tcp", c.pszHost, server.Port()));
    ASSERT_TRUE(m_port.OpenSerialPort()) << m_port.GetLastFailure().GetString();
    ASSERT_TRUE(server.Accept());
    EXPECT_EQ(Option(IPPROTO_TCP, TCP_NODELAY), 1) << c.pszHost;
    EXPECT_EQ(Option(SOL_SOCKET, SO_KEEPALIVE), 1) << c.pszHost;

    const std::string command = Bytes({'P', 'O', 'S', '=', 255, 0, '\r'});
    ASSERT_TRUE(m_port.WriteString(CString(command.data(), static_cast<int>(command.size()))));
    EXPECT_EQ(server.Receive(command.size()), command) << "raw TCP passes every byte as it is";
    ASSERT_TRUE(server.Send("OK:\rNEXT\r"));
    EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "OK:") << c.pszHost;
    EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "NEXT") << c.pszHost;
    ASSERT_TRUE(m_port.CloseSerialPort());
    EXPECT_EQ(server.Receive(1, 2000), "") << "the close ends the connection";
  }
}

TEST_F(CNetworkPortTest, NoServerIsARefusedOpenThatNamesTheAddress) {
  unsigned nPort = 0;
  {
    CLoopbackServer gone;
    nPort = gone.Port();
  }
  UsePort(Url("tcp", "127.0.0.1", nPort));
  EXPECT_FALSE(m_port.OpenSerialPort());
  EXPECT_NE(std::string(m_port.GetLastFailure()).find("127.0.0.1 port " + std::to_string(nPort) + " refused"),
            std::string::npos)
      << m_port.GetLastFailure().GetString();
  EXPECT_FALSE(m_port.IsPortOpen());
  UsePort("tcp://127.0.0.1:99999");
  EXPECT_FALSE(m_port.OpenSerialPort());
  EXPECT_NE(std::string(m_port.GetLastFailure()).find("1 to 65535"), std::string::npos)
      << m_port.GetLastFailure().GetString();
}

TEST_F(CNetworkPortTest, ADeviceServerNamedByAnotherSchemeIsSaidToBeOneNotAnUnpluggedAdapter) {
  // The names other serial tools give a device server: the open says which names are taken.
  for (const char* pszPort : {"socket://127.0.0.1:7000", "telnet://lab-box:7000", "udp://[::1]:7000"}) {
    UsePort(pszPort);
    EXPECT_FALSE(m_port.OpenSerialPort()) << pszPort;
    const std::string strFailure(m_port.GetLastFailure());
    EXPECT_NE(strFailure.find(std::string("\"") + pszPort + "\": not a network port (tcp://HOST:PORT or rfc2217://"),
              std::string::npos)
        << strFailure;
    EXPECT_EQ(strFailure.find("USB adapter"), std::string::npos) << strFailure;
  }
}

TEST_F(CNetworkPortTest, AHostNameThatDoesNotExistIsAFailedOpenThatNamesIt) {
  // ".invalid" is never a host (RFC 6761): the name service says so, or, where it does not
  // answer at all, the open gives up at its time-out.
  UsePort("tcp://no-such-host.invalid:4001");
  const auto start = Clock::now();
  EXPECT_FALSE(m_port.OpenSerialPort());
  const long nElapsedMs = ElapsedMs(start);
  const std::string strFailure(m_port.GetLastFailure());
  EXPECT_NE(strFailure.find("cannot find the host \"no-such-host.invalid\": "), std::string::npos) << strFailure;
  EXPECT_LT(nElapsedMs, static_cast<long>(kTimeoutMs) + kMarginMs) << strFailure;
  EXPECT_FALSE(m_port.IsPortOpen());
  // A link-local address with an interface this machine does not have is said to be just that.
  UsePort("tcp://[fe80::1%no-such-if]:4001");
  EXPECT_FALSE(m_port.OpenSerialPort());
  EXPECT_NE(std::string(m_port.GetLastFailure()).find("this machine has no network interface \"no-such-if\""),
            std::string::npos)
      << m_port.GetLastFailure().GetString();
  // The port is as good as before: the next open, to a server that is there, works.
  CLoopbackServer server(false);
  ASSERT_TRUE(server.IsListening());
  UsePort(Url("tcp", "localhost", server.Port()));
  EXPECT_TRUE(m_port.OpenSerialPort()) << m_port.GetLastFailure().GetString();
}

// In a child with a name server that never answers.
int OpenWithASilentNameServer(CSerialComms& port, const std::string& strFolder, std::string& strReport) {
  if (const int nSetUp = EnterASilentNameServer(strFolder, 30, strReport); nSetUp != 0) {
    return nSetUp;
  }
  // Twice: the first lookup is still running, given up, when the second begins.
  for (int nOpen = 0; nOpen < 2; ++nOpen) {
    const auto start = Clock::now();
    const BOOL bOpened = port.OpenSerialPort();
    const long nElapsedMs = ElapsedMs(start);
    strReport = std::string(port.GetLastFailure()) + " (" + std::to_string(nElapsedMs) + " ms)";
    if (bOpened || strReport.find("cannot find the host \"sampler.example\": no answer from the name service within "
                                  "1000 ms") == std::string::npos ||
        nElapsedMs < static_cast<long>(kTimeoutMs) - 50 || nElapsedMs > static_cast<long>(kTimeoutMs) + kMarginMs) {
      return 1;
    }
  }
  return 0;
}

TEST_F(CNetworkPortTest, ANameServerThatDoesNotAnswerIsGivenUpAtTheTimeOut) {
  UsePort("tcp://sampler.example:4001");
  CForkedChildOutcome child;
  ASSERT_NO_FATAL_FAILURE(RunInForkedChild(
      [&](std::string& strReport) { return OpenWithASilentNameServer(m_port, m_folder.GetPath(), strReport); }, child));
  if (child.bExited && child.nExitCode == 77) {
    GTEST_SKIP() << child.strReport;
  }
  EXPECT_TRUE(child.bExited && child.nExitCode == 0) << child.nExitCode << ": " << child.strReport;
}

TEST_F(CNetworkPortTest, AServerThatTakesNoConnectionIsGivenUpAtTheTimeOut) {
  // A listener whose queue is full: the kernel drops further connection requests, so a connect
  // waits as it would for a host that does not answer.
  const int fdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t nLength = sizeof address;
  ASSERT_EQ(::bind(fdListen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fdListen, 0), 0);
  ASSERT_EQ(::getsockname(fdListen, reinterpret_cast<sockaddr*>(&address), &nLength), 0);
  const int fdFirst = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(fdFirst, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  UsePort(Url("tcp", "127.0.0.1", ntohs(address.sin_port)));
  const auto start = Clock::now();
  const BOOL bOpened = m_port.OpenSerialPort();
  const long nElapsedMs = ElapsedMs(start);
  ::close(fdFirst);
  ::close(fdListen);
  if (bOpened) {
    GTEST_SKIP() << "this kernel took the connection all the same";
  }
  EXPECT_NE(std::string(m_port.GetLastFailure()).find("no connection to 127.0.0.1 port"), std::string::npos)
      << m_port.GetLastFailure().GetString();
  EXPECT_NE(std::string(m_port.GetLastFailure()).find("within 1000 ms"), std::string::npos)
      << m_port.GetLastFailure().GetString();
  EXPECT_GE(nElapsedMs, static_cast<long>(kTimeoutMs) - 50);
  EXPECT_LT(nElapsedMs, static_cast<long>(kTimeoutMs) + kMarginMs);
}

// In a child whose /etc/hosts gives "sampler.lab" two addresses: first [::1], where a listener
// with a full queue lets no connection in (as an IPv6 route that goes nowhere), then 127.0.0.1,
// where the device server is.
int OpenTheAddressThatAnswers(CSerialComms& port, const std::string& strFolder, std::string& strReport) {
  if (const int nSetUp = EnterAPrivateNetwork(strReport); nSetUp != 0) {
    return nSetUp;
  }
  const bool bNsswitch = ::access("/etc/nsswitch.conf", F_OK) == 0;
  if (!LayOver(strFolder, "hosts", "::1 sampler.lab\n127.0.0.1 sampler.lab\n", "/etc/hosts") ||
      (bNsswitch && !LayOver(strFolder, "nsswitch.conf", "hosts: files\n", "/etc/nsswitch.conf"))) {
    strReport = "the child's /etc/hosts could not be set up";
    return 77;
  }
  CLoopbackServer server(false);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = htons(static_cast<uint16_t>(server.Port()));
  const int fdListen = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int fdFirst = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int fdProbe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (!server.IsListening() || ::bind(fdListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fdListen, 0) != 0 || ::connect(fdFirst, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    strReport = "no IPv6 loopback listener on the device server's port";
    return 77;
  }
  // The queue is full when a further connection request gets no answer.
  ::connect(fdProbe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  pollfd probe{fdProbe, POLLOUT, 0};
  if (::poll(&probe, 1, 200) != 0) {
    strReport = "this kernel took a connection beyond the queue all the same";
    return 77;
  }
  ::close(fdProbe);
  std::ofstream(::getenv("TREVORA_REGISTRY"), std::ios::trunc)
      << "[Inlets.InletKernel.Trevora]\nPort = \"tcp://sampler.lab:" << server.Port() << "\"\n";
  port.SetTimeout(kTimeoutMs);
  if (!port.OpenSerialPort()) {
    strReport = std::string(port.GetLastFailure());
    return 1;
  }
  if (!server.Accept() || !port.WriteString("HOME\r") || server.Receive(5) != "HOME\r" || !server.Send("OK:\r") ||
      std::string(port.WaitForIncomingString()) != "OK:") {
    strReport = "HOME did not reach the device server at 127.0.0.1, or its answer did not come back";
    return 1;
  }
  return 0;
}

TEST_F(CNetworkPortTest, AHostWhoseFirstAddressDoesNotAnswerIsReachedAtTheNext) {
  CForkedChildOutcome child;
  ASSERT_NO_FATAL_FAILURE(RunInForkedChild(
      [&](std::string& strReport) { return OpenTheAddressThatAnswers(m_port, m_folder.GetPath(), strReport); },
      child));
  if (child.bExited && child.nExitCode == 77) {
    GTEST_SKIP() << child.strReport;
  }
  EXPECT_TRUE(child.bExited && child.nExitCode == 0) << child.nExitCode << ": " << child.strReport;
}

TEST_F(CNetworkPortTest, ALostConnectionRaisesThePortsExceptionNeverSigpipe) {
  struct CCase {
    const char* pszName;
    bool bReset;
    const char* pszWords;
  };
  for (const CCase& c : {CCase{"closed", false, "closed the connection"}, CCase{"reset", true, "gone"}}) {
    CLoopbackServer server;
    UsePort(Url("tcp", "127.0.0.1", server.Port()));
    ASSERT_TRUE(m_port.OpenSerialPort()) << m_port.GetLastFailure().GetString();
    ASSERT_TRUE(server.Accept());
    server.CloseClient(c.bReset);
    const auto start = Clock::now();
    bool bRaised = false;
    try {
      // The wait sees the end at once; then a write on the dead connection raises as well.
      m_port.WaitForIncomingString();
    } catch (CSerialPortException* pException) {
      bRaised = true;
      EXPECT_NE(std::string(pException->GetReason()).find(c.pszWords), std::string::npos)
          << c.pszName << ": " << pException->GetReason().GetString();
      pException->Delete();
    }
    EXPECT_TRUE(bRaised) << c.pszName;
    EXPECT_LT(ElapsedMs(start), static_cast<long>(kTimeoutMs)) << c.pszName << ": found out before the time-out";
    bool bWriteRaised = false;
    try {
      for (int i = 0; i < 50; ++i) {  // the first send after a close may still be taken by the kernel
        m_port.WriteString("HOME\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } catch (CSerialPortException* pException) {
      bWriteRaised = true;
      pException->Delete();
    }
    EXPECT_TRUE(bWriteRaised) << c.pszName << ": writing to a dead connection raises (and the process is alive)";
    m_port.CloseSerialPort();
  }
}

TEST_F(CNetworkPortTest, TheCloseGivesTheLastBytesTimeToBeTaken) {
  // A server that is slow to read and has sent a byte the port never took: a bare close of
  // such a socket resets the connection and throws away what is still unsent.
  CLoopbackServer server(false, 4096);
  UsePort(Url("tcp", "127.0.0.1", server.Port()));
  ASSERT_TRUE(m_port.OpenSerialPort()) << m_port.GetLastFailure().GetString();
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(server.Send("J"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string block(32768, 'x');
  ASSERT_TRUE(m_port.WriteString(CString(block.data(), static_cast<int>(block.size()))));
  ASSERT_TRUE(m_port.WriteString("LAST\r"));
  std::string received;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    received = server.Receive(block.size() + 5, 3000);
  });
  const auto start = Clock::now();
  ASSERT_TRUE(m_port.CloseSerialPort());
  const long nCloseMs = ElapsedMs(start);
  reader.join();
  EXPECT_EQ(received.size(), block.size() + 5);
  EXPECT_EQ(received.substr(received.size() < 5 ? 0 : received.size() - 5), "LAST\r");
  EXPECT_LT(nCloseMs, static_cast<long>(kTimeoutMs) + kMarginMs) << "the close never waits past its time-out";
}

// --- RFC 2217 ---

// How the server the test plays answers the negotiation.
struct CServerPlay {
  enum class EComPort { Accept, Refuse, Silent } eComPort = EComPort::Accept;
  std::string baudAck;  // the value acknowledged for SET-BAUDRATE; empty: the one asked for
  std::string beforeAcks;  // sent once, ahead of the first acknowledgement
};

// What the server saw of the client's negotiation.
struct CServerSaw {
  bool bWillComPort = false;
  std::vector<std::string> settings;  // the SET-BAUDRATE ... SET-STOPSIZE payloads, in order
};

void PlayServer(CLoopbackServer& server, const CServerPlay& play, CServerSaw& saw) {
  if (!server.Accept()) {
    return;
  }
  CTelnetDecoder decoder;
  const auto end = Clock::now() + std::chrono::seconds(5);
  bool bAnswered = false;
  while (Clock::now() < end) {
    const std::string in = server.Receive(1, 200);
    std::string data;
    std::vector<CTelnetCommand> commands;
    decoder.Decode(in.data(), in.size(), data, commands, false);
    for (const CTelnetCommand& command : commands) {
      if (command.nVerb == kWill && command.nOption == kOptionComPort) {
        saw.bWillComPort = true;
      }
      if (command.nVerb == kSb && command.nOption == kOptionComPort && !command.payload.empty()) {
        const int nCode = static_cast<unsigned char>(command.payload[0]);
        if (nCode >= 1 && nCode <= 4) {
          saw.settings.push_back(command.payload);
          std::string value = command.payload.substr(1);
          if (nCode == 1 && !play.baudAck.empty()) {
            value = play.baudAck;
          }
          if (saw.settings.size() == 1 && !play.beforeAcks.empty()) {
            server.Send(play.beforeAcks);
          }
          // A notice and a NOP ahead of each acknowledgement: both are to be taken out.
          server.Send(Bytes({kIac, kSb, kOptionComPort, 107, 0x10, kIac, kSe, kIac, 241}));
          server.Send(Bytes({kIac, kSb, kOptionComPort, nCode + 100}) + TelnetEncode(value.data(), value.size(), true) +
                      Bytes({kIac, kSe}));
        }
        // SET-CONTROL (modem lines) is never acknowledged, as ser2net in front of a pty does not.
      }
    }
    if (saw.bWillComPort && !bAnswered) {
      bAnswered = true;
      if (play.eComPort == CServerPlay::EComPort::Accept) {
        server.Send(Bytes({kIac, kDo, kOptionComPort, kIac, kWill, kOptionBinary, kIac, kDo, kOptionBinary, kIac, kWill,
                           kOptionSuppressGoAhead, kIac, kDo, kOptionSuppressGoAhead, kIac, kWill, 1 /* echo */}));
      } else if (play.eComPort == CServerPlay::EComPort::Refuse) {
        server.Send(Bytes({kIac, kDont, kOptionComPort}));
      }
    }
    if (saw.settings.size() >= 4 || (bAnswered && play.eComPort != CServerPlay::EComPort::Accept && in.empty())) {
      return;
    }
  }
}

// Opens the port while the server plays its part of the negotiation.
BOOL OpenWhileServerPlays(CSerialComms& port, CLoopbackServer& server, const CServerPlay& play, CServerSaw& saw) {
  std::thread player([&] { PlayServer(server, play, saw); });
  const BOOL bOpened = port.OpenSerialPort();
  player.join();
  return bOpened;
}

TEST_F(CNetworkPortTest, Rfc2217SetsTheLineDoublesIacAndStripsCommands) {
  CLoopbackServer server;
  UsePort(Url("rfc2217", "127.0.0.1", server.Port()));
  ASSERT_TRUE(m_port.SetBaudRate(19200));
  CServerSaw saw;
  ASSERT_TRUE(OpenWhileServerPlays(m_port, server, CServerPlay(), saw)) << m_port.GetLastFailure().GetString();
  ASSERT_EQ(saw.settings.size(), 4U);
  EXPECT_EQ(saw.settings[0], Bytes({1, 0, 0, 0x4B, 0x00})) << "19200 baud, network byte order";
  EXPECT_EQ(saw.settings[1], Bytes({2, 8})) << "8 data bits";
  EXPECT_EQ(saw.settings[2], Bytes({3, 1})) << "no parity";
  EXPECT_EQ(saw.settings[3], Bytes({4, 1})) << "one stop bit";

  const std::string command = Bytes({'P', 'O', 'S', '=', 255, '\r'});
  ASSERT_TRUE(m_port.WriteString(CString(command.data(), static_cast<int>(command.size()))));
  const std::string wire = server.Receive(1000, 500);
  EXPECT_NE(wire.find(Bytes({'P', 'O', 'S', '=', 255, 255, '\r'})), std::string::npos)
      << "0xFF goes out doubled, CR alone in binary mode";

  // The answer arrives with Telnet commands in and around it, split at awkward places.
  ASSERT_TRUE(server.Send(Bytes({'O', kIac})));
  ASSERT_TRUE(server.Send(Bytes({241, 'K', kIac, kSb, kOptionComPort, 107})));
  ASSERT_TRUE(server.Send(Bytes({0x30, kIac, kSe, ':', kIac, kIac, '\r', kIac, kWill, 5})));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), Bytes({'O', 'K', ':', 255}));
  // An option the client does not take is refused, so the server does not wait for it.
  EXPECT_NE(server.Receive(3, 1000).find(Bytes({kIac, kDont, 5})), std::string::npos);
}

TEST_F(CNetworkPortTest, Rfc2217ServerThatChangesBinaryModeHasTheBytesAfterReadInTheNewMode) {
  CLoopbackServer server;
  UsePort(Url("rfc2217", "127.0.0.1", server.Port()));
  CServerSaw saw;
  ASSERT_TRUE(OpenWhileServerPlays(m_port, server, CServerPlay(), saw)) << m_port.GetLastFailure().GetString();
  struct CCase {
    const char* pszName;
    std::string sent;  // in one write: the change of mode and the lines after it
    std::vector<std::string> lines;
  };
  const CCase cases[] = {
      {"leaves binary mode: CR NUL is a CR", Bytes({kIac, kWont, kOptionBinary}) + std::string("OK:\r\0NEXT\r\0", 11),
       {"OK:", "NEXT"}},
      {"back in binary mode: NUL is data", Bytes({kIac, kWill, kOptionBinary}) + std::string("A\r\0B\r", 5),
       {"A", std::string("\0B", 2)}},
  };
  for (const CCase& c : cases) {
    ASSERT_TRUE(server.Send(c.sent)) << c.pszName;
    for (const std::string& line : c.lines) {
      EXPECT_EQ(m_port.WaitForIncomingString().Str(), line) << c.pszName;
    }
  }
}

TEST_F(CNetworkPortTest, Rfc2217SubnegotiationWithoutEndFailsTheLinkAndNamesTheServer) {
  // The server begins a subnegotiation and never ends it; the sampler's answers that follow
  // would be read as its payload.
  const std::string unended = Bytes({kIac, kSb, kOptionComPort, 107}) + Repeated("OK:\r", 100);
  const std::size_t nBound = CTelnetDecoder::kMaxSubnegotiation;
  struct CCase {
    const char* pszName;
    std::string sent;                 // once the port is open
    std::vector<std::string> lines;   // given before the fault, or before the time-out
    const char* pszFault;             // the fault's words; nullptr: none
  };
  const CCase cases[] = {
      {"without end, answers past the bound after it", "OK:1\r" + unended, {"OK:1"},
       "began a Telnet subnegotiation (IAC SB, option 44) and sent more than 256 bytes without ending it"},
      {"without end, an answer after it", "OK:1\r" + Bytes({kIac, kSb, kOptionComPort, 107}) + "OK:\r", {"OK:1"},
       "began a Telnet subnegotiation (IAC SB, option 44) and has not ended it (IAC SE) in "},
      {"a signature as long as the bound, then an answer",
       Bytes({kIac, kSb, kOptionComPort, 100}) + std::string(nBound - 1, 's') + Bytes({kIac, kSe}) + "OK:2\r",
       {"OK:2"},
       nullptr},
  };
  for (const CCase& c : cases) {
    CLoopbackServer server;
    UsePort(Url("rfc2217", "127.0.0.1", server.Port()));
    CServerSaw saw;
    ASSERT_TRUE(OpenWhileServerPlays(m_port, server, CServerPlay(), saw)) << m_port.GetLastFailure().GetString();
    ASSERT_TRUE(server.Send(c.sent)) << c.pszName;
    for (const std::string& line : c.lines) {
      EXPECT_EQ(m_port.WaitForIncomingString().Str(), line) << c.pszName;
    }
    std::string strFault;
    std::string strAfter;
    try {
      strAfter = m_port.WaitForIncomingString().Str();
    } catch (CSerialPortException* pException) {
      strFault = pException->GetReason().Str();
      pException->Delete();
    }
    EXPECT_EQ(strAfter, "") << c.pszName << ": no line is made of the subnegotiation's bytes";
    if (c.pszFault == nullptr) {
      EXPECT_EQ(strFault, "") << c.pszName;
    } else {
      EXPECT_NE(strFault.find(Url("rfc2217", "127.0.0.1", server.Port()) + ": the device server " + c.pszFault),
                std::string::npos)
          << c.pszName << ": " << strFault;
      // The link stays failed: nothing the server sends now is taken for an answer.
      ASSERT_TRUE(server.Send("OK:3\r"));
      bool bRaised = false;
      try {
        m_port.WaitForIncomingString();
      } catch (CSerialPortException* pException) {
        bRaised = true;
        pException->Delete();
      }
      EXPECT_TRUE(bRaised) << c.pszName;
    }
    ASSERT_TRUE(m_port.CloseSerialPort());
  }
}

TEST_F(CNetworkPortTest, Rfc2217SubnegotiationWithoutEndDuringTheOpenIsTheOpensReason) {
  CLoopbackServer server;
  UsePort(Url("rfc2217", "127.0.0.1", server.Port()));
  CServerPlay play;
  play.beforeAcks = Bytes({kIac, kSb, kOptionComPort, 100}) + std::string(2 * CTelnetDecoder::kMaxSubnegotiation, 's');
  CServerSaw saw;
  EXPECT_FALSE(OpenWhileServerPlays(m_port, server, play, saw));
  const std::string strFailure(m_port.GetLastFailure());
  EXPECT_NE(strFailure.find(Url("rfc2217", "127.0.0.1", server.Port()) +
                            ": the device server began a Telnet subnegotiation (IAC SB, option 44) and sent more "
                            "than 256 bytes without ending it (IAC SE)"),
            std::string::npos)
      << strFailure;
  EXPECT_FALSE(m_port.IsPortOpen());
}

// Waits until the port's connection holds nBytes received and not yet read.
bool ArrivedAtThePort(int fd, int nBytes) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  int nWaiting = 0;
  while (::ioctl(fd, SIOCINQ, &nWaiting) == 0 && nWaiting < nBytes && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return nWaiting >= nBytes;
}

TEST_F(CNetworkPortTest, Rfc2217CommandsPiledUpWhileIdleDoNotKeepAStaleAnswerFromTheDrain) {
  // While the port is idle the server sends Telnet commands, and an answer comes late behind
  // them: the drain before the next command must reach it, or it is taken for that command's.
  struct CCase {
    const char* pszName;
    std::string piled;
  };
  const CCase cases[] = {
      {"NOPs", Repeated(Bytes({kIac, 241}), 512)},
      {"notices of the modem lines", Repeated(Bytes({kIac, kSb, kOptionComPort, 107, 0x30, kIac, kSe}), 100)},
  };
  for (const CCase& c : cases) {
    for (const bool bByReadChar : {false, true}) {
      const std::string strName = std::string(c.pszName) + (bByReadChar ? ", drained by ReadChar" : ", one exchange");
      CLoopbackServer server;
      UsePort(Url("rfc2217", "127.0.0.1", server.Port()));
      CServerSaw saw;
      ASSERT_TRUE(OpenWhileServerPlays(m_port, server, CServerPlay(), saw)) << m_port.GetLastFailure().GetString();
      server.Receive(100000, 100);  // the rest of the negotiation
      const std::string stale = c.piled + "OK:1\r";
      ASSERT_TRUE(server.Send(stale)) << strName;
      ASSERT_TRUE(ArrivedAtThePort(m_port.m_hFile, static_cast<int>(stale.size()))) << strName;
      std::string received;
      std::thread sampler([&] {
        received = server.Receive(6);
        server.Send("OK:2\r");
      });
      CString strLine;
      if (bByReadChar) {
        std::string drained;
        for (char ch = m_port.ReadChar(); ch != 0; ch = m_port.ReadChar()) {
          drained.push_back(ch);
        }
        EXPECT_EQ(drained, "OK:1\r") << strName;
        ASSERT_TRUE(m_port.WriteString("POS=2\r"));
        strLine = m_port.WaitForIncomingString();
      } else {
        EXPECT_TRUE(m_port.ExchangeLine("POS=2\r", strLine, CSerialComms::kMaxLineLength)) << strName;
      }
      sampler.join();
      EXPECT_EQ(received, "POS=2\r") << strName;
      EXPECT_EQ(strLine.Str(), "OK:2") << strName << ": the answer to POS=2, not the one before it";
      ASSERT_TRUE(m_port.CloseSerialPort());
    }
  }
}

TEST_F(CNetworkPortTest, Rfc2217RefusesAServerThatDoesNotSetTheLine) {
  struct CCase {
    const char* pszName;
    CServerPlay play;
    const char* pszWords;
  };
  CServerPlay refuse;
  refuse.eComPort = CServerPlay::EComPort::Refuse;
  CServerPlay silent;
  silent.eComPort = CServerPlay::EComPort::Silent;
  CServerPlay otherBaud;
  otherBaud.baudAck = Bytes({0, 1, 0xC2, 0x00});
  const CCase cases[] = {
      {"refuses the com port option", refuse, "refuses the serial port options"},
      {"never answers", silent, "no answer to the Telnet serial port negotiation"},
      {"takes another speed", otherBaud, "set the line to 115200 baud when asked for 9600 baud"},
  };
  for (const CCase& c : cases) {
    CLoopbackServer server;
    UsePort(Url("rfc2217", "127.0.0.1", server.Port()));
    CServerSaw saw;
    std::thread play([&] { PlayServer(server, c.play, saw); });
    const auto start = Clock::now();
    EXPECT_FALSE(m_port.OpenSerialPort()) << c.pszName;
    const long nElapsedMs = ElapsedMs(start);
    play.join();
    EXPECT_TRUE(saw.bWillComPort) << c.pszName;
    EXPECT_NE(std::string(m_port.GetLastFailure()).find(c.pszWords), std::string::npos)
        << c.pszName << ": " << m_port.GetLastFailure().GetString();
    EXPECT_LT(nElapsedMs, static_cast<long>(kTimeoutMs) + kMarginMs) << c.pszName << ": within the port's time-out";
    EXPECT_FALSE(m_port.IsPortOpen()) << c.pszName;
  }
}

TEST_F(CNetworkPortTest, Rfc2217ServerThatTurnsTheClientAwayIsQuotedInTheFailure) {
  // As ser2net does when another client has the port: its words, then the end of the connection
  // (an orderly close, or a reset where the client's negotiation lies unread).
  for (const bool bReset : {false, true}) {
    CLoopbackServer server;
    UsePort(Url("rfc2217", "127.0.0.1", server.Port()));
    std::thread play([&] {
      if (server.Accept()) {
        server.Send("Port already in use\r\n");
        if (bReset) {
          server.Receive(1, 1000);
        }
        server.CloseClient(bReset);
      }
    });
    EXPECT_FALSE(m_port.OpenSerialPort());
    play.join();
    const std::string strFailure(m_port.GetLastFailure());
    EXPECT_NE(strFailure.find("rfc2217://127.0.0.1:"), std::string::npos) << strFailure;
    EXPECT_NE(strFailure.find("; before that it sent \"Port already in use\""), std::string::npos)
        << (bReset ? "reset: " : "closed: ") << strFailure;
    EXPECT_FALSE(m_port.IsPortOpen());
  }
}

// A server that sends without end from the moment it takes the connection and never reads:
// it keeps on until the client has gone (its sends fail) or, at the latest, until nCapSeconds,
// far beyond the port's time-out. True when the client went first.
bool FloodUntilTheClientGoes(CLoopbackServer& server, const std::string& chunk, int nCapSeconds) {
  if (!server.Accept()) {
    return false;
  }
  const auto end = Clock::now() + std::chrono::seconds(nCapSeconds);
  while (Clock::now() < end) {
    pollfd entry{server.Client(), POLLOUT, 0};
    if (::poll(&entry, 1, 100) == 1) {
      if ((entry.revents & (POLLHUP | POLLERR)) != 0 ||
          ::send(server.Client(), chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          return true;
        }
      }
    }
  }
  return false;
}

TEST_F(CNetworkPortTest, Rfc2217ServerThatNeverFallsSilentIsGivenUpWhileItStillSends) {
  struct CCase {
    const char* pszName;
    std::string unit;  // what the server sends again and again
    const char* pszWords;
    int nReceiveBuffer = 0;  // the server's, small to hold the client's answers back
    DWORD dwTimeoutMs = kTimeoutMs;
  };
  const CCase cases[] = {
      {"a banner without end", "Welcome ", "no answer to the Telnet serial port negotiation"},
      {"NOPs without end", Bytes({kIac, 241}), "no answer to the Telnet serial port negotiation"},
      // Each DO is answered with a WONT that the server never reads, until nothing more can be
      // sent: the open fails there, and what the server sent is not read for ever. The time-out
      // leaves the answers ample time to fill what the connection holds before the deadline.
      {"requests without end, nothing read", Bytes({kIac, kDo, 5}), "could not send", 1, 4000},
  };
  for (const CCase& c : cases) {
    std::string chunk;
    while (chunk.size() < 16384) {
      chunk += c.unit;
    }
    CLoopbackServer server(false, c.nReceiveBuffer);
    UsePort(Url("rfc2217", "127.0.0.1", server.Port()));
    m_port.SetTimeout(c.dwTimeoutMs);
    bool bClientWentFirst = false;
    std::thread flood([&] { bClientWentFirst = FloodUntilTheClientGoes(server, chunk, 30); });
    EXPECT_FALSE(m_port.OpenSerialPort()) << c.pszName;
    const std::string strFailure(m_port.GetLastFailure());
    flood.join();
    EXPECT_TRUE(bClientWentFirst) << c.pszName << ": the open ended only when the server stopped: " << strFailure;
    EXPECT_NE(strFailure.find(c.pszWords), std::string::npos) << c.pszName << ": " << strFailure;
    EXPECT_FALSE(m_port.IsPortOpen()) << c.pszName;
  }
}

}  // namespace
