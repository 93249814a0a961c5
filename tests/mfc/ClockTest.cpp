// The millisecond clock and Sleep: the 32-bit count wraps as a DWORD does and differences taken
// as DWORD stay right across the wrap; its start can be set in-process and, for a fresh process,
// through TREVORA_CLOCK_START; sleeps last at least what was asked; resolution requests balance.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/mfc/Clock.h"

// The environment of this process, an array of "NAME=value" strings ending with a null pointer.
// POSIX leaves its declaration to the program; RunClockProbe copies from it.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// --- in this process -------------------------------------------------------------------------

TEST(ClockTest, TheCountWrapsAndADwordDifferenceStillMeasuresTheWait) {
  // Sets the count 51 ms before it returns to 0, so the 100 ms sleep is sure to cross the wrap.
  SetMillisecondClock(0xFFFFFFFFU - 50U);
  const DWORD dwStart = timeGetTime();
  Sleep(100);
  const DWORD dwNow = timeGetTime();
  EXPECT_LT(dwNow, 1000U) << "the count went past 0xFFFFFFFF and began again at 0";
  // Unsigned subtraction is taken modulo 2 to the power 32, so the wrap cancels out: from
  // 4294967245 to 49 is a difference of 100. The upper limit below is wide, to allow for a slow
  // machine.
  EXPECT_GE(static_cast<DWORD>(dwNow - dwStart), 100U);
  EXPECT_LT(static_cast<DWORD>(dwNow - dwStart), 5000U);
}

TEST(ClockTest, CountsOnFromTheValueSet) {
  // The largest value is the interesting one: a reading of 0 one millisecond later still differs
  // from it by just 1, where a plain comparison of the two would fail.
  for (const DWORD dwSet : {DWORD{0}, DWORD{123456789}, DWORD{0x80000000U}, DWORD{0xFFFFFFFFU}}) {
    SetMillisecondClock(dwSet);
    const DWORD dwRead = timeGetTime();
    EXPECT_LT(static_cast<DWORD>(dwRead - dwSet), 1000U) << "set " << dwSet << ", read " << dwRead;
  }
}

TEST(ClockTest, NeverRunsBackwards) {
  // The wrap comes after 11 ms, well inside the 40 ms loop, so the check also covers the step from
  // the largest value to 0.
  SetMillisecondClock(0xFFFFFFFFU - 10U);
  DWORD dwPrevious = timeGetTime();
  const auto end = SteadyClock::now() + 40ms;
  while (SteadyClock::now() < end) {
    const DWORD dwNow = timeGetTime();
    // A step back by 1 would appear as 0xFFFFFFFF, and small steps forward as small numbers, so
    // the half range separates the two directions.
    ASSERT_LT(static_cast<DWORD>(dwNow - dwPrevious), 0x80000000U) << dwPrevious << " then " << dwNow;
    dwPrevious = dwNow;
  }
}

class SleepTest : public ::testing::TestWithParam<DWORD> {};

TEST_P(SleepTest, WaitsAtLeastTheTimeAsked) {
  const DWORD dwAsked = GetParam();
  // Read before the steady clock is started and again after it has been read, so this span
  // encloses the sleep from both sides.
  const DWORD dwClockStart = timeGetTime();
  const auto start = SteadyClock::now();
  Sleep(dwAsked);
  const auto waited = SteadyClock::now() - start;
  const DWORD dwClockWaited = timeGetTime() - dwClockStart;
  // The lower limit is strict because a sleep may not end early; the upper one only has to catch a
  // sleep that hangs.
  EXPECT_GE(waited, std::chrono::milliseconds(dwAsked));
  EXPECT_GE(dwClockWaited, dwAsked) << "timeGetTime agrees with the sleep";
  EXPECT_LT(waited, std::chrono::milliseconds(dwAsked) + 2000ms) << "a bound against a sleep that never ends";
}

// 999 ms makes the due time cross a second boundary for almost every start.
INSTANTIATE_TEST_SUITE_P(Durations, SleepTest, ::testing::Values(0U, 1U, 10U, 250U, 999U, 1010U),
                         [](const ::testing::TestParamInfo<DWORD>& testInfo) {
                           // The unit is appended to give names such as 250ms in the test output.
                           return std::to_string(testInfo.param) + "ms";
                         });

TEST(TimerResolutionTest, RequestsAreCountedAndGivenBack) {
  // Counts are checked relative to this value, since requests made elsewhere in the process may
  // still be open.
  const int nStart = GetTimerResolutionRequests();
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(GetTimerResolutionRequests(), nStart + 2);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(GetTimerResolutionRequests(), nStart + 1);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(GetTimerResolutionRequests(), nStart);
}

