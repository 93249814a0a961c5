/*
 * Keeps the one module state and a mutex-guarded chain of the CDynLinkLibrary objects now alive.
 * Constructing such an object adds it to the chain and destroying it takes it out; the lookup by
 * name and the count read that same chain. Initialising or terminating a module touches only its
 * own record, so its flag and its place in the chain change independently.
 */
#include "platform/mfc/ModuleState.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// A distinct, stable address stands for the process's instance.
char g_instanceMark;

struct CLibraryChain {
  std::mutex mutex;
  std::vector<CDynLinkLibrary*> libraries;
};
CLibraryChain& Chain() {
  // Never deleted, so a CDynLinkLibrary destroyed among the static objects at exit still finds a
  // chain and a mutex to use.
  static auto* s_chain = new CLibraryChain;
  return *s_chain;
}

}  // namespace

AFX_MODULE_STATE* AfxGetModuleState() {
  static AFX_MODULE_STATE s_state = {reinterpret_cast<HINSTANCE>(&g_instanceMark),
                                     reinterpret_cast<HINSTANCE>(&g_instanceMark), "trevora"};
  return &s_state;
}

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule) {
  if (state.bInitialized) {
    return TRUE;
  }
  state.hModule = hModule;
  state.hResource = hModule;
  state.bInitialized = TRUE;
  return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL) { state.bInitialized = FALSE; }

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem) : m_pModule(&state), m_bSystem(bSystem) {
  CLibraryChain& chain = Chain();
  std::lock_guard lock(chain.mutex);
  chain.libraries.push_back(this);
}

CDynLinkLibrary::~CDynLinkLibrary() {
  CLibraryChain& chain = Chain();
  std::lock_guard lock(chain.mutex);
  chain.libraries.erase(std::remove(chain.libraries.begin(), chain.libraries.end(), this), chain.libraries.end());
}

BOOL AfxIsExtensionModuleRegistered(LPCTSTR lpszName) {
  CLibraryChain& chain = Chain();
  std::lock_guard lock(chain.mutex);
  for (const CDynLinkLibrary* pLibrary : chain.libraries) {
    // A terminated module that is still in the chain does not match, though
    // AfxGetExtensionModuleCount counts it; a null name on either side matches nothing.
    if (pLibrary->m_pModule->bInitialized && pLibrary->m_pModule->lpszName != nullptr && lpszName != nullptr &&
        std::strcmp(pLibrary->m_pModule->lpszName, lpszName) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

int AfxGetExtensionModuleCount() {
  CLibraryChain& chain = Chain();
  std::lock_guard lock(chain.mutex);
  return static_cast<int>(chain.libraries.size());
}
