// The cost of the module's exchange against the floor of the line it runs on: SendAndReceiveAS
// of "HOME\r" against a responder that answers "OK:\r" at once, and the same bytes written with
// a plain write and the answer taken with poll + read, on the same pty pair, interleaved.
// bench/run divides the medians (target: the exchange at most 1.01 times the floor). The same
// again over tcp:// on the loopback address, against a plain socket round trip.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "bench/BenchSamples.h"
#include "bench/BenchSetup.h"
#include "bench/CLineResponder.h"
#include "seriallink/CTalvaneTX500SerialComms.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCommand[] = "HOME\r";
constexpr int kWarmUpExchanges = 500;
constexpr int kExchanges = 20000;
constexpr int kPollTimeoutMs = 4000;

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// One exchange at the floor: the command out with write, the answer in with poll + read up to
// its carriage return. With bDrain, the device asked first how much is waiting (FIONREAD), as
// the module asks to clear the line: what the drain adds to the floor. False when the line fails
// or stays silent.
bool FloorExchange(int fd, bool bDrain) {
  if (bDrain) {
    int nWaiting = 0;
    if (::ioctl(fd, FIONREAD, &nWaiting) != 0 || nWaiting != 0) {
      return false;  // nothing is ever left over on this line
    }
  }
  std::size_t nSent = 0;
  while (nSent < sizeof kCommand - 1) {
    const ssize_t n = ::write(fd, kCommand + nSent, sizeof kCommand - 1 - nSent);
    if (n > 0) {
      nSent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
  char arBuffer[64];
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    const int nReady = ::poll(&entry, 1, kPollTimeoutMs);
    if (nReady == 0) {
      return false;
    }
    if (nReady < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    const ssize_t n = ::read(fd, arBuffer, sizeof arBuffer);
    if (n > 0 && arBuffer[n - 1] == '\r') {
      return true;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      return false;
    }
  }
}

// The three exchanges in one loop on one line (a pty pair, or a TCP connection) with one
// responder, taking turns (which goes first rotates), so that the pair, the responder's thread and whatever else the machine does
// meanwhile fall on all alike. The floors write and read the descriptor the module opened,
// between the module's exchanges, so each answer is taken by the exchange that asked for it.
// The manual time is the module's exchange; the counters hold all three.
void RunExchangeAgainstFloor(benchmark::State& state, bool bTcp) {
  CBenchSetup setup;
  CLineResponder responder;
  std::string strError;
  if (!(bTcp ? responder.StartTcp(&strError) : responder.Start(&strError))) {
    state.SkipWithError(strError.c_str());
    return;
  }
  setup.WritePort(responder.GetDevicePath());
  CTalvaneTX500SerialComms link;
  if (link.StartSamplerComms() != 1) {
    state.SkipWithError(("the port did not open: " + std::string(link.GetLastFailure().GetString())).c_str());
    return;
  }
  const int fd = link.m_hFile;
  CString strCommand(kCommand);
  CString strReply;

  // 0 the floor, 1 the floor with the drain's question, 2 the module.
  const auto TimeOne = [&](int nWhich, bool& bOk) {
    strReply.Empty();
    const auto start = Clock::now();
    if (nWhich == 2) {
      bOk = link.SendAndReceiveAS(strCommand, strReply) == 1;
    } else {
      bOk = FloorExchange(fd, nWhich == 1);
    }
    const auto elapsed = Clock::now() - start;
    bOk = bOk && (nWhich != 2 || strReply == "OK:");
    return elapsed;
  };

  bool bOk = true;
  for (int i = 0; i < kWarmUpExchanges && bOk; ++i) {
    TimeOne(i % 3, bOk);
  }
  CBenchSamples arSamples[3] = {CBenchSamples(kExchanges), CBenchSamples(kExchanges), CBenchSamples(kExchanges)};
  int nFirst = 0;
  for (auto _ : state) {
    if (!bOk) {
      break;
    }
    Clock::duration arTimes[3]{};
    for (int k = 0; k < 3 && bOk; ++k) {
      const int nWhich = (nFirst + k) % 3;
      arTimes[nWhich] = TimeOne(nWhich, bOk);
    }
    nFirst = (nFirst + 1) % 3;
    state.SetIterationTime(std::chrono::duration<double>(arTimes[2]).count());
    for (int k = 0; k < 3; ++k) {
      arSamples[k].Add(Microseconds(arTimes[k]));
    }
  }
  link.StopSamplerComms();
  if (!bOk) {
    state.SkipWithError("an exchange got no answer, or not \"OK:\"");
    return;
  }
  if (setup.Messages() != 0) {
    state.SkipWithError("the module reported a communications fault");
    return;
  }
  const CBenchSamples& floorUs = arSamples[0];
  const CBenchSamples& drainedUs = arSamples[1];
  const CBenchSamples& moduleUs = arSamples[2];
  floorUs.Report(state, "floor_us");
  drainedUs.Report(state, "drained_floor_us");
  moduleUs.Report(state, "module_us");
  state.counters["ratio_p50"] = moduleUs.Median() / floorUs.Median();
  state.counters["ratio_p99"] = moduleUs.Percentile(0.99) / floorUs.Percentile(0.99);
  state.counters["drained_ratio_p50"] = drainedUs.Median() / floorUs.Median();
  state.counters["module_to_drained_p50"] = moduleUs.Median() / drainedUs.Median();
}

void BM_ExchangeAgainstFloor(benchmark::State& state) { RunExchangeAgainstFloor(state, false); }

// The same over tcp:// on the loopback address, against a plain socket round trip (send, poll,
// receive) on the connection the module opened.
void BM_TcpExchangeAgainstFloor(benchmark::State& state) { RunExchangeAgainstFloor(state, true); }

// A few rounds, to show how much the figures move from one round to the next.
BENCHMARK(BM_ExchangeAgainstFloor)
    ->Iterations(kExchanges)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3);
BENCHMARK(BM_TcpExchangeAgainstFloor)
    ->Iterations(kExchanges)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3);

}  // namespace
