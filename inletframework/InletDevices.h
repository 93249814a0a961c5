// The inlet device framework in one include for the host: the device base classes, the
// communications dialogs, the status record and the host types their operations pass through.
// Ownership and threads are as each class's own header says.
#pragma once

#include "inletframework/CAutoSampler.h"
#include "inletframework/CBaseCommsDialog.h"
#include "inletframework/CDetector.h"
#include "inletframework/CDummyCommsDialog.h"
#include "inletframework/CGCSystem.h"
#include "inletframework/CGenericExpRecord.h"
#include "inletframework/CInletRawDataManager.h"
#include "inletframework/CInletSystemStatus.h"
#include "inletframework/COven.h"
#include "inletframework/CPDADetector.h"
#include "inletframework/CPump.h"
#include "inletframework/CUVDetector.h"
#include "inletframework/InletEnums.h"
