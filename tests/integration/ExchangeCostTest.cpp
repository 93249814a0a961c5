// What one exchange asks of the kernel, counted by the kernel itself for the exchanging thread
// (/proc/thread-self/io): one write for the command, one read for the drain's "nothing there"
// and one read for the answer, which comes after a poll. A read that can only find nothing (or a
// second write) shows up here as a count, not as a few microseconds lost in noise.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "FaultFixture.h"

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
                         ::testing::Values(CCostCase{"AtOnce", CSimulatorFaults(), 2, 1},
                                           // An answer that is not there at once is still
                                           // waited for with one poll, then read once.
                                           CCostCase{"Late", Delayed(2), 2, 1}),
                         [](const ::testing::TestParamInfo<CCostCase>& param) {
                           return std::string(param.param.pszName);
                         });

}  // namespace
