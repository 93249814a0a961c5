// Puts the calling process (a forked test child; root only) into network and mount namespaces
// of its own, whose resolv.conf names a name server on its loopback address that takes every
// question and never answers: a lookup of any name that is not in /etc/hosts waits until the
// resolver gives up, after nTimeoutSeconds. 0 when done; 77 (with why in strReport) where the
// machine gives no such namespaces, for the test to skip.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "serialport/PrivateNetwork.h"

inline int EnterASilentNameServer(const std::string& strFolder, int nTimeoutSeconds, std::string& strReport) {
  if (const int nSetUp = EnterAPrivateNetwork(strReport); nSetUp != 0) {
    return nSetUp;
  }
  // Host names through resolv.conf's name server alone, also where the machine's own hosts
  // line asks a local resolver (systemd-resolved's "resolve"), which a new network namespace
  // would still reach.
  const bool bNsswitch = ::access("/etc/nsswitch.conf", F_OK) == 0;
  if (!LayOver(strFolder, "resolv.conf",
               "nameserver 127.0.0.1\noptions timeout:" + std::to_string(nTimeoutSeconds) + " attempts:1\n",
               "/etc/resolv.conf") ||
      (bNsswitch && !LayOver(strFolder, "nsswitch.conf", "hosts: files dns\n", "/etc/nsswitch.conf"))) {
    strReport = "the child's resolv.conf or nsswitch.conf could not be set up";
    return 77;
  }
  // Left open for the child's life: the questions arrive and stay unread.
  const int fdSilent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fdSilent < 0 || ::bind(fdSilent, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    strReport = "no name server socket";
    return 77;
  }
  return 0;
}
