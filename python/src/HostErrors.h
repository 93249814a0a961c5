// The host library's errors as the package's exceptions: each kind of CHostError to its class
// (MethodError, UsageError, CommunicationsError, PortError, RefusedError, Error), with the
// hint for people kept. Call with the GIL held.
#pragma once

#include "host/HostError.h"

namespace trevora_python {

[[noreturn]] void RaiseHostError(const CHostError& error);

}  // namespace trevora_python
