// Method names to method files, as the module finds them: a name is completed by
// AddMethodFileExtension with "TalvaneTX500" (".tx500", in the methods folder unless it holds a
// "/"), and read with the method library, with the reason when it does not load. Plain
// functions; call them from one thread at a time (they read the environment).
#pragma once

#include <string>
#include <vector>

#include "host/HostExport.h"
#include "platform/methodrecord/CMethodFileError.h"
#include "platform/methodrecord/CTalvaneTX500Method.h"

inline constexpr const char* kMethodKey = "TalvaneTX500";
inline constexpr const char* kMethodExtension = ".tx500";

struct CLoadedMethod {
  std::string m_strName;  // as the user gave it
  std::string m_strPath;  // the file the module reads for it
  CTalvaneTX500Method m_record;
  std::vector<CMethodFileError> m_warnings;
};

// The file the module reads for the method name.
TREVORA_HOST_API std::string ResolveMethodPath(const std::string& strName);
// Empty when a method may be written under the name (or path); otherwise why not, in words. A
// name is checked by CheckMethodName; a path (it holds a "/") by its file's name without
// ".tx500": "folder/.tx500" would be a hidden file without a name.
TREVORA_HOST_API std::string CheckMethodFileName(const std::string& strName);
// The methods folder, as the module uses it.
TREVORA_HOST_API std::string MethodsFolder();
// The names of the methods in the methods folder, sorted, without their extension.
TREVORA_HOST_API std::vector<std::string> ListMethodNames();

// True with the method read; false with the library's reason.
TREVORA_HOST_API bool TryLoadMethod(const std::string& strName, CLoadedMethod& method, CMethodFileError& error);
// The method, or CHostError(EHostError::Method) that says what is wrong and what to do about it.
TREVORA_HOST_API CLoadedMethod LoadMethodOrThrow(const std::string& strName);
// The error for a method that did not load, as LoadMethodOrThrow throws it.
[[noreturn]] TREVORA_HOST_API void ThrowMethodError(const std::string& strName, const CMethodFileError& error);
