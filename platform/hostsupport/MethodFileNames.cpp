// Method names to method file names, in the methods folder of the user.

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/hostsupport/HostSupport.h"

namespace {

std::string HomeFolder() {
  const char* pszHome = std::getenv("HOME");
  if (pszHome != nullptr && *pszHome != '\0') {
    return pszHome;
  }
  // Reached when HOME is unset or empty. The entry lives in storage that a later getpwuid may
  // overwrite, so the folder is returned as a string of its own.
  const passwd* pUser = getpwuid(getuid());
  return pUser != nullptr && pUser->pw_dir != nullptr ? pUser->pw_dir : "/";
}

std::string ExtensionFor(const char* pszKey) {
  std::string strKey(pszKey != nullptr ? pszKey : "");
  if (strKey == "TalvaneTX500") {
    return ".tx500";
  }
  std::string strExtension = ".";
  // unsigned char matters: tolower is undefined for the negative values a plain char can hold.
  for (unsigned char c : strKey) {
    strExtension += static_cast<char>(std::tolower(c));
  }
  return strExtension;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size test comes first, since the subtraction would wrap round for a tail longer than s.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

CString GetMethodsFolder() {
  const char* pszMethods = std::getenv("TREVORA_METHODS");
  if (pszMethods != nullptr && *pszMethods != '\0') {
    return CString(pszMethods);
  }
  const char* pszData = std::getenv("XDG_DATA_HOME");
  // A relative or empty value is passed over for the home folder.
  if (pszData != nullptr && *pszData == '/') {
    return CString((std::string(pszData) + "/trevora/methods").c_str());
  }
  return CString((HomeFolder() + "/.local/share/trevora/methods").c_str());
}

// With "TalvaneTX500", "wash" becomes "wash.tx500" and then gets the folder in front, while
// "./wash" gets only the extension. A second call with the same key changes nothing, as the name
// then has both.
void AddMethodFileExtension(const char* pszKey, CString& strName) {
  std::string strFile = strName.Str();
  const std::string strExtension = ExtensionFor(pszKey);
  if (!EndsWith(strFile, strExtension)) {
    strFile += strExtension;
  }
  if (strFile.find('/') == std::string::npos) {
    std::string strFolder = GetMethodsFolder().Str();
    if (!strFolder.empty() && strFolder.back() != '/') {
      strFolder += '/';
    }
    strFile = strFolder + strFile;
  }
  strName = strFile.c_str();
}
