#include "sila/ConfigFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool ReadWholeFile(const std::string& sPath, std::string* pText, std::string* pError) {
  pError->clear();
  const int fd = ::open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      *pError = Reason("cannot read", sPath);
    }
    return false;
  }
  pText->clear();
  char buffer[4096];
  for (;;) {
    const ssize_t nRead = ::read(fd, buffer, sizeof buffer);
    if (nRead < 0 && errno == EINTR) {
      continue;
    }
    if (nRead < 0) {
      *pError = Reason("cannot read", sPath);
      ::close(fd);
      return false;
    }
    if (nRead == 0) {
      break;
    }
    pText->append(buffer, static_cast<size_t>(nRead));
  }
  ::close(fd);
  return true;
}

bool WriteFileAtomically(const std::string& sPath, const std::string& sText, mode_t nMode, std::string* pError) {
  const std::string sTemp = sPath + ".new";
  const int fd = ::open(sTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, nMode);
  if (fd < 0) {
    *pError = Reason("cannot write", sTemp);
    return false;
  }
  size_t nDone = 0;
  while (nDone < sText.size()) {
    const ssize_t nWritten = ::write(fd, sText.data() + nDone, sText.size() - nDone);
    if (nWritten < 0 && errno == EINTR) {
      continue;
    }
    if (nWritten < 0) {
      *pError = Reason("cannot write", sTemp);
      ::close(fd);
      ::unlink(sTemp.c_str());
      return false;
    }
    nDone += static_cast<size_t>(nWritten);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    *pError = Reason("cannot write", sTemp);
    ::unlink(sTemp.c_str());
    return false;
  }
  if (::rename(sTemp.c_str(), sPath.c_str()) != 0) {
    *pError = Reason("cannot rename " + sTemp + " to", sPath);
    ::unlink(sTemp.c_str());
    return false;
  }
  return true;
}
