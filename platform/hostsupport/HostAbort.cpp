// The abort request is a constant-initialised atomic, so a signal handler may set it even before
// the library's dynamic initialisers have run, and setting it takes no lock.

#include "platform/hostsupport/HostAbort.h"

#include <atomic>

namespace {
constinit std::atomic<bool> s_bHostAbortRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the abort flag must be settable from a signal handler");

constexpr const char* kHostAbortText = "Stopped at the host's request.";
}  // namespace

IMPLEMENT_DYNAMIC(CHostAbortException, CUserException)

CHostAbortException::CHostAbortException() = default;

CHostAbortException::~CHostAbortException() = default;

BOOL CHostAbortException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  return CopyErrorText(CString(kHostAbortText), lpszError, nMaxError, pnHelpContext);
}

void RequestHostAbort() { s_bHostAbortRequested.store(true, std::memory_order_release); }

void ClearHostAbort() { s_bHostAbortRequested.store(false, std::memory_order_release); }

BOOL IsHostAbortRequested() { return s_bHostAbortRequested.load(std::memory_order_acquire) ? TRUE : FALSE; }

void ThrowHostAbortException() { throw new CHostAbortException; }
