// trevora_bench_host_exchange: the C++ side of the Python exchange figure. One exchange through
// the host library (CSamplerHost::Stop: "HOME" -> "OK:") against the simulated sampler in this
// process, timed one by one; prints {"median_us": ..., "mean_us": ...} as its last line.
// bench/python_exchange.py runs it between its own rounds of the same exchange from Python.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/SamplerHost.h"
#include "simulator/CSimulatedSampler.h"

int main(int argc, char** argv) {
  int nExchanges = 2000;
  int nWarmUp = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--exchanges") == 0) nExchanges = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--warm-up") == 0) nWarmUp = std::max(0, std::atoi(argv[i + 1]));
  }
  CSimulatedSampler simulator;
  std::string strError;
  if (!simulator.Start(&strError)) {
    std::fprintf(stderr, "trevora_bench_host_exchange: the simulator does not start: %s\n", strError.c_str());
    return 1;
  }
  try {
    CSamplerHost host;
    CHostOptions options;
    options.m_strPort = simulator.GetDevicePath();
    options.m_bSimulatorWhenNoPort = false;
    host.Open(options);
    for (int i = 0; i < nWarmUp; ++i) host.Stop();
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(nExchanges));
    for (int i = 0; i < nExchanges; ++i) {
      const auto tStart = std::chrono::steady_clock::now();
      const CHostOutcome outcome = host.Stop();
      times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - tStart).count());
      if (!outcome.IsDone()) {
        std::fprintf(stderr, "trevora_bench_host_exchange: exchange %d: %s\n", i + 1,
                     HostOutcomeText(outcome.m_eOutcome, false));
        return 1;
      }
      if (i % 500 == 499) simulator.ClearTranscript();
    }
    double dSum = 0;
    for (double d : times) dSum += d;
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    std::printf("{\"median_us\": %.3f, \"mean_us\": %.3f}\n", times[times.size() / 2], dSum / static_cast<double>(times.size()));
    host.Close();
  } catch (const CHostError& error) {
    std::fprintf(stderr, "trevora_bench_host_exchange: %s\n", error.what());
    return 1;
  }
  return 0;
}