// A period of 0 is refused in both directions, and a refused call must leave the count as it was.
// That is checked with no request open and again with one open.
TEST(TimerResolutionTest, AGiveBackWithoutARequestIsRefusedAndCountsNothing) {
  // Brings the count down to 0, so that the next give-back is one without a request.
  while (GetTimerResolutionRequests() > 0) {
    timeEndPeriod(1);
  }
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);
  EXPECT_EQ(GetTimerResolutionRequests(), 0);
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO) << "a period of 0 is no request";
  EXPECT_EQ(GetTimerResolutionRequests(), 0);
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(0), TIMERR_NOCANDO);
  EXPECT_EQ(GetTimerResolutionRequests(), 1);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(GetTimerResolutionRequests(), 0);
}

// Eight threads each make 1000 pairs of calls. A count changed without synchronisation would lose
// updates and end away from nStart; it is read only after all threads are joined.
TEST(TimerResolutionTest, RequestsFromManyThreadsBalance) {
  const int nStart = GetTimerResolutionRequests();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] {
      for (int j = 0; j < 1000; ++j) {
        timeBeginPeriod(1);
        timeEndPeriod(1);
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(GetTimerResolutionRequests(), nStart);
}

// --- in a fresh process ----------------------------------------------------------------------

struct ProbeResult {
  // Stays at -1 when the probe could not be started or ended without a normal exit, so it cannot
  // be taken for success.
  int nExitStatus = -1;
  DWORD dwFirst = 0;
  DWORD dwAfter = 0;
  bool bParsed = false;
  std::string strErrors;
};

// Reads until end of file, which a pipe reports once every write end is closed. An interrupted
// read is tried again; another error ends the reading with the text so far. The descriptor stays
// open and is the caller's to close.
std::string ReadAll(int fd) {
  std::string strText;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return strText;
    }
    strText.append(buffer, static_cast<size_t>(n));
  }
}

// Runs the probe program with TREVORA_CLOCK_START set to the value (or removed).
ProbeResult RunClockProbe(const std::optional<std::string>& start) {
  std::vector<std::string> env;
  for (char** p = environ; *p != nullptr; ++p) {
    // The 20 characters include the '=', so a variable whose name merely begins the same way is
    // kept.
    if (std::strncmp(*p, "TREVORA_CLOCK_START=", 20) != 0) {
      env.emplace_back(*p);
    }
  }
  if (start) {
    env.push_back("TREVORA_CLOCK_START=" + *start);
  }
  // Built only when env is complete: adding a string could move the others and leave these
  // pointers dangling. The null pointer at the end marks the end of the array.
  std::vector<char*> envp;
  for (std::string& s : env) {
    envp.push_back(s.data());
  }
  envp.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  ProbeResult result;
  // O_CLOEXEC keeps the original pipe ends from staying open in the probe. The copies made by dup2
  // on descriptors 1 and 2 do not carry the flag and survive the exec.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::string strProgram = std::string(TREVORA_BIN_DIR) + "/mfc_clock_probe";
  char* argv[] = {strProgram.data(), nullptr};
  pid_t pid = -1;
  const int nSpawn = posix_spawn(&pid, strProgram.c_str(), &actions, nullptr, argv, envp.data());
  // The write ends are closed in this process next; as long as one stayed open here, ReadAll would
  // never see the end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (nSpawn != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    // posix_spawn returns the error number itself, so the message is made from nSpawn and not from
    // errno.
    ADD_FAILURE() << "cannot start " << strProgram << ": " << std::strerror(nSpawn);
    return result;
  }
  // The output is read before waiting for the exit; waiting first could leave the probe blocked on
  // a full pipe.
  const std::string strOut = ReadAll(outPipe[0]);
  result.strErrors = ReadAll(errPipe[0]);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int nStatus = 0;
  // Collects the exit status so that no zombie process remains, and repeats the call when a signal
  // interrupts it.
  while (::waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
  }
  result.nExitStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  std::istringstream in(strOut);
  unsigned long nFirst = 0;
  unsigned long nAfter = 0;
  // True only if both numbers could be read; otherwise the failure message shows what the probe
  // wrote on both streams.
  result.bParsed = static_cast<bool>(in >> nFirst >> nAfter);
  result.dwFirst = static_cast<DWORD>(nFirst);
  result.dwAfter = static_cast<DWORD>(nAfter);
  if (!result.bParsed) {
    ADD_FAILURE() << "the probe wrote \"" << strOut << "\" and on stderr \"" << result.strErrors << "\"";
  }
  return result;
}

