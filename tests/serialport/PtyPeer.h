// The far end of a pseudo-terminal for the port tests: the master side, raw, playing the device,
// with a slave descriptor of its own kept open (as a sampler's line stays up while the module
// closes and reopens) through which a test reads the line settings. Owns both descriptors; use
// it from one thread at a time (a writer thread may own it for a while).
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>
#include <unistd.h>

class CPtyPeer {
 public:
  CPtyPeer() {
    m_nMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_nMaster < 0 || ::grantpt(m_nMaster) != 0 || ::unlockpt(m_nMaster) != 0) {
      ADD_FAILURE() << "cannot open a pseudo-terminal: " << std::strerror(errno);
      return;
    }
    char name[128];
    if (::ptsname_r(m_nMaster, name, sizeof name) != 0) {
      ADD_FAILURE() << "ptsname_r: " << std::strerror(errno);
      return;
    }
    m_strSlave = name;
    m_nSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_nSlave < 0) {
      ADD_FAILURE() << "cannot open " << name << ": " << std::strerror(errno);
      return;
    }
    // Until the port makes the line raw, nothing may be echoed or translated.
    struct termios tio {};
    ::tcgetattr(m_nSlave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_nSlave, TCSANOW, &tio);
  }

  ~CPtyPeer() {
    HangUp();
    if (m_nSlave >= 0) {
      ::close(m_nSlave);
    }
  }

  CPtyPeer(const CPtyPeer&) = delete;
  CPtyPeer& operator=(const CPtyPeer&) = delete;

  const std::string& SlavePath() const { return m_strSlave; }
  int SlaveFd() const { return m_nSlave; }
  int MasterFd() const { return m_nMaster; }

  // Every byte, however long the port takes to read them.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(m_nMaster, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // What the port sent within nMilliseconds, stopping early once nWanted bytes came.
  std::string Receive(size_t nWanted, int nMilliseconds) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
    while (text.size() < nWanted) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        break;
      }
      struct pollfd entry {
        m_nMaster, POLLIN, 0
      };
      if (::poll(&entry, 1, static_cast<int>(left)) <= 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t n = ::read(m_nMaster, buffer, std::min(sizeof buffer, nWanted - text.size()));
      if (n <= 0) {
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

  // The line settings the port left on the slave.
  struct termios LineSettings() const {
    struct termios tio {};
    ::tcgetattr(m_nSlave, &tio);
    return tio;
  }

  // Closes the master: whoever has the slave open sees the line hang up.
  void HangUp() {
    if (m_nMaster >= 0) {
      ::close(m_nMaster);
      m_nMaster = -1;
    }
  }

 private:
  int m_nMaster = -1;
  int m_nSlave = -1;
  std::string m_strSlave;
};
