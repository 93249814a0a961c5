// Runs a piece of a test in a forked child process and brings back how it ended and the text it
// reported: for what only a second process can show (an exclusive lock, a per-process limit).
// Call from the test's main thread while no other thread of the test holds a lock.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

struct CForkedChildOutcome {
  bool bExited = false;  // ended by _exit, not by a signal
  int nExitCode = -1;
  std::string strReport;  // what the work put in its report
};

// The work runs in the child only; its answer is the child's exit code and what it writes into
// the string is sent back. The child never returns into the test runner (an exception ends it
// with 125 and its message as the report). Use under ASSERT_NO_FATAL_FAILURE.
inline void RunInForkedChild(const std::function<int(std::string& strReport)>& work, CForkedChildOutcome& outcome) {
  outcome = CForkedChildOutcome();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    std::string strReport;
    int nExitCode = 125;
    try {
      nExitCode = work(strReport);
    } catch (const std::exception& error) {
      strReport = std::string("the work threw: ") + error.what();
    } catch (...) {
      strReport = "the work threw";
    }
    for (std::size_t nDone = 0; nDone < strReport.size();) {
      const ssize_t n = ::write(fds[1], strReport.data() + nDone, strReport.size() - nDone);
      if (n <= 0) {
        break;
      }
      nDone += static_cast<std::size_t>(n);
    }
    ::_exit(nExitCode);
  }
  ::close(fds[1]);
  char buffer[1024];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    outcome.strReport.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int nStatus = 0;
  ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
  outcome.bExited = WIFEXITED(nStatus);
  outcome.nExitCode = outcome.bExited ? WEXITSTATUS(nStatus) : -1;
}