// The system's own millisecond count, as the clock reads it when nothing moved its start.
DWORD SystemMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Calculated in 64 bits and then cut to a DWORD, so it wraps just as the clock does. For
  // example, 5 s and 250000000 ns give 5250.
  return static_cast<DWORD>(static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

struct StartCase {
  const char* pszName;
  const char* pszValue;
  bool bValid;
  DWORD dwStart;  // when valid
};

// Cases print as their names in test output.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.pszName; }

class ClockStartInChildTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(ClockStartInChildTest, TheEnvironmentSetsTheFirstReading) {
  const StartCase& c = GetParam();
  // Taken before the probe starts, so for an unusable value the probe's first reading lies shortly
  // after it and the DWORD difference is small.
  const DWORD dwSystemBefore = SystemMilliseconds();
  const ProbeResult result = RunClockProbe(std::string(c.pszValue));
  ASSERT_EQ(result.nExitStatus, 0) << result.strErrors;
  ASSERT_TRUE(result.bParsed);
  const DWORD dwStep = result.dwAfter - result.dwFirst;
  EXPECT_GE(dwStep, 100U) << "a DWORD difference measures the sleep, across a wrap too";
  EXPECT_LT(dwStep, 5000U);
  if (c.bValid) {
    // Generous: the child may start slowly on a loaded machine.
    EXPECT_LT(static_cast<DWORD>(result.dwFirst - c.dwStart), 10000U)
        << "TREVORA_CLOCK_START=" << c.pszValue << " gave a first reading of " << result.dwFirst;
    // A valid value must pass without a message, while an unusable one must name both the variable
    // and the value on stderr.
    EXPECT_EQ(result.strErrors, "");
  } else {
    EXPECT_LT(static_cast<DWORD>(result.dwFirst - dwSystemBefore), 10000U)
        << "an unusable value leaves the system's count, which was " << dwSystemBefore;
    EXPECT_NE(result.strErrors.find("TREVORA_CLOCK_START"), std::string::npos) << result.strErrors;
    EXPECT_NE(result.strErrors.find(c.pszValue), std::string::npos)
        << "the message quotes the value: " << result.strErrors;
  }
}

// The values cover both ends of the range: 4294967295 is the largest DWORD, and 4294967296 is one
// too many. "-50" must be refused although strtoul would accept it and wrap it, and "12abc" must
// not count as 12.
INSTANTIATE_TEST_SUITE_P(
    Values, ClockStartInChildTest,
    ::testing::Values(StartCase{"Zero", "0", true, 0U}, StartCase{"Middle", "2147483648", true, 0x80000000U},
                      StartCase{"JustBeforeTheWrap", "4294967245", true, 0xFFFFFFFFU - 50U},
                      StartCase{"Largest", "4294967295", true, 0xFFFFFFFFU}, StartCase{"NotANumber", "soon", false, 0U},
                      StartCase{"TrailingLetters", "12abc", false, 0U}, StartCase{"Negative", "-50", false, 0U},
                      StartCase{"TooLarge", "4294967296", false, 0U}),
    [](const ::testing::TestParamInfo<StartCase>& testInfo) { return std::string(testInfo.param.pszName); });

// The first reading has to come within 50 ms of the start value to lie before the wrap. A first
// reading of 4294967250, for instance, would be followed by 54 after exactly 100 ms.
TEST(ClockProbeTest, JustBeforeTheWrapTheSecondReadingHasWrapped) {
  const ProbeResult result = RunClockProbe(std::string("4294967245"));
  ASSERT_TRUE(result.bParsed);
  EXPECT_GE(result.dwFirst, 0xFFFFFFFFU - 50U);
  EXPECT_LT(result.dwAfter, 10000U) << "the count wrapped to a small number";
}

TEST(ClockProbeTest, WithoutTheVariableTheClockIsTheSystemsCount) {
  const DWORD dwSystemBefore = SystemMilliseconds();
  // An empty optional removes the variable from the probe's environment, even if the tests
  // themselves were started with it set.
  const ProbeResult result = RunClockProbe(std::nullopt);
  ASSERT_TRUE(result.bParsed);
  EXPECT_LT(static_cast<DWORD>(result.dwFirst - dwSystemBefore), 10000U);
  EXPECT_EQ(result.strErrors, "");
}

}  // namespace
