#include "cli/CliContext.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>

#include "cli/DeviceDescription.h"
#include "cli/ExitCodes.h"
#include "cli/Interruption.h"
#include "cli/OutcomeReport.h"
#include "host/HostInterruption.h"
#include "host/SamplerHost.h"

namespace {
bool IsDumbTerminal() {
  const char* pszTerm = std::getenv("TERM");
  return pszTerm != nullptr && std::string(pszTerm) == "dumb";
}

// --color=always colours whatever the output is; never (or --no-color) never; auto only a
// terminal that can show colours (not TERM=dumb) when NO_COLOR is not set to something.
bool ColoursWanted(FILE* pFile, const CCliOptions& options) {
  if (options.m_bNoColour || options.m_strColour == "never") {
    return false;
  }
  if (options.m_strColour == "always") {
    return true;
  }
  const char* pszNoColour = std::getenv("NO_COLOR");
  return (pszNoColour == nullptr || *pszNoColour == '\0') && !IsDumbTerminal() && ::isatty(::fileno(pFile)) != 0;
}
}  // namespace

void CCliContext::MakeDisplay() {
  CDisplayOptions options;
  options.m_eMode = m_options.m_bJson    ? EOutputMode::Json
                    : m_options.m_bQuiet ? EOutputMode::Quiet
                                         : EOutputMode::Human;
  // A dumb terminal cannot take the progress line back (no erase to the end of the line).
  options.m_bTerminal = ::isatty(::fileno(stdout)) != 0 && !IsDumbTerminal();
  const bool bHuman = options.m_eMode != EOutputMode::Json;
  options.m_bColour = bHuman && ColoursWanted(stdout, m_options);
  options.m_bErrorColour = ColoursWanted(stderr, m_options);
  m_pDisplay = std::make_unique<CExchangeDisplay>(options);
}

void CCommandTable::Add(CLI::App* pCommand, CCommandAction action) {
  m_actions.emplace_back(pCommand, std::move(action));
}

bool CCommandTable::RunParsed(int& nExit) const {
  // A nested command (method new) is parsed together with its parent (method): the later entry,
  // added after its parent, is the deeper one.
  const CCommandAction* pChosen = nullptr;
  for (const auto& [pCommand, action] : m_actions) {
    if (pCommand->parsed()) {
      pChosen = &action;
    }
  }
  if (pChosen == nullptr) {
    return false;
  }
  nExit = (*pChosen)();
  return true;
}

int RunWithSampler(CCliContext& context, const std::function<int(CSamplerHost&)>& body) {
  CExchangeDisplay& display = context.Display();
  display.Start();
  if (IsHostInterruptionRequested()) {
    // Cut short before the port was opened: nothing reached the sampler.
    const int nSignal = GetHostInterruptionSignal();
    display.Error(nSignal != 0 ? "interrupted by " + SignalName(nSignal) + " before the port was opened: nothing was sent"
                               : "stopped before the port was opened: nothing was sent");
    return nSignal != 0 ? kExitSignalBase + nSignal : kExitOutput;
  }
  int nExit = 0;
  {
    CSamplerHost host;
    host.Subscribe([&display, &host](const CHostEvent& event) {
      if (event.m_eKind == EHostEvent::Located) {
        const CSamplerLocation& location = host.GetLocation();
        display.Emit(display.MakeEvent("sampler")
                         .Add("source", location.SourceName())
                         .Add("device", location.m_strDevice)
                         .Add("registry", location.m_strRegistryPath));
      }
      if (event.m_eKind == EHostEvent::Opened) {
        // The exchange begins with the device and its line settings.
        const CSamplerLine& line = host.GetLine();
        display.Note(SamplerHeaderLine(host.GetLocation(), line));
        if (display.IsJson()) {
          display.Emit(display.MakeEvent("opened")
                           .Add("device", event.m_strText)
                           .Add("description", DescribeDevice(line.m_strDevice, host.GetLocation().m_eSource ==
                                                                                    ESamplerSource::Simulator))
                           .Add("baud", static_cast<long long>(line.m_ulBaudRate))
                           .Add("data_bits", line.m_nDataBits)
                           .Add("parity", std::string(1, line.m_chParity))
                           .Add("stop_bits", line.m_nStopBits)
                           .Add("timeout_ms", static_cast<long long>(line.m_ulTimeoutMs)));
        }
        return;
      }
      display.OnHostEvent(event);
    });
    CHostOptions options;
    options.m_strPort = context.m_options.m_strPort;
    options.m_bSimulator = context.m_options.m_bSimulator;
    options.m_bHomeAfterInterruption = !context.m_options.m_bNoHome;
    SetSamplerOpen(true);
    try {
      host.Open(options);
      nExit = body(host);
    } catch (...) {
      SetSamplerOpen(false);
      throw;
    }
    // The port is closed (its lock released) before the program says how it ended.
    host.Close();
    SetSamplerOpen(false);
  }
  display.Stop();
  return nExit;
}

void EmitObject(CCliContext& context, const char* pszEvent, const CJsonObject& object) {
  context.Display().Emit(context.Display().MakeEvent(pszEvent).Append(object));
}

std::string CommsFaultHint(const CSamplerLocation& location) {
  return "the sampler on " + location.m_strDevice + " (" + location.Describe() +
         ") stopped answering: check that it is switched on,\n"
         "that the cable is in and that the port is the sampler's (`trevora ports`); every trevora run starts\n"
         "with a fresh link, so run the command again once it answers (`trevora stop` sends the probe home)";
}
