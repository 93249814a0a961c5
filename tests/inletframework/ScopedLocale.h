// Switches the process to a named locale for one test and back to what it was when the object
// goes. The locale is process-wide: use it on the test's main thread, with no other thread running.
#pragma once

#include <clocale>
#include <string>

class CScopedLocale {
 public:
  explicit CScopedLocale(const char* pszName) {
    const char* pszPrevious = std::setlocale(LC_ALL, nullptr);
    m_strPrevious = pszPrevious != nullptr ? pszPrevious : "C";
    m_bSet = std::setlocale(LC_ALL, pszName) != nullptr;
  }
  ~CScopedLocale() { std::setlocale(LC_ALL, m_strPrevious.c_str()); }
  CScopedLocale(const CScopedLocale&) = delete;
  CScopedLocale& operator=(const CScopedLocale&) = delete;

  // False when the locale is not installed on this machine.
  bool IsSet() const { return m_bSet; }

 private:
  std::string m_strPrevious;
  bool m_bSet = false;
};

// The locale with a decimal comma that formatting tests run under too.
inline constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";
inline constexpr const char* kMissingLocaleMessage =
    "de_DE.UTF-8 is not installed: enable it in /etc/locale.gen and run locale-gen";
