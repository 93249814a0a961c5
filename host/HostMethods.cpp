/*
 * Turns a method name into the path of its file, reads that file and explains a failure.
 * LoadMethodOrThrow goes through TryLoadMethod and hands a failed read to ThrowMethodError, which
 * resolves the name again and, when the file does not exist, lists the folder's methods in its
 * hint. Nothing is kept between calls here.
 */
#include "host/HostMethods.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "host/HostError.h"
#include "host/TextFormat.h"
#include "platform/hostsupport/HostSupport.h"
#include "platform/methodrecord/MethodFile.h"
#include "platform/methodrecord/MethodNames.h"

std::string ResolveMethodPath(const std::string& strName) {
  CString strFile(strName.c_str());
  AddMethodFileExtension(kMethodKey, strFile);
  return strFile.Str();
}

// Only a name with a "/" has its extension taken off before the check: "folder/blood.tx500" is
// checked as "blood", while a bare name goes to CheckMethodName whole.
std::string CheckMethodFileName(const std::string& strName) {
  const std::size_t nSlash = strName.rfind('/');
  if (nSlash == std::string::npos) return CheckMethodName(strName);
  std::string_view file = std::string_view(strName).substr(nSlash + 1);
  const std::string_view extension(kMethodExtension);
  // The size is compared first because the subtraction is unsigned and would wrap for a name
  // shorter than the extension.
  if (file.size() >= extension.size() && file.substr(file.size() - extension.size()) == extension) {
    file.remove_suffix(extension.size());
  }
  const std::string strWhy = CheckMethodName(file);
  return strWhy.empty() ? strWhy : "its file's name, without .tx500, is not a method's name: " + strWhy;
}

std::string MethodsFolder() { return GetMethodsFolder().Str(); }

std::vector<std::string> ListMethodNames() {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that is missing or cannot be opened sets error, so the loop never runs and the list
  // is empty; ThrowMethodError therefore asks separately whether the folder exists.
  for (std::filesystem::directory_iterator it(MethodsFolder(), error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::path& path = it->path();
    // A file called just ".tx500" has no extension by the rules of std::filesystem, so it is
    // passed over.
    if (path.extension() == kMethodExtension && it->is_regular_file(error)) {
      names.push_back(path.stem().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool TryLoadMethod(const std::string& strName, CLoadedMethod& method, CMethodFileError& error) {
  method.m_strName = strName;
  method.m_strPath = ResolveMethodPath(strName);
  // The caller may reuse both objects, so what an earlier read left in them goes first.
  error.Clear();
  method.m_warnings.clear();
  return ReadMethodFile(method.m_strPath.c_str(), method.m_record, &error, &method.m_warnings) != FALSE;
}

CLoadedMethod LoadMethodOrThrow(const std::string& strName) {
  CLoadedMethod method;
  CMethodFileError error;
  if (!TryLoadMethod(strName, method, error)) {
    ThrowMethodError(strName, error);
  }
  return method;
}

void ThrowMethodError(const std::string& strName, const CMethodFileError& error) {
  const std::string strPath = ResolveMethodPath(strName);
  // Only a file that does not exist gets the advice to create it; any other failure keeps the
  // library's own reason.
  if (error.m_nOsError == ENOENT) {
    std::string strHint;
    const std::vector<std::string> names = ListMethodNames();
    std::error_code fsError;
    if (!std::filesystem::is_directory(MethodsFolder(), fsError)) {
      strHint = "the methods folder " + MethodsFolder() +
                " does not exist (choose one with --methods DIR or $TREVORA_METHODS)\n";
    } else if (names.empty()) {
      strHint = "the methods folder " + MethodsFolder() + " holds no methods yet\n";
    } else {
      strHint = "the methods in " + MethodsFolder() + ":";
      for (const std::string& strOther : names) {
        strHint += " " + strOther;
      }
      strHint += "\n";
    }
    const char* pszFolder = std::getenv("TREVORA_METHODS");
    // The suggested command names the folder only when the variable is set and not empty.
    const std::string strMethodsOption =
        pszFolder != nullptr && *pszFolder != '\0' ? "--methods " + ShellWord(MethodsFolder()) + " " : std::string();
    strHint += "create it with: trevora " + strMethodsOption + "method new " + ShellWord(strName) +
               " --rack-types 0,2,3,4 --rinse 1 --rinse-time 10 --down-time 5 --down-value 50";
    throw CHostError(EHostError::Method, "no such method: " + strPath, strHint);
  }
  throw CHostError(EHostError::Method, "method " + strName + " did not load: " + error.Format().Str(),
                  "`trevora method check " + ShellWord(strName) +
                      "` says what is wrong; docs/method-file-format.md describes the file");
}
