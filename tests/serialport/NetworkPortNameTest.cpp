// The network port names a Port may hold: schemes in any case, host names, IPv4 and bracketed
// IPv6 addresses, and a clear word for each malformed name.

#include <gtest/gtest.h>

#include <string>

#include "platform/serialport/NetworkPortName.h"

namespace {

TEST(NetworkPortNameTest, GoodNamesGiveTheirParts) {
  struct CCase {
    const char* pszName;
    ENetworkScheme eScheme;
    const char* pszHost;
    unsigned nPort;
  };
  const CCase cases[] = {
      {"tcp://127.0.0.1:7000", ENetworkScheme::Tcp, "127.0.0.1", 7000},
      {"TCP://lab-box.example:1", ENetworkScheme::Tcp, "lab-box.example", 1},
      {"rfc2217://[::1]:65535", ENetworkScheme::Rfc2217, "::1", 65535},
      {"RFC2217://[fe80::1%eth0]:2217/", ENetworkScheme::Rfc2217, "fe80::1%eth0", 2217},
      {"rfc2217://localhost:4001", ENetworkScheme::Rfc2217, "localhost", 4001},
  };
  for (const CCase& c : cases) {
    CNetworkPortName name;
    CString strFailure;
    // A refused name leaves no parts worth comparing, so the test ends here and later rows are not
    // tried.
    ASSERT_TRUE(ParseNetworkPortName(CString(c.pszName), name, strFailure)) << c.pszName << ": " << strFailure.GetString();
    EXPECT_EQ(name.eScheme, c.eScheme) << c.pszName;
    EXPECT_EQ(name.strHost, c.pszHost) << c.pszName;
    EXPECT_EQ(name.nPort, c.nPort) << c.pszName;
  }
}

TEST(NetworkPortNameTest, BadNamesSayWhatIsWrong) {
  struct CCase {
    const char* pszName;
    // A fragment the failure text must contain, so the wording around it may change.
    const char* pszWords;
  };
  const CCase cases[] = {
      {"tcp://127.0.0.1", "port number is missing"},
      {"tcp://:7000", "host is missing"},
      {"tcp://host:0", "1 to 65535"},
      {"tcp://host:65536", "1 to 65535"},
      {"tcp://host:70x", "1 to 65535"},
      {"tcp://host:", "1 to 65535"},
      {"rfc2217://::1:7000", "IPv6 address goes in brackets"},
      {"rfc2217://[::1:7000", "lacks its \"]\""},
      {"rfc2217://[::1]7000", "port number is missing"},
      {"tcp://two words:7000", "space"},
      {"rfc2217://[fe80::1]:7000", "a link-local IPv6 address needs its interface, e.g. [fe80::1%eth0]"},
      {"tcp://[FE80::20c:29ff:fe3a:1]:4001", "a link-local IPv6 address needs its interface"},
      {"/dev/ttyUSB0", "not a network port"},
  };
  for (const CCase& c : cases) {
    CNetworkPortName name;
    CString strFailure;
    EXPECT_FALSE(ParseNetworkPortName(CString(c.pszName), name, strFailure)) << c.pszName;
    EXPECT_NE(std::string(strFailure.GetString()).find(c.pszWords), std::string::npos)
        << c.pszName << ": " << strFailure.GetString();
    EXPECT_NE(std::string(strFailure.GetString()).find(c.pszName), std::string::npos) << "names the port";
  }
}

// One slash instead of two, or a longer word that merely begins with "tcp", does not make a
// network scheme.
TEST(NetworkPortNameTest, DevicePathsAreNoNetworkNames) {
  for (const char* psz : {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI", "tcp:/x:1", "tcpx://h:1", ""}) {
    EXPECT_EQ(NetworkSchemeOf(CString(psz)), ENetworkScheme::None) << psz;
  }
}

}  // namespace
