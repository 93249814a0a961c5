// A whole injection against the line's limit: rack, tray announced, rinse, zero dwell times,
// against a responder that behaves as a 9600 baud line both ways (a command arrives at the
// line's pace and its answer takes its own bytes' time to come back). Its time is set against
// what the exchange cannot do without: the bytes of the exchange, both ways, at 10 bits a byte
// and 9600 baud (counted by the responder), plus the waits the sequence must make (the 1 s
// pulse and one 10 ms step for each of the rinse and down Timers of 0 s). Target: 1.02; the
// ratio cannot be below 1, since the responder never answers before a real line could.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "autosampler/RackState.h"
#include "bench/BenchSamples.h"
#include "bench/CBenchSamplerSession.h"
#include "bench/CLineResponder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBaud = 9600;
constexpr double kBitsPerByte = 10.0;
// The pulse's Timer(1) ends at the first 10 ms step boundary past 1 s, which is the 1000 ms
// boundary plus one wake-up; each 0 s Timer is one step.
constexpr double kPulseWaitMs = 1000.0;
constexpr double kStepMs = 10.0;
constexpr double kSequenceWaitMs = kPulseWaitMs + 2 * kStepMs;
constexpr int kVial = 5;
constexpr std::size_t kCommandsPerInjection = 9;  // HOME TRAY RINSE PUMP-OFF TRAY POS DOWN SET RES

void BM_InjectionAt9600Baud(benchmark::State& state) {
  CLineResponder responder;
  std::string strError;
  if (!responder.Start(&strError, kBaud)) {
    state.SkipWithError(strError.c_str());
    return;
  }
  CBenchSamplerSession session(CBenchSamplerSession::COnDevice{responder.GetDevicePath()});
  if (!session.Error().empty()) {
    state.SkipWithError(session.Error().c_str());
    return;
  }
  CMethodFileSettings method;
  method.bRinse = 1;
  session.Setup().WriteMethod("line", method);

  CBenchSamples elapsedMs;
  CBenchSamples ratio;
  double dWireMs = 0.0;
  std::size_t nBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s_bRacksChanged = 1;  // the tray is to be announced every time
    const long nAnswersBefore = responder.GetAnswers();
    const long nBytesBefore = responder.GetBytesIn() + responder.GetBytesOut();
    state.ResumeTiming();

    const auto start = Clock::now();
    const int nResult = session.Sampler().StartMethod("line", kVial, 0.0F);
    const double dElapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    state.PauseTiming();
    nBytes = static_cast<std::size_t>(responder.GetBytesIn() + responder.GetBytesOut() - nBytesBefore);
    const auto nAnswers = static_cast<std::size_t>(responder.GetAnswers() - nAnswersBefore);
    if (nResult != 1 || nAnswers != kCommandsPerInjection) {
      state.SkipWithError("the injection did not run as a rack injection with rinse and tray, every command answered");
      break;
    }
    dWireMs = static_cast<double>(nBytes) * kBitsPerByte * 1000.0 / kBaud;
    elapsedMs.Add(dElapsedMs);
    ratio.Add(dElapsedMs / (dWireMs + kSequenceWaitMs));
    state.ResumeTiming();
  }
  if (session.Setup().Messages() != 0) {
    state.SkipWithError("the module reported a communications fault");
  }
  elapsedMs.Report(state, "injection_ms");
  ratio.Report(state, "ratio");
  state.counters["bytes"] = static_cast<double>(nBytes);
  state.counters["wire_ms"] = dWireMs;
  state.counters["waits_ms"] = kSequenceWaitMs;
}

BENCHMARK(BM_InjectionAt9600Baud)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
