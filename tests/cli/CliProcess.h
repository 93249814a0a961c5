// Runs the trevora program of this build (from TREVORA_BIN_DIR) as a child process, as a person
// or a script would: its own environment (TREVORA_REGISTRY, TREVORA_METHODS, HOME into the test's
// folder), no standard input, standard output and error captured (or standard output into a file
// or a closed pipe), killed when it overruns; to its end at once, or started, signalled while it
// runs, then finished. Also runs python3 for the checks a JSON or XML parser does best. One
// object per run; one thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef TREVORA_BIN_DIR
#error "CliProcess.h needs TREVORA_BIN_DIR, which trevora_test() defines"
#endif

extern char** environ;

struct CCliResult {
  int nExit = -1;  // the exit code; 128 + n after signal n; -1 when it did not end in time
  std::string strOut;
  std::string strErr;

  std::vector<std::string> OutLines() const { return SplitLines(strOut); }
  std::vector<std::string> ErrLines() const { return SplitLines(strErr); }

  static std::vector<std::string> SplitLines(const std::string& strText) {
    std::vector<std::string> lines;
    std::istringstream stream(strText);
    for (std::string strLine; std::getline(stream, strLine);) {
      lines.push_back(strLine);
    }
    return lines;
  }
};

// The environment of a child: the test's own, with these variables set (a value) or removed.
class CChildEnvironment {
 public:
  CChildEnvironment() {
    for (char** pp = environ; *pp != nullptr; ++pp) {
      const std::string strEntry = *pp;
      const std::size_t nEquals = strEntry.find('=');
      if (nEquals != std::string::npos) {
        m_values[strEntry.substr(0, nEquals)] = strEntry.substr(nEquals + 1);
      }
    }
  }
  void Set(const std::string& strName, const std::optional<std::string>& value) {
    if (value) {
      m_values[strName] = *value;
    } else {
      m_values.erase(strName);
    }
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    for (const auto& [strName, strValue] : m_values) {
      entries.push_back(strName + "=" + strValue);
    }
    return entries;
  }

 private:
  std::map<std::string, std::string> m_values;
};

// The argument and environment vectors of a child, as posix_spawn takes them; the strings live
// in the object.
class CChildVectors {
 public:
  CChildVectors(const std::string& strProgram, const std::vector<std::string>& args,
                const CChildEnvironment& environment)
      : m_args{strProgram}, m_entries(environment.Entries()) {
    m_args.insert(m_args.end(), args.begin(), args.end());
    for (std::string& strArg : m_args) {
      m_argv.push_back(strArg.data());
    }
    m_argv.push_back(nullptr);
    for (std::string& strEntry : m_entries) {
      m_envp.push_back(strEntry.data());
    }
    m_envp.push_back(nullptr);
  }
  CChildVectors(const CChildVectors&) = delete;
  CChildVectors& operator=(const CChildVectors&) = delete;

  char** Argv() { return m_argv.data(); }
  char** Envp() { return m_envp.data(); }

 private:
  std::vector<std::string> m_args;
  std::vector<std::string> m_entries;
  std::vector<char*> m_argv;
  std::vector<char*> m_envp;
};

// Where a child's standard output goes: a pipe the test reads (the default), a file opened for
// writing (/dev/full), a pipe whose reading end is closed before the child starts, or nowhere:
// the descriptor closed, as a shell's ">&-" leaves it.
struct CChildOutput {
  enum EKind { Captured, File, ClosedPipe, Closed } m_eKind = Captured;
  std::string m_strPath;  // File: the path

  static CChildOutput ToFile(const std::string& strPath) { return {File, strPath}; }
  static CChildOutput ToClosedPipe() { return {ClosedPipe, std::string()}; }
  static CChildOutput ToClosedDescriptor() { return {Closed, std::string()}; }
};

// A child process that runs while the test acts on it (signals it, reads the simulator's
// transcript), then Finish collects its output and exit code. Killed when it is destroyed still
// running. One thread.
class CCliChild {
 public:
  CCliChild() = default;
  ~CCliChild() {
    if (m_nPid > 0) {
      ::kill(m_nPid, SIGKILL);
      Finish(1000);
    }
    CloseAll();
  }
  CCliChild(const CCliChild&) = delete;
  CCliChild& operator=(const CCliChild&) = delete;

