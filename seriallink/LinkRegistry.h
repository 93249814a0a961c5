// The registry of windows that share the one link to the sampler: it creates the link at the
// first registration, deletes it at the last release, lets the host replace it, and runs the
// failure broadcast. Plain module-wide state without a lock: call from one thread at a time,
// in practice the host's user-interface thread that owns the registered windows.
#pragma once

#include "inletframework/TrevoraExport.h"
#include "platform/mfc/AfxTypes.h"

class CTalvaneTX500SerialComms;

// Registers the window and returns the shared link, created if need be; null when the handle
// is not a window.
TREVORA_API CTalvaneTX500SerialComms* GetSerialComms(HWND hWnd);
// 1 when an entry for the window was found and removed; the last removal deletes the link.
TREVORA_API int ReleaseSerialComms(HWND hWnd);
// Deletes the link and makes a new one (port closed), telling nobody.
TREVORA_API void DeleteCommsObjects();
// The current link, possibly null. Registers nothing.
TREVORA_API CTalvaneTX500SerialComms* ReregisterCommsObject();
// Asks every registered window by the failure message; when all agree, rebuilds the link and
// hands each window the new one by the restore message.
TREVORA_API void NotifySerialCommsError();
// 1 when the pointer is the current link.
TREVORA_API int IsValidCommsObject(CTalvaneTX500SerialComms* pComms);

// The registered names of the two broadcasts.
inline constexpr const char* kCommsFailureMessageName = "Ostrelin_TalvaneTX500CommsFailureMessage";
inline constexpr const char* kCommsRestoreMessageName = "Ostrelin_TalvaneTX500CommsRestoreMessage";
