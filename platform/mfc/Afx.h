// Everything the module and its hosts use of the platform library, in one include.
#pragma once

#include "platform/mfc/AfxTypes.h"
#include "platform/mfc/CCriticalSection.h"
#include "platform/mfc/CDialog.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/CFile.h"
#include "platform/mfc/CList.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"
#include "platform/mfc/CWnd.h"
#include "platform/mfc/Clock.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/ModuleState.h"
