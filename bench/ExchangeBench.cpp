// The cost of the module's exchange against the floor of the line it runs on: SendAndReceiveAS
// of "HOME\r" against a responder that answers "OK:\r" at once, and the same bytes written with
// a plain termios write and the answer taken with poll + read, on the same kind of pty pair.
// bench/run divides the medians (target: the exchange at most 1.10 times the floor).

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "bench/BenchSamples.h"
#include "bench/BenchSetup.h"
#include "bench/CPtyResponder.h"
#include "seriallink/CTalvaneTX500SerialComms.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCommand[] = "HOME\r";
constexpr int kWarmUpExchanges = 500;
constexpr int kExchanges = 20000;
constexpr int kPollTimeoutMs = 4000;

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The port as the module opens it (non-blocking, raw, VMIN 1), without the module.
int OpenRawPort(const std::string& strPath, std::string& strError) {
  const int fd = ::open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    strError = "open(" + strPath + "): " + std::strerror(errno);
    return -1;
  }
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) {
    strError = std::string("tcgetattr: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  ::cfmakeraw(&settings);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  ::cfsetispeed(&settings, B9600);
  ::cfsetospeed(&settings, B9600);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    strError = std::string("tcsetattr: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// One exchange at the floor: the command out with write, the answer in with poll + read up to
// its carriage return. False when the line fails or stays silent.
bool FloorExchange(int fd) {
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

// Both exchanges in one loop, each on its own pty pair with its own responder, taking turns
// (which goes first alternates), so that whatever else the machine does meanwhile falls on both
// alike. The manual time is the module's exchange; the counters hold both.
void BM_ExchangeAgainstFloor(benchmark::State& state) {
  CBenchSetup setup;
  CPtyResponder floorResponder;
  CPtyResponder moduleResponder;
  std::string strError;
  if (!floorResponder.Start(&strError) || !moduleResponder.Start(&strError)) {
    state.SkipWithError(strError.c_str());
    return;
  }
  const int fd = OpenRawPort(floorResponder.GetDevicePath(), strError);
  if (fd < 0) {
    state.SkipWithError(strError.c_str());
    return;
  }
  setup.WritePort(moduleResponder.GetDevicePath());
  CTalvaneTX500SerialComms link;
  if (link.StartSamplerComms() != 1) {
    ::close(fd);
    state.SkipWithError(("the port did not open: " + std::string(link.GetLastFailure().GetString())).c_str());
    return;
  }
  CString strCommand(kCommand);
  CString strReply;

  const auto TimeFloor = [&](bool& bOk) {
    const auto start = Clock::now();
    bOk = FloorExchange(fd);
    return Clock::now() - start;
  };
  const auto TimeModule = [&](bool& bOk) {
    strReply.Empty();
    const auto start = Clock::now();
    const int nResult = link.SendAndReceiveAS(strCommand, strReply);
    const auto elapsed = Clock::now() - start;
    bOk = nResult == 1 && strReply == "OK:";
    return elapsed;
  };

  bool bOk = true;
  for (int i = 0; i < kWarmUpExchanges && bOk; ++i) {
    TimeFloor(bOk);
    if (bOk) {
      TimeModule(bOk);
    }
  }
  CBenchSamples floorUs(kExchanges);
  CBenchSamples moduleUs(kExchanges);
  bool bFloorFirst = true;
  for (auto _ : state) {
    if (!bOk) {
      break;
    }
    Clock::duration floorTime{};
    Clock::duration moduleTime{};
    bool bFloorOk = false;
    bool bModuleOk = false;
    if (bFloorFirst) {
      floorTime = TimeFloor(bFloorOk);
      moduleTime = TimeModule(bModuleOk);
    } else {
      moduleTime = TimeModule(bModuleOk);
      floorTime = TimeFloor(bFloorOk);
    }
    bFloorFirst = !bFloorFirst;
    bOk = bFloorOk && bModuleOk;
    state.SetIterationTime(std::chrono::duration<double>(moduleTime).count());
    floorUs.Add(Microseconds(floorTime));
    moduleUs.Add(Microseconds(moduleTime));
  }
  link.StopSamplerComms();
  ::close(fd);
  if (!bOk) {
    state.SkipWithError("an exchange got no answer, or not \"OK:\"");
    return;
  }
  if (setup.Messages() != 0) {
    state.SkipWithError("the module reported a communications fault");
    return;
  }
  floorUs.Report(state, "floor_us");
  moduleUs.Report(state, "module_us");
  state.counters["ratio_p50"] = moduleUs.Median() / floorUs.Median();
  state.counters["ratio_p99"] = moduleUs.Percentile(0.99) / floorUs.Percentile(0.99);
}

// A few rounds, to show how much the figures move from one round to the next.
BENCHMARK(BM_ExchangeAgainstFloor)
    ->Iterations(kExchanges)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3);

}  // namespace
