// Module-internal: reading a method by its name, as LoadMethod and the injection sequence both
// do: the name completed by the host's method file rules, the file opened read-only and the
// record read from it. Runs on the caller's thread.
#pragma once

#include "platform/methodrecord/CTalvaneTX500Method.h"
#include "platform/mfc/CString.h"

// 1 when the method's file opened and its record was read into method; the file is closed.
int ReadMethodByName(const CString& strMethod, CTalvaneTX500Method& method);

inline constexpr const char* kMethodKind = "TalvaneTX500";
