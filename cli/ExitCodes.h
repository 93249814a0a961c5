// The exit codes of the trevora program and the error that carries one out of a command: what a
// script may rely on, the same in the help, the user guide and the tests. Plain values; any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

enum ETrevoraExit : int {
  kExitOk = 0,            // every injection returned 1 (or the command did what it was asked)
  kExitMethod = 1,        // a method did not load, is broken, exists already or cannot be written
  kExitUsage = 2,         // the command line, a vial or a sample list is wrong
  kExitCommsFault = 3,    // the sampler stopped answering (a communications fault reached the host)
  kExitPortNotOpened = 4  // the port could not be opened (missing, busy, no permission, bad settings)
};

// Thrown by a command when it cannot go on: the exit code, what went wrong (one line, shown after
// "trevora: ") and what the user can do about it (shown on the lines after it).
class CCliError : public std::runtime_error {
 public:
  CCliError(ETrevoraExit eExit, const std::string& strMessage, std::string strHint = std::string())
      : std::runtime_error(strMessage), m_eExit(eExit), m_strHint(std::move(strHint)) {}

  ETrevoraExit GetExit() const { return m_eExit; }
  const std::string& GetHint() const { return m_strHint; }
  // "usage", "method", "communications" or "port": the kind a JSON event names.
  const char* GetKind() const { return KindOf(m_eExit); }

  static const char* KindOf(ETrevoraExit eExit) {
    switch (eExit) {
      case kExitMethod:
        return "method";
      case kExitUsage:
        return "usage";
      case kExitCommsFault:
        return "communications";
      case kExitPortNotOpened:
        return "port";
      default:
        return "none";
    }
  }

 private:
  ETrevoraExit m_eExit;
  std::string m_strHint;
};
