// How a CSimulatedSampler is set up when it is built: its first faults and where its transcript
// goes. A plain value copied into the simulator at construction; the caller keeps its own copy.
#pragma once

#include "simulator/CSimulatorFaults.h"

#include <string>

struct CSimulatorOptions {
  CSimulatorFaults m_Faults;      // in force from the first byte; SetFaults changes them later
  std::string m_sTranscriptPath;  // not empty: every entry also goes to this file as a JSON line
  int m_nTcpPort = -1;            // 0 to 65535: also serve 127.0.0.1 at this TCP port (0: any free one)
  // False: the transcript goes only to the file, none of it stays in memory (GetTranscript and
  // GetReceivedLines give nothing): for a simulator that serves for days and is never asked.
  bool m_bKeepTranscript = true;
};
