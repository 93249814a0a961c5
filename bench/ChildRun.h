// A program run by a benchmark as a child process: no input, its output dropped, and its own
// peak resident memory as wait4 reports it. Plain values; the calling thread waits.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

// The trevora program of this build (bench targets are given TREVORA_BIN_DIR), when it is built.
inline std::string TrevoraProgram() { return std::string(TREVORA_BIN_DIR) + "/trevora"; }

struct CChildRun {
  bool bRan = false;
  int nExitCode = -1;
  double dMaxRssMiB = 0.0;
  double dElapsedMs = 0.0;
  std::string strError;
};

// Runs the program with these arguments and extra environment, no input, its output dropped;
// wait4 gives the child's own peak resident memory.
inline CChildRun RunChild(const std::vector<std::string>& vecArgs, const std::vector<std::string>& vecEnvironment) {
  CChildRun run;
  std::vector<std::string> vecEnv;
  for (char** p = environ; *p != nullptr; ++p) {
    const std::string strEntry = *p;
    const std::string strName = strEntry.substr(0, strEntry.find('='));
    bool bReplaced = false;
    for (const std::string& strExtra : vecEnvironment) {
      bReplaced = bReplaced || strExtra.substr(0, strExtra.find('=')) == strName;
    }
    if (!bReplaced) {
      vecEnv.push_back(strEntry);
    }
  }
  vecEnv.insert(vecEnv.end(), vecEnvironment.begin(), vecEnvironment.end());
  std::vector<char*> vecArgv;
  for (const std::string& strArg : vecArgs) {
    vecArgv.push_back(const_cast<char*>(strArg.c_str()));
  }
  vecArgv.push_back(nullptr);
  std::vector<char*> vecEnvp;
  for (const std::string& strEntry : vecEnv) {
    vecEnvp.push_back(const_cast<char*>(strEntry.c_str()));
  }
  vecEnvp.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    run.strError = std::string("fork: ") + std::strerror(errno);
    return run;
  }
  if (pid == 0) {
    const int fdNull = ::open("/dev/null", O_RDWR);
    if (fdNull >= 0) {
      ::dup2(fdNull, 0);
      ::dup2(fdNull, 1);
      ::dup2(fdNull, 2);
    }
    ::execve(vecArgv[0], vecArgv.data(), vecEnvp.data());
    ::_exit(127);
  }
  int nStatus = 0;
  rusage usage{};
  while (::wait4(pid, &nStatus, 0, &usage) < 0) {
    if (errno != EINTR) {
      run.strError = std::string("wait4: ") + std::strerror(errno);
      return run;
    }
  }
  run.dElapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.bRan = true;
  run.nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
  run.dMaxRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  return run;
}

