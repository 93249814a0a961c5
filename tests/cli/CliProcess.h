// Runs the trevora program of this build (from TREVORA_BIN_DIR) as a child process, as a person
// or a script would: its own environment (TREVORA_REGISTRY, TREVORA_METHODS, HOME into the test's
// folder), no standard input, standard output and error captured, killed when it overruns.
// Also runs python3 for the checks a JSON or XML parser does best. One object per run; any thread.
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

inline CCliResult RunProgram(const std::string& strProgram, const std::vector<std::string>& args,
                             const CChildEnvironment& environment, int nTimeoutMs = 60000) {
  CCliResult result;
  int arOut[2];
  int arErr[2];
  if (::pipe2(arOut, O_CLOEXEC) != 0 || ::pipe2(arErr, O_CLOEXEC) != 0) {
    result.strErr = std::string("pipe2 failed: ") + std::strerror(errno);
    return result;
  }
  std::vector<std::string> argv{strProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argvPointers;
  for (std::string& strArg : argv) {
    argvPointers.push_back(strArg.data());
  }
  argvPointers.push_back(nullptr);
  std::vector<std::string> entries = environment.Entries();
  std::vector<char*> envPointers;
  for (std::string& strEntry : entries) {
    envPointers.push_back(strEntry.data());
  }
  envPointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, arOut[1], 1);
  posix_spawn_file_actions_adddup2(&actions, arErr[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t nPid = -1;
  const int nSpawnError =
      ::posix_spawnp(&nPid, strProgram.c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(arOut[1]);
  ::close(arErr[1]);
  if (nSpawnError != 0) {
    ::close(arOut[0]);
    ::close(arErr[0]);
    result.strErr = "cannot start " + strProgram + ": " + std::strerror(nSpawnError);
    return result;
  }

  const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
  pollfd arFds[2] = {{arOut[0], POLLIN, 0}, {arErr[0], POLLIN, 0}};
  std::string* arTargets[2] = {&result.strOut, &result.strErr};
  int nOpen = 2;
  bool bKilled = false;
  while (nOpen > 0) {
    const auto nLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - std::chrono::steady_clock::now()).count();
    if (nLeft <= 0) {
      ::kill(nPid, SIGKILL);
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
  ::close(arOut[0]);
  ::close(arErr[0]);
  int nStatus = 0;
  while (::waitpid(nPid, &nStatus, 0) < 0 && errno == EINTR) {
  }
  if (bKilled) {
    result.nExit = -1;
  } else if (WIFEXITED(nStatus)) {
    result.nExit = WEXITSTATUS(nStatus);
  } else if (WIFSIGNALED(nStatus)) {
    result.nExit = 128 + WTERMSIG(nStatus);
  }
  return result;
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
