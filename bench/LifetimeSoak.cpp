// A host that runs the sampler for days, in minutes: the port opened and closed, control objects
// made and deleted, the link rebuilt, and the device lost and found again, each many times over
// on the simulated sampler. After each phase the process must hold the descriptors, threads,
// timer requests, link registrations and port lock files it held before; its resident size is
// printed beside them (it is not judged). Not a benchmark: scripts/soak runs it.
//   trevora_soak_lifetime [CYCLES]     default 10000 a phase; exit 1 when anything was left over

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "autosampler/CTrevoraAutoSampler.h"
#include "bench/BenchSetup.h"
#include "platform/mfc/Clock.h"
#include "platform/serialport/PortHolder.h"
#include "seriallink/CTalvaneTX500SerialComms.h"
#include "seriallink/LinkRegistry.h"
#include "seriallink/LinkRegistryState.h"
#include "simulator/CSimulatedSampler.h"

namespace {

constexpr DWORD kTimeoutMs = 300;

size_t Entries(const char* pszFolder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(pszFolder)) ++n;
  return n;
}

long ResidentKilobytes() {
  std::ifstream file("/proc/self/status");
  for (std::string strLine; std::getline(file, strLine);) {
    if (strLine.rfind("VmRSS:", 0) == 0) return std::stol(strLine.substr(6));
  }
  return -1;
}

// Lock files in the lock folder that name this process.
size_t OwnLockFiles() {
  size_t n = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kUucpLockFolder, error)) {
    std::ifstream file(entry.path());
    long nPid = 0;
    if (entry.path().filename().string().rfind("LCK..", 0) == 0 && file >> nPid && nPid == ::getpid()) ++n;
  }
  return n;
}

struct CHeld {
  size_t nDescriptors = Entries("/proc/self/fd");
  size_t nThreads = Entries("/proc/self/task");
  int nTimerRequests = GetTimerResolutionRequests();
  int nRegistrations = g_CommsWindows.GetCount();
  size_t nLockFiles = OwnLockFiles();
  long nResidentKb = ResidentKilobytes();
};

int Exchange() {
  CString strLine("STD=3\r");
  CString strReply;
  return ReregisterCommsObject()->SendAndReceiveAS(strLine, strReply);
}

bool Fail(const char* pszPhase, int nCycle, const std::string& strWhat) {
  std::fprintf(stderr, "soak: %s, cycle %d: %s\n", pszPhase, nCycle, strWhat.c_str());
  return false;
}

// Runs the phase's cycle nCycles times between two looks at what the process holds.
bool Phase(const char* pszPhase, int nCycles, const std::function<bool(int)>& cycle) {
  const CHeld before;
  for (int i = 0; i < nCycles; ++i) {
    if (!cycle(i)) return false;
  }
  const CHeld after;
  std::printf("%-34s descriptors %zu -> %zu, threads %zu -> %zu, timer requests %d -> %d, registrations %d -> %d, "
              "lock files %zu -> %zu, resident %ld -> %ld kB\n",
              pszPhase, before.nDescriptors, after.nDescriptors, before.nThreads, after.nThreads,
              before.nTimerRequests, after.nTimerRequests, before.nRegistrations, after.nRegistrations,
              before.nLockFiles, after.nLockFiles, before.nResidentKb, after.nResidentKb);
  return after.nDescriptors == before.nDescriptors && after.nThreads == before.nThreads &&
         after.nTimerRequests == before.nTimerRequests && after.nRegistrations == before.nRegistrations &&
         after.nLockFiles == before.nLockFiles;
}

}  // namespace

int main(int argc, char** argv) {
  const int nCycles = argc > 1 ? std::atoi(argv[1]) : 10000;
  CBenchSetup setup;
  CSimulatorOptions options;
  options.m_bKeepTranscript = false;
  CSimulatedSampler sim(options);
  std::string strError;
  if (!sim.Start(&strError)) {
    std::fprintf(stderr, "soak: the simulated sampler does not start: %s\n", strError.c_str());
    return 1;
  }
  setup.WritePort(sim.GetDevicePath());
  auto pSampler = std::make_unique<CTrevoraAutoSampler>();
  auto open = [&](const char* pszPhase, int i) {
    ReregisterCommsObject()->SetTimeout(kTimeoutMs);
    return pSampler->InitialiseComms() == 1 ||
           Fail(pszPhase, i, "the port did not open: " + ReregisterCommsObject()->GetLastFailure().Str());
  };
  bool bClean = true;

  bClean &= Phase("port opened and closed", nCycles, [&](int i) {
    return (open("port opened and closed", i) && Exchange() == 1 && pSampler->CloseDownComms() == 1) ||
           Fail("port opened and closed", i, "an exchange or the close failed");
  });
  pSampler.reset();
  bClean &= Phase("control objects made and deleted", nCycles, [&](int i) {
    pSampler = std::make_unique<CTrevoraAutoSampler>();
    const bool bDone = open("control objects made and deleted", i) && Exchange() == 1;
    pSampler.reset();
    return (bDone && g_pCommsObject == nullptr) || Fail("control objects made and deleted", i, "left a link");
  });
  pSampler = std::make_unique<CTrevoraAutoSampler>();
  open("link rebuilt", 0);
  bClean &= Phase("link rebuilt", nCycles, [&](int i) {
    DeleteCommsObjects();
    return (open("link rebuilt", i) && Exchange() == 1) || Fail("link rebuilt", i, "no answer");
  });
  bClean &= Phase("device lost and found again", nCycles, [&](int i) {
    if (!sim.Reopen(&strError)) return Fail("device lost and found again", i, strError);
    bool bFault = false;
    try {
      Exchange();
    } catch (CUserException* pException) {
      pException->Delete();
      bFault = true;
    }
    setup.WritePort(sim.GetDevicePath());
    DeleteCommsObjects();
    return (bFault && open("device lost and found again", i) && Exchange() == 1) ||
           Fail("device lost and found again", i, "the loss went unseen or the link did not come back");
  });
  pSampler.reset();
  std::printf("soak: %s\n", bClean ? "nothing left over" : "something was left over (above)");
  return bClean ? 0 : 1;
}
