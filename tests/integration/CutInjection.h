// An injection cut short from outside (the simulator or the device server killed) at the
// moment a given line reaches the sampler, and what the host caught, as docs/recovery.md tells
// a host to catch it: an exception of the CUserException family. Call from the test's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "autosampler/CTrevoraAutoSampler.h"
#include "platform/serialport/CSerialPortException.h"
#include "support/TranscriptLines.h"

struct CCutInjection {
  bool bCut = false;        // the line came and the cut was made
  bool bPortFault = false;  // what was caught is the port library's CSerialPortException
  std::string strCaught = "nothing";
  std::chrono::steady_clock::duration elapsed{};
};

// Starts the method for the vial; once strLine shows in the simulator's transcript, cut()
// runs on another thread.
inline CCutInjection InjectAndCutAt(CTrevoraAutoSampler& sampler, const char* pszMethod, const char* pszVial,
                                    const std::string& strTranscript, const std::string& strLine,
                                    const std::function<void()>& cut) {
  CCutInjection result;
  std::atomic<bool> bCut{false};
  std::thread cutter([&] {
    if (WaitForTranscriptLine(strTranscript, strLine, std::chrono::seconds(10))) {
      cut();
      bCut = true;
    }
  });
  const auto start = std::chrono::steady_clock::now();
  try {
    sampler.StartMethod(pszMethod, pszVial, 0.0F);
  } catch (CUserException* pException) {
    char szText[512] = "";
    pException->GetErrorMessage(szText, sizeof szText);
    result.strCaught = szText;
    result.bPortFault = dynamic_cast<CSerialPortException*>(pException) != nullptr;
    pException->Delete();
  }
  result.elapsed = std::chrono::steady_clock::now() - start;
  cutter.join();
  result.bCut = bCut;
  return result;
}
