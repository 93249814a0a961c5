// What every benchmark of the module needs around it: a private folder holding the registry
// file (whose Port names the device the module is to open) and the methods folder, the
// environment pointed at them, and the user's message boxes counted instead of shown.
// One object per benchmark run, on the benchmark's thread; it puts the environment back.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/hostsupport/HostSupport.h"
#include "tests/support/MethodFiles.h"

class CBenchSetup {
 public:
  CBenchSetup() {
    const char* pszBase = std::getenv("TMPDIR");
    std::string strTemplate =
        std::string(pszBase != nullptr && *pszBase != '\0' ? pszBase : "/tmp") + "/trevora-bench-XXXXXX";
    std::vector<char> vecName(strTemplate.begin(), strTemplate.end());
    vecName.push_back('\0');
    if (::mkdtemp(vecName.data()) == nullptr) {
      throw std::runtime_error("cannot make a folder from " + strTemplate);
    }
    m_strFolder = vecName.data();
    Set("TREVORA_REGISTRY", RegistryPath());
    Set("TREVORA_METHODS", MethodsFolder());
    std::filesystem::create_directories(MethodsFolder());
    m_previousHandler = SetMessageBoxHandler([this](const CString&, UINT) {
      ++m_nMessages;
      return static_cast<long>(IDOK);
    });
  }

  ~CBenchSetup() {
    SetMessageBoxHandler(m_previousHandler);
    for (auto it = m_vecSaved.rbegin(); it != m_vecSaved.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
    std::error_code error;
    std::filesystem::remove_all(m_strFolder, error);
  }

  CBenchSetup(const CBenchSetup&) = delete;
  CBenchSetup& operator=(const CBenchSetup&) = delete;

  std::string Folder() const { return m_strFolder; }
  // The variables a child program (trevora) needs to find this setup's files and nothing else
  // of the user's: NAME=VALUE entries.
  std::vector<std::string> ChildEnvironment() const {
    return {"TREVORA_REGISTRY=" + RegistryPath(), "TREVORA_METHODS=" + MethodsFolder(), "HOME=" + m_strFolder,
            "XDG_CONFIG_HOME=" + m_strFolder + "/config", "XDG_DATA_HOME=" + m_strFolder + "/data"};
  }
  std::string RegistryPath() const { return m_strFolder + "/registry.toml"; }
  std::string MethodsFolder() const { return m_strFolder + "/methods"; }
  // Messages the module would have shown the user: a benchmark that sees one is not measuring
  // what it says.
  int Messages() const { return m_nMessages; }

  void WritePort(const std::string& strDevice) const {
    std::ofstream file(RegistryPath(), std::ios::trunc);
    file << "[Inlets.InletKernel.Trevora]\nPort = \"" << strDevice << "\"\n";
  }

  void WriteMethod(const std::string& strName, const CMethodFileSettings& m) const {
    WriteMethodFile(MethodsFolder(), strName, m);
  }

 private:
  void Set(const char* pszName, const std::string& strValue) {
    const char* pszOld = std::getenv(pszName);
    m_vecSaved.emplace_back(pszName, pszOld != nullptr ? std::optional<std::string>(pszOld) : std::nullopt);
    ::setenv(pszName, strValue.c_str(), 1);
  }

  std::string m_strFolder;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_vecSaved;
  MessageBoxHandler m_previousHandler;
  int m_nMessages = 0;
};
