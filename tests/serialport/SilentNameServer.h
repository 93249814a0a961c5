// Puts the calling process (a forked test child; root only) into network and mount namespaces
// of its own, whose resolv.conf names a name server on its loopback address that takes every
// question and never answers: a lookup of any name that is not in /etc/hosts waits until the
// resolver gives up, after nTimeoutSeconds. 0 when done; 77 (with why in strReport) where the
// machine gives no such namespaces, for the test to skip.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

inline int EnterASilentNameServer(const std::string& strFolder, int nTimeoutSeconds, std::string& strReport) {
  // Private mounts first: the bind mount below must not reach the machine's own namespace.
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    strReport = "no namespaces to be had here";
    return 77;
  }
  const int fdControl = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq loopback{};
  std::snprintf(loopback.ifr_name, sizeof loopback.ifr_name, "lo");
  loopback.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
  const std::string strResolv = strFolder + "/resolv.conf";
  std::ofstream(strResolv) << "nameserver 127.0.0.1\noptions timeout:" << nTimeoutSeconds << " attempts:1\n";
  // Host names through resolv.conf's name server alone, also where the machine's own hosts
  // line asks a local resolver (systemd-resolved's "resolve"), which a new network namespace
  // would still reach.
  const std::string strNsswitch = strFolder + "/nsswitch.conf";
  std::ofstream(strNsswitch) << "hosts: files dns\n";
  const bool bNsswitch = ::access("/etc/nsswitch.conf", F_OK) == 0;
  if (fdControl < 0 || ::ioctl(fdControl, SIOCSIFFLAGS, &loopback) != 0 ||
      ::mount(strResolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
      (bNsswitch && ::mount(strNsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0)) {
    strReport = "the child's loopback, resolv.conf or nsswitch.conf could not be set up";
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
