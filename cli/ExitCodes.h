// The exit codes of the trevora program and the error that carries one out of a command: what a
// script may rely on, the same in the help, the user guide and the tests. Plain values; any thread.
#pragma once

#include <string>

#include "host/HostError.h"

enum ETrevoraExit : int {
  kExitOk = 0,             // every injection was acknowledged (or the command did what it was asked)
  kExitMethod = 1,         // a method did not load, is broken, exists already or cannot be written
  kExitUsage = 2,          // the command line, a vial, a name or a sample list is wrong
  kExitCommsFault = 3,     // the sampler stopped answering (a communications fault reached the host)
  kExitPortNotOpened = 4,  // the port could not be opened (missing, busy, no permission, bad settings)
  kExitRefused = 5,        // the sampler answered but did not acknowledge a command
  kExitOutput = 6,         // standard output or a results file could not be written (EPIPE, ENOSPC)
  kExitSignalBase = 128,   // 128 + the signal: interrupted (SIGINT 130, SIGTERM 143, SIGHUP 129, SIGQUIT 131)
};

// The exit code of a host error's kind: the kinds are numbered as the exit codes.
inline ETrevoraExit ExitFor(EHostError eKind) { return static_cast<ETrevoraExit>(static_cast<int>(eKind)); }

// Thrown by a command when it cannot go on: the exit code, what went wrong (one line, shown after
// "trevora: ") and what the user can do about it (shown on the lines after it).
class CCliError : public CHostError {
 public:
  CCliError(ETrevoraExit eExit, const std::string& strMessage, std::string strHint = std::string())
      : CHostError(static_cast<EHostError>(static_cast<int>(eExit)), strMessage, std::move(strHint)) {}

  ETrevoraExit GetExit() const { return ExitFor(GetKind()); }
};
