// Puts the calling process (a forked test child; root only) into network and mount namespaces
// of its own, with its loopback interface up, so that a test can lay files of the name service
// (/etc/hosts, /etc/resolv.conf) over the machine's for that child alone. 0 when done; 77 (with
// why in strReport) where the machine gives no such namespaces, for the test to skip.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

inline int EnterAPrivateNetwork(std::string& strReport) {
  // Private mounts first: a bind mount of the child must not reach the machine's own namespace.
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    strReport = "no namespaces to be had here";
    return 77;
  }
  const int fdControl = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq loopback{};
  std::snprintf(loopback.ifr_name, sizeof loopback.ifr_name, "lo");
  loopback.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
  const bool bUp = fdControl >= 0 && ::ioctl(fdControl, SIOCSIFFLAGS, &loopback) == 0;
  if (fdControl >= 0) {
    ::close(fdControl);
  }
  if (!bUp) {
    strReport = "the child's loopback could not be brought up";
    return 77;
  }
  return 0;
}

// Lays a file of strText (written into strFolder) over pszTarget for this child: true when done.
inline bool LayOver(const std::string& strFolder, const char* pszName, const std::string& strText,
                    const char* pszTarget) {
  const std::string strPath = strFolder + "/" + pszName;
  std::ofstream(strPath) << strText;
  return ::mount(strPath.c_str(), pszTarget, nullptr, MS_BIND, nullptr) == 0;
}
