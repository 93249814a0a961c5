// The vials a user asks for, checked against the method before anything is sent: a vial is a
// whole number of 0 or more (a negative one, as a method's default_vial may hold, is refused); a
// rack vial lies within the method's racks (the module would inject another vial, total - 1, for
// one beyond them), a standard position is 1 to 10 (0 is no vial).
// Plain functions; any thread.
#pragma once

#include <string>

#include "host/HostExport.h"
#include "host/HostMethods.h"

inline constexpr int kStandardPositions = 10;

// The vial, or CHostError(EHostError::Usage) naming it; strWhere ("run.csv:4: ") goes before the reason.
TREVORA_HOST_API int ParseVialOrThrow(const std::string& strVial, const std::string& strWhere = std::string());
// CHostError(EHostError::Usage) when the method cannot take the vial as asked.
TREVORA_HOST_API void CheckVialForMethod(int nVial, const CLoadedMethod& method, const std::string& strWhere = std::string());
// Where the vial goes and what the module sends for it, for a person:
// "rack 3 (type 3, 60 positions), place 1: sampler position 121 (TRAY=60, POS=120)".
TREVORA_HOST_API std::string DescribeVial(int nVial, const CLoadedMethod& method);
