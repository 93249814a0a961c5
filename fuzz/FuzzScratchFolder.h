// A private folder for the fuzz targets that need files or a registry: made once per process
// under $TMPDIR, else /dev/shm (no disk under the registry's fsync calls), else /tmp, and
// removed with what is in it when the process ends normally (and by a later run when it did
// not). Any thread after the first call.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "fuzz/FuzzCheck.h"

class CFuzzScratchFolder {
 public:
  static const std::string& Path() {
    static const CFuzzScratchFolder s_folder;
    return s_folder.m_strPath;
  }

  // A registry file of this folder named strName, made the process's registry
  // (TREVORA_REGISTRY); its path. Call once, before the first port opens.
  static std::string UseRegistryFile(const std::string& strName) {
    std::string strPath = Path() + "/" + strName;
    ::setenv("TREVORA_REGISTRY", strPath.c_str(), 1);
    return strPath;
  }

  CFuzzScratchFolder(const CFuzzScratchFolder&) = delete;
  CFuzzScratchFolder& operator=(const CFuzzScratchFolder&) = delete;

 private:
  CFuzzScratchFolder() {
    std::string strBase = "/tmp";
    const char* pszTemp = std::getenv("TMPDIR");
    std::error_code error;
    if (pszTemp != nullptr && *pszTemp != '\0') {
      strBase = pszTemp;
    } else if (std::filesystem::is_directory("/dev/shm", error)) {
      strBase = "/dev/shm";
    }
    // A run that crashed (or that libFuzzer ended with _Exit) leaves its folder behind: the
    // folder names its process, so the next run clears those whose process is gone.
    for (const auto& entry : std::filesystem::directory_iterator(strBase, error)) {
      const std::string strName = entry.path().filename().string();
      if (strName.rfind(kPrefix, 0) != 0) {
        continue;
      }
      const long nPid = std::strtol(strName.c_str() + std::strlen(kPrefix), nullptr, 10);
      if (nPid > 0 && ::kill(static_cast<pid_t>(nPid), 0) != 0 && errno == ESRCH) {
        std::filesystem::remove_all(entry.path(), error);
      }
    }
    std::string strTemplate = strBase + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
    std::vector<char> vecName(strTemplate.begin(), strTemplate.end());
    vecName.push_back('\0');
    FUZZ_CHECK(::mkdtemp(vecName.data()) != nullptr);
    m_strPath = vecName.data();
  }

  ~CFuzzScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(m_strPath, error);
  }

  static constexpr const char* kPrefix = "trevora-fuzz-";

  std::string m_strPath;
};
