// The export macro of the module's library: exactly the classes, data and functions that hosts
// use carry TREVORA_API; everything else stays hidden inside libtrevora.so.
#pragma once

#include "platform/mfc/AfxTypes.h"

#define TREVORA_API TREVORA_EXPORT
