// A control object on the simulated sampler, as a host would have it: the simulator started on
// its pseudo-terminal, the registry pointed at it, a CTrevoraAutoSampler created and its
// communications opened, and the rack state back at its load-time values. One per benchmark
// run, on the benchmark's thread.
#pragma once

#include <memory>
#include <string>

#include "autosampler/CTrevoraAutoSampler.h"
#include "autosampler/RackState.h"
#include "bench/BenchSetup.h"
#include "seriallink/CTalvaneTX500SerialComms.h"
#include "seriallink/LinkRegistry.h"
#include "simulator/CSimulatedSampler.h"

class CBenchSamplerSession {
 public:
  explicit CBenchSamplerSession(const CSimulatorOptions& options = CSimulatorOptions()) : m_sim(options) {
    std::string strError;
    if (!m_sim.Start(&strError)) {
      m_strError = "the simulated sampler did not start: " + strError;
      return;
    }
    Open(m_sim.GetDevicePath());
  }

  // The same on a device of the benchmark's own (a responder on a pseudo-terminal); the
  // simulator is not started.
  struct COnDevice {
    std::string strDevice;
  };
  explicit CBenchSamplerSession(const COnDevice& device) : m_sim(CSimulatorOptions()) { Open(device.strDevice); }

  ~CBenchSamplerSession() {
    m_pSampler.reset();  // the last release deletes the link, which closes the port
    m_sim.Stop();
  }

  CBenchSamplerSession(const CBenchSamplerSession&) = delete;
  CBenchSamplerSession& operator=(const CBenchSamplerSession&) = delete;

  // Empty when the session is ready; else why not.
  const std::string& Error() const { return m_strError; }

  CBenchSetup& Setup() { return m_setup; }
  CSimulatedSampler& Sim() { return m_sim; }
  CTrevoraAutoSampler& Sampler() { return *m_pSampler; }

 private:
  void Open(const std::string& strDevice) {
    m_setup.WritePort(strDevice);
    s_nDefaultVial = 1;
    s_nTotalVials = 84;
    for (int& n : s_nRackCapacity) {
      n = 1;
    }
    s_bRacksChanged = 1;
    s_nCurrentRack = 1;
    m_pSampler = std::make_unique<CTrevoraAutoSampler>();
    if (m_pSampler->InitialiseComms() != 1) {
      CTalvaneTX500SerialComms* pLink = ReregisterCommsObject();
      m_strError = "the port did not open: ";
      m_strError += pLink != nullptr ? pLink->GetLastFailure().GetString() : "no link";
    }
  }

  CBenchSetup m_setup;
  CSimulatedSampler m_sim;
  std::unique_ptr<CTrevoraAutoSampler> m_pSampler;
  std::string m_strError;
};
