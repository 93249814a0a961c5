// The exchange as it happens: each "sent", "received" and "timeout" event of the real trevora
// program reaches its output when it happens (not when the command's exchange ends), carries
// the time it happened in t_ms, and counts the command's sends 1, 2, 3, 4: the link's repeats
// after a time-out and the module's after an answer other than "OK:" alike. Checked against
// the times at which the simulated sampler (trevora-sim, another process) received each line
// and sent each answer. Slow on purpose: the sampler that never answers takes four time-outs.

#include <gtest/gtest.h>

#include <sstream>

#include "CliTestSupport.h"

namespace {

// One line a line of either file: "E NAME SEND T_MS" for each event of the JSON output ("-" for
// a send it does not carry), then "T DIR T_MS" for each line of the simulator's transcript.
constexpr const char* kTimesScript = R"(
import json, sys
for line in open(sys.argv[1], encoding='utf-8'):
    o = json.loads(line)
    print('E', o['event'], o.get('send', '-'), o['t_ms'])
for line in open(sys.argv[2], encoding='utf-8'):
    o = json.loads(line)
    print('T', o['dir'], o['t_ms'])
)";

struct CTimedEvent {
  std::string strName;
  std::string strSend;
  double dMs = 0;
};

struct CLiveCase {
  const char* pszName;
  std::vector<std::string> simulatorArgs;
  // The exchange's events in order, "NAME SEND": what the program says of the one "HOME" of `stop`.
  std::vector<std::string> exchange;
  int nExit;
};

void PrintTo(const CLiveCase& live, std::ostream* pStream) { *pStream << live.pszName; }

bool IsExchange(const std::string& strName) {
  return strName == "sent" || strName == "received" || strName == "timeout" || strName == "refused";
}

}  // namespace

class TrevoraLiveExchangeTest : public CliTest, public ::testing::WithParamInterface<CLiveCase> {
 protected:
  // The events of the output and the simulator's transcript, with their times.
  void ReadTimes(const std::string& strOutput, std::vector<CTimedEvent>& events, std::vector<double>& received,
                 std::vector<double>& sent) const {
    const std::string strFile = Path("live.jsonl");
    WriteText(strFile, strOutput);
    const CCliResult result = RunPython(kTimesScript, {strFile, TranscriptFile()});
    ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    for (const std::string& strLine : result.OutLines()) {
      std::istringstream fields(strLine);
      std::string strWhich;
      fields >> strWhich;
      if (strWhich == "E") {
        CTimedEvent event;
        fields >> event.strName >> event.strSend >> event.dMs;
        events.push_back(event);
      } else {
        std::string strDirection;
        double dMs = 0;
        fields >> strDirection >> dMs;
        (strDirection == "rx" ? received : sent).push_back(dMs);
      }
    }
  }
};

