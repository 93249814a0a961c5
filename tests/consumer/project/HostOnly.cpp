// A program on the host library alone (trevora::host): a session with the built-in simulated
// sampler, the start pulse, and the lines it saw go out as events.
#include "host/SamplerHost.h"

#include <cstdio>
#include <string>
#include <vector>

int main() {
  CSamplerHost host;
  std::vector<std::string> sent;
  host.Subscribe([&sent](const CHostEvent& event) {
    if (event.m_eKind == EHostEvent::Sent) {
      sent.push_back(event.m_strLine);
    }
  });
  CHostOptions options;
  options.m_bSimulator = true;
  host.Open(options);
  const CHostOutcome outcome = host.Pulse();
  host.Close();
  std::printf("pulse: %s, sent %zu lines\n", HostOutcomeName(outcome.m_eOutcome, false), sent.size());
  return outcome.IsDone() && sent == std::vector<std::string>{"SET AUX=1", "RES AUX=1"} ? 0 : 1;
}