  // False with the reason in the result's strErr (read it from Finish) when it cannot start.
  bool Start(const std::string& strProgram, const std::vector<std::string>& args, const CChildEnvironment& environment,
             const CChildOutput& output = CChildOutput()) {
    int arOut[2] = {-1, -1};
    int arErr[2] = {-1, -1};
    if (::pipe2(arOut, O_CLOEXEC) != 0 || ::pipe2(arErr, O_CLOEXEC) != 0) {
      m_result.strErr = std::string("pipe2 failed: ") + std::strerror(errno);
      return false;
    }
    if (output.m_eKind == CChildOutput::ClosedPipe) {
      ::close(arOut[0]);
      arOut[0] = -1;
    }
    CChildVectors vectors(strProgram, args, environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output.m_eKind == CChildOutput::File) {
      posix_spawn_file_actions_addopen(&actions, 1, output.m_strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (output.m_eKind == CChildOutput::Closed) {
      posix_spawn_file_actions_addclose(&actions, 1);
    } else {
      posix_spawn_file_actions_adddup2(&actions, arOut[1], 1);
    }
    posix_spawn_file_actions_adddup2(&actions, arErr[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with no signal blocked and SIGPIPE and the interrupting signals at their
    // default, as from an interactive shell, even when the tests themselves run with one ignored
    // (a background job's SIGINT and SIGQUIT, nohup).
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int nSignal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
      sigaddset(&defaults, nSignal);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int nSpawnError =
        ::posix_spawnp(&m_nPid, strProgram.c_str(), &actions, &attributes, vectors.Argv(), vectors.Envp());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(arOut[1]);
    ::close(arErr[1]);
    m_nOut = output.m_eKind == CChildOutput::Captured ? arOut[0] : -1;
    if ((output.m_eKind == CChildOutput::File || output.m_eKind == CChildOutput::Closed) && arOut[0] >= 0) {
      ::close(arOut[0]);
    }
    m_nErr = arErr[0];
    if (nSpawnError != 0) {
      m_nPid = -1;
      CloseAll();
      m_result.strErr = "cannot start " + strProgram + ": " + std::strerror(nSpawnError);
      return false;
    }
    return true;
  }

  pid_t GetPid() const { return m_nPid; }
  void Signal(int nSignal) const {
    if (m_nPid > 0) {
      ::kill(m_nPid, nSignal);
    }
  }

  // Waits until it has stopped (SIGSTOP, SIGTSTP: the state a shell's job control sees): true,
  // or false when it has not within nTimeoutMs or has ended.
  bool WaitUntilStopped(int nTimeoutMs) const {
    const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (m_nPid > 0 && std::chrono::steady_clock::now() < tDeadline) {
      // WNOWAIT: an end is left for Finish to collect.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(m_nPid), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) != 0) {
        return false;
      }
      if (info.si_pid == m_nPid) {
        return info.si_code == CLD_STOPPED;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Reads its standard output while it runs, until what it printed so far holds strPart (true)
  // or nTimeoutMs pass or the output ends (false). What was read stays for Finish.
  bool ReadOutputUntil(const std::string& strPart, int nTimeoutMs) {
    const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (m_result.strOut.find(strPart) == std::string::npos) {
      const auto nLeft =
          std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - std::chrono::steady_clock::now()).count();
      if (m_nOut < 0 || nLeft <= 0) {
        return false;
      }
      pollfd out{m_nOut, POLLIN, 0};
      if (::poll(&out, 1, static_cast<int>(nLeft)) <= 0) {
        continue;
      }
      char arBuffer[8192];
      const ssize_t nRead = ::read(m_nOut, arBuffer, sizeof arBuffer);
      if (nRead > 0) {
        m_result.strOut.append(arBuffer, static_cast<std::size_t>(nRead));
      } else if (nRead == 0 || errno != EINTR) {
        return false;
      }
    }
    return true;
  }

  // Reads its output until it ends (killed after nTimeoutMs: exit -1); the exit code is 128 + n
  // after death by signal n.
  CCliResult Finish(int nTimeoutMs = 60000) {
    const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    pollfd arFds[2] = {{m_nOut, POLLIN, 0}, {m_nErr, POLLIN, 0}};
    std::string* arTargets[2] = {&m_result.strOut, &m_result.strErr};
    int nOpen = (m_nOut >= 0 ? 1 : 0) + (m_nErr >= 0 ? 1 : 0);
    bool bKilled = false;
    while (nOpen > 0 && m_nPid > 0) {
      const auto nLeft =
          std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - std::chrono::steady_clock::now()).count();
      if (nLeft <= 0) {
        ::kill(m_nPid, SIGKILL);
        bKilled = true;
        break;
      }
      const int nReady = ::poll(arFds, 2, static_cast<int>(std::min<long long>(nLeft, 1000)));
      if (nReady < 0 && errno != EINTR) {
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (arFds[i].fd < 0 || (arFds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
          continue;
        }
        char arBuffer[8192];
        const ssize_t nRead = ::read(arFds[i].fd, arBuffer, sizeof arBuffer);
        if (nRead > 0) {
          arTargets[i]->append(arBuffer, static_cast<std::size_t>(nRead));
        } else if (nRead == 0 || errno != EINTR) {
          arFds[i].fd = -1;
          --nOpen;
        }
      }
    }
    CloseAll();
    if (m_nPid > 0) {
      int nStatus = 0;
      while (::waitpid(m_nPid, &nStatus, 0) < 0 && errno == EINTR) {
      }
      m_nPid = -1;
      if (bKilled) {
        m_result.nExit = -1;
      } else if (WIFEXITED(nStatus)) {
        m_result.nExit = WEXITSTATUS(nStatus);
      } else if (WIFSIGNALED(nStatus)) {
        m_result.nExit = 128 + WTERMSIG(nStatus);
      }
    }
    return m_result;
  }

 private:
  void CloseAll() {
    for (int* pFd : {&m_nOut, &m_nErr}) {
      if (*pFd >= 0) {
        ::close(*pFd);
        *pFd = -1;
      }
    }
  }

  pid_t m_nPid = -1;
  int m_nOut = -1;
  int m_nErr = -1;
  CCliResult m_result;
};

inline CCliResult RunProgram(const std::string& strProgram, const std::vector<std::string>& args,
                             const CChildEnvironment& environment, int nTimeoutMs = 60000,
                             const CChildOutput& output = CChildOutput()) {
  CCliChild child;
  child.Start(strProgram, args, environment, output);
  return child.Finish(nTimeoutMs);
}

inline std::string TrevoraPath() { return std::string(TREVORA_BIN_DIR) + "/trevora"; }

// Runs a python3 program (given as text) with the arguments; what it prints is the result.
inline CCliResult RunPython(const std::string& strProgram, const std::vector<std::string>& args) {
  std::vector<std::string> pythonArgs{"-c", strProgram};
  pythonArgs.insert(pythonArgs.end(), args.begin(), args.end());
  return RunProgram("python3", pythonArgs, CChildEnvironment(), 60000);
}

inline std::string ReadWholeFile(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}
