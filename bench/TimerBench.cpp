// The module's blocking wait: how far past the asked time Timer returns (target: under 0.5 ms
// for a wait of a second or more, whose last step ends on the time asked; a wait of 0 s is one
// 10 ms step by definition, and its target is under 0.5 ms past that step), and how much
// processor time it burns while it waits (target: below 1 % of the wait: it sleeps, not spins).

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <sys/resource.h>

#include "autosampler/CTrevoraAutoSampler.h"
#include "bench/BenchSamples.h"
#include "bench/BenchSetup.h"

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuMilliseconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  const auto Ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return Ms(usage.ru_utime) + Ms(usage.ru_stime);
}

void BM_TimerOvershoot(benchmark::State& state) {
  const int nSeconds = static_cast<int>(state.range(0));
  CBenchSetup setup;  // the control object's link writes its settings to the registry file
  CTrevoraAutoSampler sampler;
  CBenchSamples overshoot;
  CBenchSamples late;  // past the step boundary on which the wait is due to end
  const double dDueMs = nSeconds > 0 ? nSeconds * 1000.0 : 10.0;
  double dCpuMs = 0.0;
  double dWaitMs = 0.0;
  for (auto _ : state) {
    const double dCpuStart = ThreadCpuMilliseconds();
    const auto start = Clock::now();
    sampler.Timer(nSeconds);
    const double dElapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    dCpuMs += ThreadCpuMilliseconds() - dCpuStart;
    dWaitMs += dElapsedMs;
    overshoot.Add(dElapsedMs - nSeconds * 1000.0);
    late.Add(dElapsedMs - dDueMs);
  }
  overshoot.Report(state, "overshoot_ms");
  late.Report(state, "late_ms");
  state.counters["cpu_pct"] = dWaitMs > 0.0 ? 100.0 * dCpuMs / dWaitMs : 0.0;
}

// What a bare 10 ms sleep costs this machine in processor time, for scale: the Timer's share of
// the wait cannot be below it.
void BM_SleepStepFloor(benchmark::State& state) {
  double dCpuMs = 0.0;
  double dWaitMs = 0.0;
  for (auto _ : state) {
    const double dCpuStart = ThreadCpuMilliseconds();
    const auto start = Clock::now();
    timespec step{0, 10'000'000};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &step, &step) != 0) {
    }
    dWaitMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    dCpuMs += ThreadCpuMilliseconds() - dCpuStart;
  }
  state.counters["cpu_pct"] = dWaitMs > 0.0 ? 100.0 * dCpuMs / dWaitMs : 0.0;
}

BENCHMARK(BM_SleepStepFloor)->Iterations(100)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Enough waits for a median; the long ones cost their seconds each.
BENCHMARK(BM_TimerOvershoot)
    ->Arg(0)
    ->Iterations(100)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimerOvershoot)
    ->Arg(1)
    ->Iterations(10)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimerOvershoot)
    ->Arg(2)
    ->Iterations(6)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
