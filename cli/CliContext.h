// What every command of the trevora program shares: the options before the command (where the
// sampler is, the registry and methods to use, how to show things), the display made from them,
// and the table from each parsed command to the code that runs it. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/ExchangeDisplay.h"
#include "cli/JsonObject.h"

namespace CLI {
class App;
}

class CSamplerHost;
struct CSamplerLocation;

struct CCliOptions {
  std::string m_strPort;      // --port DEVICE
  bool m_bSimulator = false;  // --sim
  std::string m_strRegistry;  // --registry FILE
  std::string m_strMethods;   // --methods DIR
  bool m_bQuiet = false;
  bool m_bJson = false;
  bool m_bNoColour = false;         // --no-color: --color=never
  std::string m_strColour = "auto";  // --color[=WHEN]: auto, always, never (alone: always)
  bool m_bNoHome = false;  // --no-home: an interruption's safe stop sends no HOME
};

class CCliContext {
 public:
  CCliOptions m_options;
  // Fields a command adds to the final JSON "result" event of a command that talks to the sampler.
  CJsonObject m_result;
  // An interruption's safe stop did not finish (a fault or a refusal of one of its commands).
  bool m_bSafeStopFailed = false;

  // Made once the command line is read (the options decide how it shows things).
  void MakeDisplay();
  CExchangeDisplay& Display() { return *m_pDisplay; }
  bool HasDisplay() const { return m_pDisplay != nullptr; }

 private:
  std::unique_ptr<CExchangeDisplay> m_pDisplay;
};

using CCommandAction = std::function<int()>;

class CCommandTable {
 public:
  void Add(CLI::App* pCommand, CCommandAction action);
  // Runs the action of the deepest command that was parsed; false when none was.
  bool RunParsed(int& nExit) const;

 private:
  std::vector<std::pair<CLI::App*, CCommandAction>> m_actions;
};

// Finds and opens the sampler (CHostError when it cannot), runs the body, closes everything
// again; after an interruption (a signal, output that failed) opens nothing.
int RunWithSampler(CCliContext& context, const std::function<int(CSamplerHost&)>& body);

// One JSON object of a command that does not talk to the sampler, as an event of the stream.
void EmitObject(CCliContext& context, const char* pszEvent, const CJsonObject& object);

// The hint after a communications fault: what to check, and that the next run starts afresh.
std::string CommsFaultHint(const CSamplerLocation& location);

// The commands, one concern a file.
void AddInjectCommands(CLI::App& app, CCliContext& context, CCommandTable& table);  // inject, start, stop, pulse
void AddRunCommand(CLI::App& app, CCliContext& context, CCommandTable& table);      // run
void AddMethodCommands(CLI::App& app, CCliContext& context, CCommandTable& table);  // method new|show|check|list
void AddRackCommand(CLI::App& app, CCliContext& context, CCommandTable& table);     // rack
void AddPortCommands(CLI::App& app, CCliContext& context, CCommandTable& table);    // ports, config
void AddSendCommand(CLI::App& app, CCliContext& context, CCommandTable& table);     // send
