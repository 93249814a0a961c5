// Method names to method files for the trevora program, as the module finds them: a name is
// completed by AddMethodFileExtension with "TalvaneTX500" (".tx500", in the methods folder unless
// it holds a "/"), and read with the method library, with the reason when it does not load.
// Plain functions; call them from the main thread (they read the environment).
#pragma once

#include <string>
#include <vector>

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
std::string ResolveMethodPath(const std::string& strName);
// The methods folder, as the module uses it.
std::string MethodsFolder();
// The names of the methods in the methods folder, sorted, without their extension.
std::vector<std::string> ListMethodNames();

// True with the method read; false with the library's reason.
bool TryLoadMethod(const std::string& strName, CLoadedMethod& method, CMethodFileError& error);
// The method, or CCliError(kExitMethod) that says what is wrong and what to do about it.
CLoadedMethod LoadMethodOrThrow(const std::string& strName);
// The error for a method that did not load, as LoadMethodOrThrow throws it.
[[noreturn]] void ThrowMethodError(const std::string& strName, const CMethodFileError& error);
