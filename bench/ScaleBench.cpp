// Scale: runs of 1, 10 and 100 injections with zero dwell against the simulated sampler. The
// time per injection is to stay flat (target: the 100-run's within 5 % of the 1-run's), and so
// is the peak memory of the trevora program driving such a run (target: under 16 MiB).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/BenchSamples.h"
#include "bench/ChildRun.h"
#include "bench/CBenchSamplerSession.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kVialsInRack = 20;  // rack 1 of four type-0 racks holds 21; one tray for the whole run

CMethodFileSettings ScaleMethod() {
  CMethodFileSettings method;  // rack injections, no rinse, no waits of its own: only the pulse
  return method;
}

int VialOfInjection(int nInjection) { return nInjection % kVialsInRack + 1; }

void BM_InjectionRun(benchmark::State& state) {
  const int nInjections = static_cast<int>(state.range(0));
  CBenchSamplerSession session;
  if (!session.Error().empty()) {
    state.SkipWithError(session.Error().c_str());
    return;
  }
  session.Setup().WriteMethod("scale", ScaleMethod());
  CBenchSamples perInjectionMs;
  for (auto _ : state) {
    const auto start = Clock::now();
    int nDone = 0;
    for (int i = 0; i < nInjections; ++i) {
      nDone += session.Sampler().StartMethod("scale", VialOfInjection(i), 0.0F);
    }
    const double dElapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (nDone != nInjections) {
      state.SkipWithError("an injection did not run (the method did not load)");
      break;
    }
    perInjectionMs.Add(dElapsedMs / nInjections);
  }
  if (session.Setup().Messages() != 0 ||
      session.Sim().GetState().m_nCommandsAccepted != session.Sim().GetState().m_nCommandsReceived) {
    state.SkipWithError("the sampler refused a command or the module reported a fault");
  }
  perInjectionMs.Report(state, "per_injection_ms");
  state.counters["injections"] = nInjections;
}

// The 1-run is short, so it is repeated for a median; the long runs are made once.
BENCHMARK(BM_InjectionRun)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InjectionRun)->Arg(10)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InjectionRun)->Arg(100)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The trevora program injecting a run of vials on its own simulator, as a user would:
// trevora --sim inject METHOD v1 v2 ...
void BM_TrevoraProgramMemory(benchmark::State& state) {
  const int nInjections = static_cast<int>(state.range(0));
  const std::string strProgram = TrevoraProgram();
  if (::access(strProgram.c_str(), X_OK) != 0) {
    state.SkipWithError("trevora program not built: skipped");
    return;
  }
  CBenchSetup setup;
  setup.WriteMethod("scale", ScaleMethod());
  std::vector<std::string> vecArgs = {strProgram, "--sim", "--quiet", "inject", "scale"};
  for (int i = 0; i < nInjections; ++i) {
    vecArgs.push_back(std::to_string(VialOfInjection(i)));
  }
  const std::vector<std::string> vecEnvironment = setup.ChildEnvironment();
  CChildRun run;
  for (auto _ : state) {
    run = RunChild(vecArgs, vecEnvironment);
  }
  if (!run.bRan) {
    state.SkipWithError(run.strError.c_str());
    return;
  }
  if (run.nExitCode != 0) {
    state.SkipWithError(
        ("trevora " + std::string("--sim inject exited with ") + std::to_string(run.nExitCode)).c_str());
    return;
  }
  state.counters["max_rss_mib"] = run.dMaxRssMiB;
  state.counters["per_injection_ms"] = run.dElapsedMs / nInjections;
  state.counters["injections"] = nInjections;
}

BENCHMARK(BM_TrevoraProgramMemory)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrevoraProgramMemory)->Arg(10)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrevoraProgramMemory)->Arg(100)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
