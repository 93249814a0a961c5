// The link's write lock under load: many threads writing long lines at once through
// WriteStringToAS, fast enough that the pseudo-terminal's buffer fills and writes go out in
// pieces. Every line the sampler receives is whole, and each thread's lines arrive in its order.
// Run under ThreadSanitizer by scripts/tsan.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "FaultFixture.h"

namespace {

constexpr int kThreads = 8;
constexpr int kLinesEach = 150;
// Long enough that a full buffer splits a line, short enough for the sampler to keep it whole.
constexpr size_t kLineLength = 200;

std::string LineOf(int nThread, int nIndex) {
  std::string str = "T" + std::to_string(nThread) + "#" + std::to_string(nIndex) + ":";
  str.resize(kLineLength, static_cast<char>('a' + nThread));
  return str;
}

TEST_F(FaultTest, ManyThreadsWritingAtOnceNeverInterleave) {
  CSimulatorFaults silent;
  silent.m_bSilent = true;  // reads every line, answers none
  SetFaults(silent);
  CTalvaneTX500SerialComms* pLink = Link();
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([pLink, t] {
      for (int i = 0; i < kLinesEach; ++i) {
        CString strLine((LineOf(t, i) + "\r").c_str());
        EXPECT_EQ(pLink->WriteStringToAS(strLine), 1);
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  ASSERT_TRUE(Sampler().WaitForReceivedLines(kThreads * kLinesEach, 20000));
  const std::vector<std::string> lines = SentLines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesEach));
  std::map<int, int> nextOf;
  for (const std::string& strLine : lines) {
    ASSERT_GE(strLine.size(), 2U);
    const int nThread = strLine[1] - '0';
    ASSERT_TRUE(nThread >= 0 && nThread < kThreads) << strLine;
    const int nIndex = nextOf[nThread]++;
    ASSERT_EQ(strLine, LineOf(nThread, nIndex)) << "a line made of pieces of others";
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(nextOf[t], kLinesEach);
  }
}

}  // namespace
