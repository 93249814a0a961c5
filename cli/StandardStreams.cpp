#include "cli/StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void ReserveStandardStreams() {
  for (int nFd = STDIN_FILENO; nFd <= STDERR_FILENO; ++nFd) {
    if (::fcntl(nFd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free number: nFd itself, the ones below it being open by now.
    const int nNull = ::open("/dev/null", (nFd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (nNull >= 0 && nNull != nFd) {
      ::dup2(nNull, nFd);
      ::close(nNull);
    }
  }
}

bool FlushStandardOutput(const char* pszProgram) {
  errno = 0;
  const bool bFlushed = std::fflush(stdout) == 0;
  if (bFlushed && std::ferror(stdout) == 0) {
    return true;
  }
  int nError = bFlushed ? 0 : errno;
  if (nError == 0 && ::write(STDOUT_FILENO, "", 0) < 0) {
    // An earlier write failed and stdio kept no reason: an empty write asks for it again.
    nError = errno;
  }
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", pszProgram,
               nError != 0 ? std::strerror(nError) : "the stream reported an error");
  return false;
}
