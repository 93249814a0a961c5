// Internal to the platform library and its tests, not installed: makes the formatting's buffer
// allocation fail, so that the out-of-memory road of CString::Format can be tried for real.
// Affects the calling thread only.
#pragma once

#include "platform/mfc/AfxTypes.h"

// The next nCount formatting buffers of the calling thread fail to allocate (0 ends it).
TREVORA_EXPORT void AfxFailNextFormatAllocations(int nCount);
