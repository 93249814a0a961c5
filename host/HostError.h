// The error a host call throws when it cannot do what it was asked before anything reaches the
// sampler, or when the sampler cannot be reached: what kind of trouble, what went wrong (one line)
// and what a person can do about it. A plain value; thrown and caught by value on any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "host/HostExport.h"

enum class EHostError : int {
  Method = 1,          // a method does not load, is broken, exists already or cannot be written
  Usage = 2,           // a vial, a name, a sample list or an argument is wrong
  Communications = 3,  // the sampler stopped answering
  Port = 4,            // the port could not be opened (missing, busy, no permission, bad settings)
  Refused = 5,         // the sampler answered but did not acknowledge a command
  Output = 6,          // what was to be written (standard output, a results file) could not be
};

// "method", "usage", "communications", "port", "refused", "output".
TREVORA_HOST_API const char* HostErrorName(EHostError eKind);

class TREVORA_HOST_API CHostError : public std::runtime_error {
 public:
  CHostError(EHostError eKind, const std::string& strMessage, std::string strHint = std::string())
      : std::runtime_error(strMessage), m_eKind(eKind), m_strHint(std::move(strHint)) {}

  EHostError GetKind() const { return m_eKind; }
  const char* GetKindName() const { return HostErrorName(m_eKind); }
  const std::string& GetHint() const { return m_strHint; }

 private:
  EHostError m_eKind;
  std::string m_strHint;
};
