/*
 * Routes the two registered link messages to the host window's handlers.
 */
#include "LinkTestSupport.h"

BEGIN_MESSAGE_MAP(CTestHostWindow, CWnd)
ON_REGISTERED_MESSAGE(g_uCommsFailureMessage, OnCommsFailure)
ON_REGISTERED_MESSAGE(g_uCommsRestoreMessage, OnCommsRestore)
END_MESSAGE_MAP()
