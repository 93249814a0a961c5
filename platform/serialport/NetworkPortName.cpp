/*
 * Takes a network port name apart by its text alone: no host is looked up and nothing is
 * connected. ParseNetworkPortName gets the scheme from NetworkSchemeOf, cuts off that prefix by
 * its length, splits the rest into host and port and checks both. The result is reset first and
 * gets its host and port only after the last check, so a refused name leaves at most the scheme
 * set.
 */
#include "platform/serialport/NetworkPortName.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kTcp = "tcp://";
constexpr std::string_view kRfc2217 = "rfc2217://";

// The prefix must be given in lower case, since only the text's characters are lowered.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

ENetworkScheme NetworkSchemeOf(const CString& strPort) {
  const std::string_view text(strPort.GetString());
  if (StartsWithNoCase(text, kTcp)) {
    return ENetworkScheme::Tcp;
  }
  if (StartsWithNoCase(text, kRfc2217)) {
    return ENetworkScheme::Rfc2217;
  }
  return ENetworkScheme::None;
}

bool ParseNetworkPortName(const CString& strPort, CNetworkPortName& name, CString& strFailure) {
  name = CNetworkPortName();
  name.eScheme = NetworkSchemeOf(strPort);
  const std::string_view text(strPort.GetString());
  const auto fail = [&](const char* pszWhat) {
    strFailure = CString("\"") + strPort + "\": " + pszWhat;
    return false;
  };
  if (name.eScheme == ENetworkScheme::None) {
    return fail("not a network port (tcp://HOST:PORT or rfc2217://HOST:PORT)");
  }
  std::string_view rest = text.substr(name.eScheme == ENetworkScheme::Tcp ? kTcp.size() : kRfc2217.size());
  if (!rest.empty() && rest.back() == '/') {
    rest.remove_suffix(1);
  }
  std::string_view host;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t nClose = rest.find(']');
    if (nClose == std::string_view::npos) {
      return fail("an IPv6 address in brackets lacks its \"]\"");
    }
    // For "[::1]:7000" nClose is 4: the host is the 3 characters from index 1, and ":7000"
    // remains.
    host = rest.substr(1, nClose - 1);
    rest.remove_prefix(nClose + 1);
    if (rest.empty() || rest.front() != ':') {
      return fail("the port number is missing (HOST:PORT)");
    }
    port = rest.substr(1);
    // fe80::/10 is on every link at once: without "%INTERFACE" no connect can take it.
    in6_addr address{};
    // inet_pton takes no "%eth0" suffix, so an address that names its interface does not match
    // here and goes through.
    if (::inet_pton(AF_INET6, std::string(host).c_str(), &address) == 1 && IN6_IS_ADDR_LINKLOCAL(&address)) {
      return fail("a link-local IPv6 address needs its interface, e.g. [fe80::1%eth0]:7000");
    }
  } else {
    // Splitting at the last colon turns a bare "::1:7000" into host "::1", whose own colons then
    // give it away.
    const std::size_t nColon = rest.rfind(':');
    if (nColon == std::string_view::npos) {
      return fail("the port number is missing (HOST:PORT)");
    }
    host = rest.substr(0, nColon);
    port = rest.substr(nColon + 1);
    if (host.find(':') != std::string_view::npos) {
      return fail("an IPv6 address goes in brackets, e.g. [::1]:7000");
    }
  }
  if (host.empty()) {
    return fail("the host is missing (HOST:PORT)");
  }
  for (const char ch : host) {
    if (std::isspace(static_cast<unsigned char>(ch)) || std::iscntrl(static_cast<unsigned char>(ch)) || ch == '/') {
      return fail("the host holds a space, a control character or a slash");
    }
  }
  // Five digits at most keep the sum below at 99999 or less, so it cannot overflow before the
  // range check.
  if (port.empty() || port.size() > 5) {
    return fail("the port must be a number from 1 to 65535");
  }
  unsigned nPort = 0;
  for (const char ch : port) {
    if (ch < '0' || ch > '9') {
      return fail("the port must be a number from 1 to 65535");
    }
    nPort = nPort * 10 + static_cast<unsigned>(ch - '0');
  }
  if (nPort < 1 || nPort > 65535) {
    return fail("the port must be a number from 1 to 65535");
  }
  name.strHost = std::string(host);
  name.nPort = nPort;
  return true;
}
