// The vial range, the message box and the communications exception: the services whose effect
// a host must see, through the handlers it installs.

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/hostsupport/HostSupport.h"

namespace {

struct CHostHandlers {
  std::mutex mutex;
  VialRangeHandler vialRange;
  MessageBoxHandler messageBox;
  int nFirstVial = 1;
  int nLastVial = 10000;
};

// Built on first use and never deleted, so a call made while static objects are being destroyed
// still finds a live mutex.
CHostHandlers& Handlers() {
  static auto* s_handlers = new CHostHandlers;
  return *s_handlers;
}

long DefaultMessageBox(const CString& strText, UINT) {
  std::fprintf(stderr, "%s\n", strText.GetString());
  std::fflush(stderr);
  return IDOK;
}

}  // namespace

void SetVialRange(int nFirst, int nLast) {
  VialRangeHandler handler;
  {
    CHostHandlers& handlers = Handlers();
    std::lock_guard lock(handlers.mutex);
    handlers.nFirstVial = nFirst;
    handlers.nLastVial = nLast;
    // Copied under the lock and called after its release: a handler that itself calls SetVialRange
    // or GetLastVialRange would otherwise lock the same non-recursive mutex twice. A handler
    // replaced in the meantime may therefore still get this one call.
    handler = handlers.vialRange;
  }
  if (handler) {
    handler(nFirst, nLast);
  }
}

void GetLastVialRange(int* pnFirst, int* pnLast) {
  CHostHandlers& handlers = Handlers();
  std::lock_guard lock(handlers.mutex);
  // Either pointer may be null. Both numbers are read under one lock, so they come from the same
  // SetVialRange call.
  if (pnFirst != nullptr) {
    *pnFirst = handlers.nFirstVial;
  }
  if (pnLast != nullptr) {
    *pnLast = handlers.nLastVial;
  }
}

long SendMessageBox(const CString& strText, UINT nFlags) {
  MessageBoxHandler handler;
  {
    CHostHandlers& handlers = Handlers();
    std::lock_guard lock(handlers.mutex);
    handler = handlers.messageBox;
  }
  return handler ? handler(strText, nFlags) : DefaultMessageBox(strText, nFlags);
}

VialRangeHandler SetVialRangeHandler(VialRangeHandler handler) {
  CHostHandlers& handlers = Handlers();
  std::lock_guard lock(handlers.mutex);
  // Swapping under the lock gives each of two threads that install at once a different
  // predecessor, so no handler is lost.
  return std::exchange(handlers.vialRange, std::move(handler));
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  CHostHandlers& handlers = Handlers();
  std::lock_guard lock(handlers.mutex);
  return std::exchange(handlers.messageBox, std::move(handler));
}

int ThrowCCommunicationsException(int nCode, CString strText) { throw new CCommunicationsException(strText, nCode); }
