// Run memory: the trevora program running sample lists of 1 000 and 100 000 samples with
// --json and --results, against trevora-sim in another process. Its peak memory is to stay flat
// whatever the list's length (target: the 100 000-sample run's within 1 MiB of the 1 000's): the
// list is read as a stream and each sample's line, JSON object and results row leave as it ends.
// No sample waits: the simulator refuses "HOME", the first command of each, and --keep-going goes
// on, so every sample still passes the whole way (the session's call, its outcome, its report
// and its results row) in a few exchanges instead of the start pulse's second.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSetup.h"
#include "bench/ChildRun.h"
#include "tests/support/SimulatorProcess.h"

namespace {

int CountLines(const std::string& strFile) {
  std::ifstream file(strFile);
  int nLines = 0;
  for (std::string strLine; std::getline(file, strLine);) {
    ++nLines;
  }
  return nLines;
}

void BM_RunMemory(benchmark::State& state) {
  const int nSamples = static_cast<int>(state.range(0));
  const std::string strProgram = TrevoraProgram();
  if (::access(strProgram.c_str(), X_OK) != 0) {
    state.SkipWithError("trevora program not built: skipped");
    return;
  }
  CBenchSetup setup;
  setup.WriteMethod("zero", CMethodFileSettings());
  const std::string strList = setup.Folder() + "/list.csv";
  const std::string strResults = setup.Folder() + "/results.csv";
  {
    std::ofstream list(strList);
    list << "vial,method\n";
    for (int i = 0; i < nSamples; ++i) {
      list << (i % 20 + 1) << ",zero\n";
    }
  }
  SimulatorProcess simulator;
  std::string strError;
  if (!simulator.Start({"--refuse", "HOME"}, &strError)) {
    state.SkipWithError(strError.c_str());
    return;
  }
  const std::vector<std::string> vecArgs = {strProgram, "--port",      simulator.GetDevicePath(), "--json", "run",
                                            strList,    "--keep-going", "--results",               strResults};
  const std::vector<std::string> vecEnvironment = setup.ChildEnvironment();
  CChildRun run;
  for (auto _ : state) {
    run = RunChild(vecArgs, vecEnvironment);
  }
  if (!run.bRan) {
    state.SkipWithError(run.strError.c_str());
    return;
  }
  // Exit 5: every sample refused, as the simulator was told; anything else is a fault of the run.
  if (run.nExitCode != 5 || CountLines(strResults) != nSamples + 1) {
    state.SkipWithError(("trevora run exited with " + std::to_string(run.nExitCode) + " and " +
                         std::to_string(CountLines(strResults) - 1) + " results rows")
                            .c_str());
    return;
  }
  state.counters["max_rss_mib"] = run.dMaxRssMiB;
  state.counters["per_sample_ms"] = run.dElapsedMs / nSamples;
  state.counters["samples"] = nSamples;
}

BENCHMARK(BM_RunMemory)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunMemory)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
