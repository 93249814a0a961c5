// A fresh directory for one test under $TMPDIR (else /tmp), removed with everything in it when
// the object goes. Owned by the test that creates it; use it from one thread at a time.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

class ScopedTempDir {
 public:
  // Throws std::runtime_error when the directory cannot be made, so the test fails there.
  explicit ScopedTempDir(std::string_view sPrefix = "trevora") {
    const char* pszBase = std::getenv("TMPDIR");
    std::string sTemplate = (pszBase && *pszBase) ? pszBase : "/tmp";
    sTemplate += "/";
    sTemplate += sPrefix;
    sTemplate += "-XXXXXX";
    std::vector<char> vecName(sTemplate.begin(), sTemplate.end());
    vecName.push_back('\0');
    if (!::mkdtemp(vecName.data()))
      throw std::runtime_error("mkdtemp(" + sTemplate + ") failed: " + std::strerror(errno));
    m_sPath = vecName.data();
  }

  ~ScopedTempDir() {
    std::error_code error;
    std::filesystem::remove_all(m_sPath, error);
  }

  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& GetPath() const { return m_sPath; }

  // The path of a file or folder inside, which need not exist yet.
  std::string FilePath(std::string_view sName) const { return m_sPath + "/" + std::string(sName); }

 private:
  std::string m_sPath;
};
