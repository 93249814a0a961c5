#include "sila/ConfigFolder.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileaccess/CFileS.h"
#include "platform/fileaccess/InputFile.h"
#include "platform/fileaccess/OutputFile.h"

namespace {

std::string Reason(const std::string& sWhat, const std::string& sPath) {
  return sWhat + " " + sPath + ": " + std::strerror(errno);
}

}  // namespace

std::string DefaultConfigFolder() {
  const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
  if (pszConfig != nullptr && pszConfig[0] == '/') {
    return std::string(pszConfig) + "/trevora/sila";
  }
  const char* pszHome = std::getenv("HOME");
  return std::string(pszHome != nullptr ? pszHome : "") + "/.config/trevora/sila";
}

bool MakeFolder(const std::string& sPath, std::string* pError) {
  for (size_t nAt = 1; nAt <= sPath.size(); ++nAt) {
    if (nAt != sPath.size() && sPath[nAt] != '/') {
      continue;
    }
    const std::string sPart = sPath.substr(0, nAt);
    if (::mkdir(sPart.c_str(), 0700) != 0 && errno != EEXIST) {
      *pError = Reason("cannot create the folder", sPart);
      return false;
    }
  }
  struct stat info {};
  if (::stat(sPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *pError = "cannot use " + sPath + " as the configuration folder: it is not a folder";
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& sPath, const CInputKind& kind, std::string* pText, std::string* pError) {
  pError->clear();
  pText->clear();
  // Through the input guard: a FIFO (which would hold the start for ever), a device (/dev/zero,
  // which would take all the memory) or a folder is refused, saying which, and so is a file
  // larger than its kind may be.
  CFileAccessError error;
  if (ReadInputFile(sPath, kind, *pText, error)) {
    return true;
  }
  struct stat info {};
  if (error.m_nOsError != ENOENT) {
    *pError = error.Format();
  } else if (::lstat(sPath.c_str(), &info) != 0) {
    // Missing: pError stays empty.
  } else if (S_ISLNK(info.st_mode)) {
    // A link to nothing is not a missing file: a new file made in its place would replace the link.
    char target[4096] = {};
    const ssize_t nTarget = ::readlink(sPath.c_str(), target, sizeof target - 1);
    *pError = sPath + ": it is a symbolic link to " + std::string(target, nTarget > 0 ? static_cast<size_t>(nTarget) : 0) +
              ", which cannot be reached; mend the link, or remove it";
  } else {
    *pError = error.Format();
  }
  return false;
}

bool ReadFileOrPipe(const std::string& sPath, const CInputKind& kind, int nWaitMilliseconds, std::string* pText,
                    std::string* pError) {
  pError->clear();
  pText->clear();
  // Without blocking: a FIFO that no process writes opens at once, and reads as ended.
  int fd = -1;
  do {
    fd = ::open(sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
    if (fd >= 0) {
      ::close(fd);
    }
    return ReadWholeFile(sPath, kind, pText, pError);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMilliseconds);
  char buffer[16384];
  for (;;) {
    const ssize_t nRead = ::read(fd, buffer, sizeof buffer);
    if (nRead > 0) {
      pText->append(buffer, static_cast<size_t>(nRead));
      if (pText->size() > kind.m_nMaxBytes) {
        *pError = sPath + ": the pipe gave more than a " + kind.m_pszName + " may have (" +
                  DescribeByteLimit(kind.m_nMaxBytes) + ")";
        break;
      }
      continue;
    }
    if (nRead == 0 && pText->empty()) {
      *pError = sPath + ": it is a FIFO (a named pipe) that gave nothing: no process writes it";
      break;
    }
    if (nRead == 0) {
      ::close(fd);
      return true;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN) {
      *pError = Reason("cannot read", sPath);
      break;
    }
    const auto nLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd wanted{fd, POLLIN, 0};
    if (nLeft <= 0 || (::poll(&wanted, 1, static_cast<int>(nLeft)) == 0 &&
                       std::chrono::steady_clock::now() >= deadline)) {
      *pError = sPath + ": the pipe did not end within " + std::to_string(nWaitMilliseconds / 1000) +
                " s (the program that writes it must finish)";
      break;
    }
  }
  ::close(fd);
  pText->clear();
  return false;
}

bool WriteFileAtomically(const std::string& sPath, const std::string& sText, mode_t nMode, std::string* pError) {
  // CFileS: a replacement beside the file (beside the file a link points at: the link stays a
  // link), of a name no other writer uses, flushed and renamed into place, the folder flushed.
  // A file that is there keeps its permissions; a new one gets nMode.
  CFileS file;
  file.SetNewFileMode(nMode);
  CFileException openError;
  if (!file.Open(sPath.c_str(), CFile::modeWrite | CFile::modeCreate, &openError)) {
    *pError = "cannot write " + sPath + ": " + DescribeReplacementFailure(openError, "the file");
    return false;
  }
  try {
    file.Write(sText.data(), static_cast<UINT>(sText.size()));
  } catch (CFileException* pException) {
    *pError = "cannot write " + sPath + ": " + std::strerror(static_cast<int>(pException->m_lOsError)) +
              "; the file was not changed";
    pException->Delete();
    return false;
  }
  CFileException commitError;
  if (!file.Commit(&commitError)) {
    *pError = "cannot write " + sPath + ": " + std::strerror(static_cast<int>(commitError.m_lOsError)) +
              "; the file was not changed";
    return false;
  }
  return true;
}
