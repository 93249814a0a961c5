// CInletRawDataManager: the host's manager of a run's raw data. Devices are only handed a
// pointer to it, which they may keep for as long as the host says; the host owns and deletes it.
// Its working is the host's: the module passes it through and never calls it.
#pragma once

#include "inletframework/TrevoraExport.h"

class TREVORA_API CInletRawDataManager {};
