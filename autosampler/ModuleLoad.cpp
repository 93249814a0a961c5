// What runs when a host loads libtrevora.so: the module joins the host's classes as an extension
// module before any other static initialiser of the module runs (the registered messages and
// the window list of the link registry come after, in LinkRegistry.cpp).

#include "platform/mfc/ModuleState.h"

namespace {

AFX_EXTENSION_MODULE g_TrevoraModule = {FALSE, nullptr, nullptr, "trevora"};
CDynLinkLibrary* g_pTrevoraLibrary = nullptr;

__attribute__((constructor(101))) void AttachTrevoraModule() {
  if (AfxInitExtensionModule(g_TrevoraModule, AfxGetInstanceHandle())) {
    g_pTrevoraLibrary = new CDynLinkLibrary(g_TrevoraModule);
  }
}

__attribute__((destructor(101))) void DetachTrevoraModule() {
  delete g_pTrevoraLibrary;
  g_pTrevoraLibrary = nullptr;
  AfxTermExtensionModule(g_TrevoraModule);
}

}  // namespace
