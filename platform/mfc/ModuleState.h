// The module state (the instance handle windows are created under) and the registration of
// extension modules that join their classes to the host's when they are loaded. Registration
// happens during a module's load, before any of its objects exist; reading is safe from any thread.
#pragma once

#include "platform/mfc/AfxTypes.h"

struct TREVORA_EXPORT AFX_MODULE_STATE {
  HINSTANCE m_hCurrentInstanceHandle;
  HINSTANCE m_hCurrentResourceHandle;
  LPCTSTR m_lpszCurrentAppName;
};

TREVORA_EXPORT AFX_MODULE_STATE* AfxGetModuleState();
TREVORA_EXPORT HINSTANCE AfxGetInstanceHandle();

struct TREVORA_EXPORT AFX_EXTENSION_MODULE {
  BOOL bInitialized;
  HMODULE hModule;
  HMODULE hResource;
  LPCTSTR lpszName;
};

// Marks the module initialised; TRUE on success, and at once when it was already.
TREVORA_EXPORT BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule);
TREVORA_EXPORT void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL bAll = FALSE);

// Joins an initialised extension module to the process's chain of libraries.
class TREVORA_EXPORT CDynLinkLibrary {
 public:
  explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem = FALSE);
  virtual ~CDynLinkLibrary();
  CDynLinkLibrary(const CDynLinkLibrary&) = delete;
  CDynLinkLibrary& operator=(const CDynLinkLibrary&) = delete;

  AFX_EXTENSION_MODULE* m_pModule;
  BOOL m_bSystem;
};

// Whether an extension module of that name has joined the chain.
TREVORA_EXPORT BOOL AfxIsExtensionModuleRegistered(LPCTSTR lpszName);
TREVORA_EXPORT int AfxGetExtensionModuleCount();
