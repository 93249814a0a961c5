// Host abort: a host's request that the module cut short what it is doing (Ctrl-C, a stop
// button). The request is one lock-free flag: any thread, and a signal handler, may set it; the
// module looks at it before each command it sends and at each step of its waits, and answers it
// by raising CHostAbortException (a pointer; the code that finally catches it calls Delete()).
#pragma once

#include "platform/mfc/CException.h"

// Raised where the module stops because the host asked it to. It carries no fault: the exchange
// that was under way when the request came has finished, and no later one has begun.
class TREVORA_EXPORT CHostAbortException : public CUserException {
  DECLARE_DYNAMIC(CHostAbortException)
 public:
  CHostAbortException();
  ~CHostAbortException() override;

  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
};

// Asks the module to stop at its next command or wait step. Async-signal-safe; any thread.
// The request stays until ClearHostAbort, so a host clears it before it sends the commands that
// leave the sampler safe.
TREVORA_EXPORT void RequestHostAbort();
// Withdraws the request. Async-signal-safe; any thread.
TREVORA_EXPORT void ClearHostAbort();
// TRUE while a request stands. Async-signal-safe; any thread.
TREVORA_EXPORT BOOL IsHostAbortRequested();

// Raises new CHostAbortException. Does not return.
[[noreturn]] TREVORA_EXPORT void ThrowHostAbortException();