TEST_P(TrevoraLiveExchangeTest, EachEventArrivesAtItsOwnTimeWithItsSendNumber) {
  const CLiveCase& live = GetParam();
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator, live.simulatorArgs);

  CCliChild child;
  ASSERT_TRUE(StartTrevora(child, {"--json", "--port", strDevice, "stop"}));
  // The first send is read from the pipe while the program still waits for its answer: before
  // its answer, time-out or refusal is written, and (for a sampler that takes seconds) long
  // before the run ends.
  const auto tStart = std::chrono::steady_clock::now();
  ASSERT_TRUE(child.ReadOutputUntil("\"event\":\"sent\"", 30000)) << "no sent event";
  const double dFirstSentRead = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
  const CCliResult result = child.Finish(120000);
  const double dRun = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
  EXPECT_EQ(result.nExit, live.nExit) << result.strOut << result.strErr;

  std::vector<CTimedEvent> events;
  std::vector<double> rxMs;
  std::vector<double> txMs;
  ReadTimes(result.strOut, events, rxMs, txMs);
  std::vector<std::string> exchange;
  std::vector<CTimedEvent> timed;
  double dOpenedMs = -1;
  for (const CTimedEvent& event : events) {
    if (event.strName == "opened") {
      dOpenedMs = event.dMs;
    }
    if (IsExchange(event.strName)) {
      exchange.push_back(event.strName + (event.strSend == "-" ? "" : " " + event.strSend));
      timed.push_back(event);
    }
  }
  ASSERT_EQ(exchange, live.exchange) << result.strOut;
  ASSERT_GE(dOpenedMs, 0) << result.strOut;

  // Each sent line at the time the simulator received it, each answer at the time it was sent,
  // each time-out a whole time-out after its send: measured from the first send on both sides.
  std::size_t nRx = 0;
  std::size_t nTx = 0;
  const double dFirstSentMs = timed.front().dMs;
  EXPECT_LT(dFirstSentMs - dOpenedMs, 500) << "the first send comes right after the port opens";
  ASSERT_FALSE(rxMs.empty());
  const double dFirstRxMs = rxMs.front();
  for (std::size_t i = 0; i < timed.size(); ++i) {
    const CTimedEvent& event = timed[i];
    const double dSince = event.dMs - dFirstSentMs;
    if (event.strName == "sent") {
      ASSERT_LT(nRx, rxMs.size());
      EXPECT_NEAR(dSince, rxMs[nRx++] - dFirstRxMs, 250) << "send " << i << "\n" << result.strOut;
    } else if (event.strName == "received") {
      ASSERT_LT(nTx, txMs.size());
      EXPECT_NEAR(dSince, txMs[nTx++] - dFirstRxMs, 250) << "answer " << i << "\n" << result.strOut;
    } else if (event.strName == "timeout") {
      EXPECT_GT(event.dMs - timed[i - 1].dMs, 3000) << "time-out " << i << "\n" << result.strOut;
    }
  }
  EXPECT_EQ(nRx, rxMs.size()) << "every line the sampler received was a sent event";

  // The first send was on the pipe before the next event of the exchange happened.
  const double dSecondMs = timed.size() > 1 ? timed[1].dMs - dFirstSentMs : 0;
  if (dSecondMs > 600) {
    EXPECT_LT(dFirstSentRead * 1000, dSecondMs) << "the first sent event was read only " << dFirstSentRead
                                                << " s after the start, the run took " << dRun << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samplers, TrevoraLiveExchangeTest,
    ::testing::Values(
        CLiveCase{"Silent",
                  {"--silent"},
                  {"sent 1", "timeout 1", "sent 2", "timeout 2", "sent 3", "timeout 3", "sent 4", "timeout 4"},
                  3},
        CLiveCase{"SlowAnswer", {"--delay", "700"}, {"sent 1", "received 1"}, 0},
        CLiveCase{"AnswersTheThirdSend",
                  {"--answer-nth", "3"},
                  {"sent 1", "timeout 1", "sent 2", "timeout 2", "sent 3", "received 3"},
                  0},
        CLiveCase{"Refuses",
                  {"--refuse", "HOME"},
                  {"sent 1", "received 1", "sent 2", "received 2", "sent 3", "received 3", "refused"},
                  5},
        CLiveCase{"SlowRefusal",
                  {"--refuse", "HOME", "--delay", "700"},
                  {"sent 1", "received 1", "sent 2", "received 2", "sent 3", "received 3", "refused"},
                  5}),
    [](const ::testing::TestParamInfo<CLiveCase>& param) { return std::string(param.param.pszName); });

// For a person: the repeats say "(send N)", each line at the milliseconds it happened.
TEST_F(TrevoraLiveExchangeTest, TheTranscriptNumbersTheSendsAtTheirOwnTimes) {
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator, {"--answer-nth", "3"});
  const CCliResult result = Trevora({"--port", strDevice, "stop"}, 60000);
  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  std::vector<std::string> exchange;
  std::vector<long long> stamps;
  for (const std::string& strLine : result.OutLines()) {
    const std::size_t nMs = strLine.find(" ms ");
    if (nMs == std::string::npos) {
      continue;
    }
    stamps.push_back(std::stoll(strLine.substr(0, nMs)));
    exchange.push_back(strLine.substr(nMs + 4));
  }
  ASSERT_EQ(exchange, (std::vector<std::string>{"→ HOME", "✗ no answer", "→ HOME (send 2)", "✗ no answer",
                                                "→ HOME (send 3)", "← OK:"}))
      << result.strOut;
  EXPECT_LT(stamps[0], 1000) << result.strOut;
  EXPECT_GT(stamps[2] - stamps[0], 3000) << result.strOut;
  EXPECT_GT(stamps[4] - stamps[2], 3000) << result.strOut;
  EXPECT_LT(stamps[5] - stamps[4], 1000) << result.strOut;
}
