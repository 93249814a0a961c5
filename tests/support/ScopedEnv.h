// Sets or removes one environment variable for the life of the object and puts back what was
// there before. The process environment is shared: use it on the test's main thread only, while
// no other thread reads the environment.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnv {
 public:
  // std::nullopt removes the variable.
  ScopedEnv(std::string sName, const std::optional<std::string>& value) : m_sName(std::move(sName)) {
    if (const char* pszOld = std::getenv(m_sName.c_str())) m_oldValue = pszOld;
    if (value)
      ::setenv(m_sName.c_str(), value->c_str(), 1);
    else
      ::unsetenv(m_sName.c_str());
  }

  // A null pointer removes the variable too.
  ScopedEnv(std::string sName, const char* pszValue)
      : ScopedEnv(std::move(sName), pszValue ? std::optional<std::string>(pszValue) : std::nullopt) {}

  ~ScopedEnv() {
    if (m_oldValue)
      ::setenv(m_sName.c_str(), m_oldValue->c_str(), 1);
    else
      ::unsetenv(m_sName.c_str());
  }

  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_sName;
  std::optional<std::string> m_oldValue;
};
