// The host support library: the small services that device modules call on their host (vial
// range, method file names, window classes, the communications exception, the message box).
// A host installs its own handlers for what it must see (the vial range, message boxes); each
// handler runs on the thread that made the call. Installing a handler is safe from any thread.
#pragma once

#include <functional>

#include "platform/hostsupport/CCommunicationsException.h"
#include "platform/hostsupport/HostAbort.h"
#include "platform/mfc/AfxTypes.h"
#include "platform/mfc/CString.h"

// --- what a module calls ---

// Publishes the range of vial numbers the host may request.
TREVORA_EXPORT void SetVialRange(int nFirst, int nLast);

// Turns a method name, in place, into the file name of a method of the kind the key names.
// For "TalvaneTX500" the extension is ".tx500" (appended unless the name already ends with it);
// another key gives "." and the key in lower case. A name without "/" is resolved in the
// methods folder (GetMethodsFolder); a name with "/" is used as the path it is.
TREVORA_EXPORT void AddMethodFileExtension(const char* pszKey, CString& strName);

// Registers a window class with that name, style, cursor, background and icon, unless one of
// that name exists already; returns the class name.
TREVORA_EXPORT LPCTSTR AfxRegisterWndClass(LPCTSTR lpszClassName, UINT nClassStyle, HCURSOR hCursor,
                                           HBRUSH hbrBackground, HICON hIcon);

// Raises new CCommunicationsException(strText, nCode). Does not return.
TREVORA_EXPORT int ThrowCCommunicationsException(int nCode, CString strText);

// Shows the text to the user and answers the button chosen (IDOK, ...).
TREVORA_EXPORT long SendMessageBox(const CString& strText, UINT nFlags);

// --- what a host installs ---

using VialRangeHandler = std::function<void(int nFirst, int nLast)>;
using MessageBoxHandler = std::function<long(const CString& strText, UINT nFlags)>;

// Each returns the handler it replaces. An empty handler restores the default: the vial range
// is only remembered; a message box writes its text to standard error and answers IDOK.
TREVORA_EXPORT VialRangeHandler SetVialRangeHandler(VialRangeHandler handler);
TREVORA_EXPORT MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The last range published, (1, 10000) before any.
TREVORA_EXPORT void GetLastVialRange(int* pnFirst, int* pnLast);

// The methods folder: $TREVORA_METHODS, else $XDG_DATA_HOME/trevora/methods, else
// ~/.local/share/trevora/methods.
TREVORA_EXPORT CString GetMethodsFolder();
