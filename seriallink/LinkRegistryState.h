// Module-internal: the link registry's state, for the module's own code and its tests.
// g_nCommsUsers always equals the number of entries of g_CommsWindows.
#pragma once

#include "platform/mfc/CList.h"

class CTalvaneTX500SerialComms;

extern UINT g_uCommsFailureMessage;
extern UINT g_uCommsRestoreMessage;
extern CList<HWND, HWND> g_CommsWindows;
extern CTalvaneTX500SerialComms* g_pCommsObject;
extern int g_nCommsUsers;
