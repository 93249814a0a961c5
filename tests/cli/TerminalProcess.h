// Runs a program on a pseudo-terminal of a given size, as a person's terminal runs it: the
// program's session and controlling terminal, its standard output and error both on the
// terminal, standard input from /dev/null. The test reads what the terminal shows and may resize
// it while the program runs (the kernel then signals SIGWINCH). One object per run; one thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CliProcess.h"

class CTerminalProcess {
 public:
  CTerminalProcess() = default;
  ~CTerminalProcess() {
    if (m_nPid > 0) {
      ::kill(m_nPid, SIGKILL);
      Wait(1000);
    }
    if (m_nMaster >= 0) {
      ::close(m_nMaster);
    }
  }
  CTerminalProcess(const CTerminalProcess&) = delete;
  CTerminalProcess& operator=(const CTerminalProcess&) = delete;

  // Starts the program on a terminal of nColumns x nRows; false with the reason in strError.
  bool Start(const std::string& strProgram, const std::vector<std::string>& args, const CChildEnvironment& environment,
             int nColumns, int nRows, std::string& strError) {
    m_nMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_nMaster < 0 || ::grantpt(m_nMaster) != 0 || ::unlockpt(m_nMaster) != 0) {
      strError = std::string("no pseudo-terminal: ") + std::strerror(errno);
      return false;
    }
    const char* pszSlave = ::ptsname(m_nMaster);
    if (pszSlave == nullptr || !Resize(nColumns, nRows)) {
      strError = std::string("the pseudo-terminal cannot be set up: ") + std::strerror(errno);
      return false;
    }
    CChildVectors vectors(strProgram, args, environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Opened by the new session's leader without O_NOCTTY: it becomes the controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 1, pszSlave, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    const int nSpawnError =
        ::posix_spawnp(&m_nPid, strProgram.c_str(), &actions, &attributes, vectors.Argv(), vectors.Envp());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (nSpawnError != 0) {
      m_nPid = -1;
      strError = "cannot start " + strProgram + ": " + std::strerror(nSpawnError);
      return false;
    }
    return true;
  }

  bool Resize(int nColumns, int nRows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(nColumns);
    size.ws_row = static_cast<unsigned short>(nRows);
    return ::ioctl(m_nMaster, TIOCSWINSZ, &size) == 0;
  }

  // Reads what the terminal shows until bDone says so, the program closes the terminal, or the
  // time is up; true when bDone was satisfied.
  bool ReadUntil(const std::function<bool(const std::string&)>& bDone, int nTimeoutMs) {
    const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!bDone(m_strShown)) {
      const auto nLeft =
          std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - std::chrono::steady_clock::now()).count();
      if (nLeft <= 0) {
        return false;
      }
      pollfd fd{m_nMaster, POLLIN, 0};
      const int nReady = ::poll(&fd, 1, static_cast<int>(std::min<long long>(nLeft, 200)));
      if (nReady < 0 && errno != EINTR) {
        return false;
      }
      if (nReady > 0) {
        char arBuffer[4096];
        const ssize_t nRead = ::read(m_nMaster, arBuffer, sizeof arBuffer);
        if (nRead > 0) {
          m_strShown.append(arBuffer, static_cast<std::size_t>(nRead));
        } else if (nRead < 0 && errno != EINTR && errno != EAGAIN) {
          return bDone(m_strShown);  // EIO: every end of the terminal's slave is closed
        }
      }
    }
    return true;
  }

  // Reads to the end and waits for the program: its exit code (128 + n after signal n, -1 when it
  // did not end in time, and then it is killed).
  int Finish(int nTimeoutMs) {
    ReadUntil([](const std::string&) { return false; }, nTimeoutMs);
    return Wait(nTimeoutMs);
  }

  // What the terminal showed, with the terminal's CR LF line ends made LF.
  std::string Shown() const {
    std::string strOut;
    for (std::size_t i = 0; i < m_strShown.size(); ++i) {
      if (!(m_strShown[i] == '\r' && i + 1 < m_strShown.size() && m_strShown[i + 1] == '\n')) {
        strOut += m_strShown[i];
      }
    }
    return strOut;
  }
  const std::string& RawShown() const { return m_strShown; }

 private:
  int Wait(int nTimeoutMs) {
    if (m_nPid <= 0) {
      return -1;
    }
    int nStatus = 0;
    const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
      const pid_t nDone = ::waitpid(m_nPid, &nStatus, WNOHANG);
      if (nDone == m_nPid) {
        break;
      }
      if (nDone < 0 && errno != EINTR) {
        m_nPid = -1;
        return -1;
      }
      if (std::chrono::steady_clock::now() >= tDeadline) {
        ::kill(m_nPid, SIGKILL);
        ::waitpid(m_nPid, &nStatus, 0);
        m_nPid = -1;
        return -1;
      }
      ::usleep(10000);
    }
    m_nPid = -1;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : WIFSIGNALED(nStatus) ? 128 + WTERMSIG(nStatus) : -1;
  }

  int m_nMaster = -1;
  pid_t m_nPid = -1;
  std::string m_strShown;
};
