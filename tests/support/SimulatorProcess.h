// Runs the trevora-sim program of this build (from TREVORA_BIN_DIR) as a child process, the way
// a module in another process meets the simulator. The object owns the child: its destructor
// kills one that is still running. Use each object from one thread.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef TREVORA_BIN_DIR
#error "SimulatorProcess.h needs TREVORA_BIN_DIR, which trevora_test() defines"
#endif

extern char** environ;

class SimulatorProcess {
 public:
  // The result of Terminate/Run when the child did not end within its time (it is then killed).
  static constexpr int kDidNotEnd = -1;

  static std::string GetProgramPath() { return std::string(TREVORA_BIN_DIR) + "/trevora-sim"; }

  SimulatorProcess() = default;
  ~SimulatorProcess() { Kill(); }
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // Starts trevora-sim with these arguments (standard input from /dev/null, standard error
  // shared with the test) and reads the device path from its first line of output (and, with
  // --tcp, the TCP port from its second). False with the reason when it cannot start, ends
  // first, or prints no line within nTimeoutMs.
  bool Start(const std::vector<std::string>& vecArgs, std::string* pError = nullptr, int nTimeoutMs = 10000) {
    Kill();
    int arOut[2];
    if (::pipe2(arOut, O_CLOEXEC) != 0) return Fail(pError, std::string("pipe2 failed: ") + std::strerror(errno));
    const pid_t nPid = Spawn(vecArgs, -1, arOut[1], -1);
    ::close(arOut[1]);
    if (nPid < 0) {
      ::close(arOut[0]);
      return Fail(pError, "cannot start " + GetProgramPath() + ": " + std::strerror(errno));
    }
    m_nPid = nPid;
    m_nStdout = arOut[0];

    const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    const bool bTcp = std::find(vecArgs.begin(), vecArgs.end(), "--tcp") != vecArgs.end();
    const auto nLines = static_cast<std::ptrdiff_t>(bTcp ? 2 : 1);
    std::string sOutput;
    while (std::count(sOutput.begin(), sOutput.end(), '\n') < nLines) {
      const auto nLeft =
          std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - std::chrono::steady_clock::now()).count();
      if (nLeft <= 0)
        return Fail(pError, "trevora-sim printed no device path within " + std::to_string(nTimeoutMs) + " ms");
      pollfd fd{m_nStdout, POLLIN, 0};
      const int nReady = ::poll(&fd, 1, static_cast<int>(nLeft));
      if (nReady < 0 && errno == EINTR) continue;
      if (nReady <= 0) continue;
      char arBuffer[256];
      const ssize_t nRead = ::read(m_nStdout, arBuffer, sizeof arBuffer);
      if (nRead < 0 && errno == EINTR) continue;
      if (nRead <= 0) {
        const int nStatus = WaitFor(nTimeoutMs);
        return Fail(pError,
                    "trevora-sim ended before printing its device path (status " + std::to_string(nStatus) + ")");
      }
      sOutput.append(arBuffer, static_cast<std::size_t>(nRead));
    }
    const std::size_t nEnd = sOutput.find('\n');
    m_sDevicePath = sOutput.substr(0, nEnd);
    m_nTcpPort = bTcp ? std::atoi(sOutput.c_str() + nEnd + 1) : 0;
    return true;
  }

  const std::string& GetDevicePath() const { return m_sDevicePath; }
  // The port printed after the path when --tcp was given; 0 otherwise.
  int GetTcpPort() const { return m_nTcpPort; }
  pid_t GetPid() const { return m_nPid; }
  bool IsRunning() const { return m_nPid > 0; }

  // Sends SIGTERM and waits: the exit code, 128 + n for death by signal n, kDidNotEnd.
  int Terminate(int nTimeoutMs = 10000) { return SendSignal(SIGTERM, nTimeoutMs); }

  int SendSignal(int nSignal, int nTimeoutMs = 10000) {
    if (m_nPid <= 0) return kDidNotEnd;
    ::kill(m_nPid, nSignal);
    return WaitFor(nTimeoutMs);
  }

  // Runs trevora-sim to its end with standard output written to sOutputPath (/dev/full), or
  // closed when it is empty (as a shell's ">&-" leaves it), and standard error captured.
  static int RunWithOutput(const std::vector<std::string>& vecArgs, const std::string& sOutputPath,
                           std::string* pStderr, int nTimeoutMs = 10000) {
    const int nOutput = sOutputPath.empty() ? kClosed : ::open(sOutputPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (nOutput == -1) return kDidNotEnd;
    const int nStatus = Run(vecArgs, nullptr, pStderr, nTimeoutMs, nOutput);
    if (nOutput >= 0) ::close(nOutput);
    return nStatus;
  }

  // Runs trevora-sim to its end with standard output the writing end of a pipe whose reading end
  // is closed (a reader that has gone, "trevora-sim | true"), and standard error captured.
  static int RunWithOutputToAClosedPipe(const std::vector<std::string>& vecArgs, std::string* pStderr,
                                        int nTimeoutMs = 10000) {
    int arPipe[2];
    if (::pipe2(arPipe, O_CLOEXEC) != 0) return kDidNotEnd;
    ::close(arPipe[0]);
    const int nStatus = Run(vecArgs, nullptr, pStderr, nTimeoutMs, arPipe[1]);
    ::close(arPipe[1]);
    return nStatus;
  }

  // Runs trevora-sim to its end with standard output and error captured.
  static int Run(const std::vector<std::string>& vecArgs, std::string* pStdout, std::string* pStderr,
                 int nTimeoutMs = 10000) {
    return Run(vecArgs, pStdout, pStderr, nTimeoutMs, kCaptured);
  }

 private:
  // Where Run sends standard output: captured, closed, or else this descriptor.
  static constexpr int kCaptured = -1;
  static constexpr int kClosed = -2;

  static int Run(const std::vector<std::string>& vecArgs, std::string* pStdout, std::string* pStderr, int nTimeoutMs,
                 int nOutput) {
    int arOut[2];
    int arErr[2];
    if (::pipe2(arOut, O_CLOEXEC) != 0) return kDidNotEnd;
    if (::pipe2(arErr, O_CLOEXEC) != 0) {
      ::close(arOut[0]);
      ::close(arOut[1]);
      return kDidNotEnd;
    }
    const pid_t nPid = Spawn(vecArgs, -1, nOutput == kCaptured ? arOut[1] : nOutput, arErr[1]);
    ::close(arOut[1]);
    ::close(arErr[1]);
    std::string sOut;
    std::string sErr;
    const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    pollfd arFds[2] = {{arOut[0], POLLIN, 0}, {arErr[0], POLLIN, 0}};
    std::string* arTargets[2] = {&sOut, &sErr};
    int nOpen = nPid > 0 ? 2 : 0;
    while (nOpen > 0) {
      const auto nLeft =
          std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - std::chrono::steady_clock::now()).count();
      if (nLeft <= 0) break;
      const int nReady = ::poll(arFds, 2, static_cast<int>(nLeft));
      if (nReady < 0 && errno != EINTR) break;
      for (int i = 0; i < 2; ++i) {
        if (arFds[i].fd < 0 || !(arFds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char arBuffer[4096];
        const ssize_t nRead = ::read(arFds[i].fd, arBuffer, sizeof arBuffer);
        if (nRead > 0)
          arTargets[i]->append(arBuffer, static_cast<std::size_t>(nRead));
        else if (nRead == 0 || errno != EINTR) {
          arFds[i].fd = -1;
          --nOpen;
        }
      }
    }
    ::close(arOut[0]);
    ::close(arErr[0]);
    if (pStdout) *pStdout = sOut;
    if (pStderr) *pStderr = sErr;
    if (nPid <= 0) return kDidNotEnd;
    const auto nLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - std::chrono::steady_clock::now()).count();
    return WaitForPid(nPid, static_cast<int>(std::max<long long>(nLeft, 0)));
  }

  // nStdout: a descriptor for standard output, -1 to leave the test's, kClosed to close it.
  static pid_t Spawn(const std::vector<std::string>& vecArgs, int nStdin, int nStdout, int nStderr) {
    const std::string sProgram = GetProgramPath();
    std::vector<std::string> vecArgv;
    vecArgv.push_back(sProgram);
    vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
    std::vector<char*> vecPointers;
    for (std::string& sArg : vecArgv) vecPointers.push_back(sArg.data());
    vecPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (nStdin >= 0)
      posix_spawn_file_actions_adddup2(&actions, nStdin, 0);
    else
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (nStdout >= 0) posix_spawn_file_actions_adddup2(&actions, nStdout, 1);
    if (nStdout == kClosed) posix_spawn_file_actions_addclose(&actions, 1);
    if (nStderr >= 0) posix_spawn_file_actions_adddup2(&actions, nStderr, 2);
    // A test may have blocked signals on its threads; the child starts with none blocked, and
    // with SIGPIPE's default action, as a shell starts it, whatever the test ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t nPid = -1;
    const int nError = ::posix_spawn(&nPid, sProgram.c_str(), &actions, &attributes, vecPointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0) {
      errno = nError;
      return -1;
    }
    return nPid;
  }

  static int DecodeStatus(int nStatus) {
    if (WIFEXITED(nStatus)) return WEXITSTATUS(nStatus);
    if (WIFSIGNALED(nStatus)) return 128 + WTERMSIG(nStatus);
    return kDidNotEnd;
  }

  static int WaitForPid(pid_t nPid, int nTimeoutMs) {
    const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
      int nStatus = 0;
      const pid_t nDone = ::waitpid(nPid, &nStatus, WNOHANG);
      if (nDone == nPid) return DecodeStatus(nStatus);
      if (nDone < 0 && errno != EINTR) return kDidNotEnd;
      if (std::chrono::steady_clock::now() >= tDeadline) {
        ::kill(nPid, SIGKILL);
        ::waitpid(nPid, &nStatus, 0);
        return kDidNotEnd;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  int WaitFor(int nTimeoutMs) {
    const int nResult = WaitForPid(m_nPid, nTimeoutMs);
    m_nPid = -1;
    CloseStdout();
    return nResult;
  }

  void Kill() {
    if (m_nPid > 0) {
      ::kill(m_nPid, SIGKILL);
      int nStatus = 0;
      ::waitpid(m_nPid, &nStatus, 0);
      m_nPid = -1;
    }
    CloseStdout();
    m_sDevicePath.clear();
    m_nTcpPort = 0;
  }

  void CloseStdout() {
    if (m_nStdout >= 0) {
      ::close(m_nStdout);
      m_nStdout = -1;
    }
  }

  static bool Fail(std::string* pError, const std::string& sWhy) {
    if (pError) *pError = sWhy;
    return false;
  }

  pid_t m_nPid = -1;
  int m_nStdout = -1;
  std::string m_sDevicePath;
  int m_nTcpPort = 0;
};
