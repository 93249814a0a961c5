// What one exchange asks of the kernel, counted by the kernel itself for the exchanging thread
// (/proc/thread-self/io): one write for the command and one read for the answer, a read that
// itself waits for it. The drain asks the device how much waits (an ioctl, not counted as a
// read) and reads only when something does. A read that can only find nothing (or a second
// write) shows up here as a count, not as a few microseconds lost in noise. The whole set of
// system calls, ioctl and any poll included, is counted by strace attached to the exchanging
// thread.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "FaultFixture.h"
#include "support/ScopedTempDir.h"

namespace {

// The thread's counts of read-like and write-like system calls so far.
std::map<std::string, long long> ThreadIoCounts() {
  std::map<std::string, long long> counts;
  std::ifstream file("/proc/thread-self/io");
  std::string strName;
  long long nValue = 0;
  while (file >> strName >> nValue) {
    counts[strName.substr(0, strName.find(':'))] = nValue;
  }
  return counts;
}

struct CCostCase {
  const char* pszName;
  CSimulatorFaults faults;
  long long nReads;   // an exchange
  long long nWrites;  // an exchange
};

class ExchangeCostTest : public FaultTest, public ::testing::WithParamInterface<CCostCase> {};

TEST_P(ExchangeCostTest, CountsItsSystemCalls) {
  const CCostCase& c = GetParam();
  SetFaults(c.faults);
  if (ThreadIoCounts().count("syscr") == 0) {
    GTEST_SKIP() << "this kernel keeps no per-thread I/O accounting";
  }
  constexpr int kExchanges = 200;
  ExpectGoodExchange("HOME\r");  // the first one warms nothing up, but proves the line
  SetFaults(c.faults);
  // Reading the counts costs reads of its own: measured the same way, then taken off.
  const auto idle = ThreadIoCounts();
  const auto before = ThreadIoCounts();
  const long long nOwnReads = before.at("syscr") - idle.at("syscr");
  for (int i = 0; i < kExchanges; ++i) {
    CString strCommand("HOME\r");
    CString strReply;
    ASSERT_EQ(Link()->SendAndReceiveAS(strCommand, strReply), 1);
  }
  const auto after = ThreadIoCounts();
  EXPECT_EQ(after.at("syscw") - before.at("syscw"), c.nWrites * kExchanges);
  EXPECT_EQ(after.at("syscr") - before.at("syscr") - nOwnReads, c.nReads * kExchanges);
  ExpectFaultMessages(m_sim, 0);
}

CSimulatorFaults Delayed(int nMs) {
  CSimulatorFaults faults;
  faults.m_nDelayMs = nMs;
  return faults;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeCostTest,
                         ::testing::Values(CCostCase{"AtOnce", CSimulatorFaults(), 1, 1},
                                           // An answer that is not there at once is still
                                           // read once, by the read that waits for it.
                                           CCostCase{"Late", Delayed(2), 1, 1}),
                         [](const ::testing::TestParamInfo<CCostCase>& param) {
                           return std::string(param.param.pszName);
                         });

// Whether something traces the thread (TracerPid of its status).
bool IsTraced(pid_t nTid) {
  std::ifstream file("/proc/self/task/" + std::to_string(nTid) + "/status");
  std::string strLine;
  while (std::getline(file, strLine)) {
    if (strLine.rfind("TracerPid:", 0) == 0) {
      return std::stol(strLine.substr(10)) != 0;
    }
  }
  return false;
}

constexpr char kBeginMark[] = "/trevora-exchanges-begin";
constexpr char kEndMark[] = "/trevora-exchanges-end";

// The names of the system calls strace saw between the two marks (access() of paths that do
// not exist), in their order.
std::vector<std::string> CallsBetweenMarks(const std::string& strTrace) {
  std::ifstream file(strTrace);
  std::vector<std::string> calls;
  bool bInside = false;
  std::string strLine;
  while (std::getline(file, strLine)) {
    if (strLine.find(kBeginMark) != std::string::npos) {
      bInside = true;
      continue;
    }
    if (strLine.find(kEndMark) != std::string::npos) {
      break;
    }
    if (bInside && !strLine.empty() && strLine[0] != '+' && strLine[0] != '-') {
      calls.push_back(strLine.substr(0, strLine.find('(')));
    }
  }
  return calls;
}

TEST_F(FaultTest, AnExchangeIsThreeSystemCallsUnderStrace) {
  if (::access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
  }
  ExpectGoodExchange("HOME\r");
  SetFaults(CSimulatorFaults());
  const pid_t nTid = static_cast<pid_t>(::syscall(SYS_gettid));
  const ScopedTempDir dir("trevora-strace");
  const std::string strTrace = dir.FilePath("exchanges.strace");
  const pid_t nTracer = ::fork();
  ASSERT_GE(nTracer, 0);
  if (nTracer == 0) {
    const std::string strTid = std::to_string(nTid);
    ::execl("/usr/bin/strace", "strace", "-qq", "-o", strTrace.c_str(), "-p", strTid.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!IsTraced(nTid) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool bTraced = IsTraced(nTid);
  constexpr int kExchanges = 50;
  if (bTraced) {
    ::access(kBeginMark, F_OK);
    for (int i = 0; i < kExchanges; ++i) {
      CString strCommand("HOME\r");
      CString strReply;
      if (Link()->SendAndReceiveAS(strCommand, strReply) != 1) {
        ADD_FAILURE() << "exchange " << i << " failed";
        break;
      }
    }
    ::access(kEndMark, F_OK);
  }
  ::kill(nTracer, SIGINT);  // strace detaches and ends
  int nStatus = 0;
  ::waitpid(nTracer, &nStatus, 0);
  if (!bTraced) {
    GTEST_SKIP() << "strace could not attach to the thread (ptrace is not allowed here)";
  }

  const std::vector<std::string> calls = CallsBetweenMarks(strTrace);
  std::map<std::string, int> counts;
  for (const std::string& strCall : calls) {
    ++counts[strCall];
  }
  std::ostringstream seen;
  for (const auto& [strName, n] : counts) {
    seen << strName << " " << n << "; ";
  }
  EXPECT_EQ(calls.size(), 3U * kExchanges) << seen.str();
  EXPECT_EQ(counts["write"], kExchanges) << seen.str();
  EXPECT_EQ(counts["ioctl"], kExchanges) << seen.str();
  EXPECT_EQ(counts["read"], kExchanges) << seen.str();
  // In the order of the exchange: the drain's question, the command, the read that waits for
  // the answer.
  for (std::size_t i = 0; i + 2 < calls.size(); i += 3) {
    ASSERT_EQ(calls[i] + " " + calls[i + 1] + " " + calls[i + 2], "ioctl write read") << "exchange " << i / 3;
  }
  ExpectFaultMessages(m_sim, 0);
}

}  // namespace
