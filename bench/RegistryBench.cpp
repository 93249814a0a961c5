// What the registry costs a port open: the link's build (its settings written to the registry
// file, or not at all when the file holds them already) and the open that reads Port, DataBits
// and Parity from it, on a pseudo-terminal, with a registry of 1 and of 10,000 other keys.
// Target: the 10,000-key file costs about what the 1-key file does (read once, not rewritten).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "bench/BenchSetup.h"
#include "platform/serialport/CSerialComms.h"

namespace {

constexpr const char* kKey = "Inlets\\InletKernel\\Trevora";

void WriteRegistry(const CBenchSetup& setup, const std::string& strDevice, int nOtherKeys) {
  std::ofstream file(setup.RegistryPath(), std::ios::trunc);
  file << "[Inlets.InletKernel.Trevora]\nPort = \"" << strDevice << "\"\n";
  for (int i = 0; i < nOtherKeys; ++i) {
    file << "[Other.Key" << i << "]\nValue = " << i << "\n";
  }
}

void BM_RegistryPortOpen(benchmark::State& state) {
  const int nOtherKeys = static_cast<int>(state.range(0));
  CBenchSetup setup;
  int nMaster = -1;
  int nSlave = -1;
  char szName[256] = {};
  if (::openpty(&nMaster, &nSlave, szName, nullptr, nullptr) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  WriteRegistry(setup, szName, nOtherKeys);
  {
    CSerialComms first(kKey, 0);
    first.SetBaudRate(9600);
    first.WriteToRegistry();  // the settings are there from now on, as after a host's first start
  }
  struct stat before {};
  ::stat(setup.RegistryPath().c_str(), &before);
  for (auto _ : state) {
    CSerialComms port(kKey, 0);
    port.SetBaudRate(9600);
    if (!port.WriteToRegistry() || !port.OpenSerialPort()) {
      state.SkipWithError(port.GetLastFailure().GetString());
      break;
    }
    port.CloseSerialPort();
  }
  struct stat after {};
  ::stat(setup.RegistryPath().c_str(), &after);
  // 1 when an open rewrote the file (a new inode each time), 0 when it only read it.
  state.counters["rewritten"] = after.st_ino != before.st_ino ? 1 : 0;
  state.counters["keys"] = nOtherKeys + 1;
  ::close(nSlave);
  ::close(nMaster);
}

BENCHMARK(BM_RegistryPortOpen)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
