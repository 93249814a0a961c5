// trevora: a host of the TX-500 control module for the shell. It drives a sampler (a real one on
// a serial port, or the built-in simulated one) through the module's exported interface, shows
// the exchange as it runs, and looks after method files, sample lists, racks and the port setting.

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli/CliContext.h"
#include "cli/CommandLineValues.h"
#include "cli/Completion.h"
#include "cli/HelpFormat.h"
#include "cli/ExitCodes.h"
#include "cli/Interruption.h"
#include "cli/OutcomeReport.h"
#include "cli/StandardStreams.h"
#include "host/HostInterruption.h"
#include "platform/mfc/CException.h"

namespace {

const char* const kDescription =
    "trevora: drive a Talvane TX-500 autosampler from the shell through the trevora control module.\n"
    "The sampler is the device of --port, else the Port of the registry key Inlets\\InletKernel\\Trevora,\n"
    "else the built-in simulated sampler (started in this process; a line on standard error says so).";

const char* const kFooter =
    "Exit status: 0 every injection was acknowledged (the command did what it was asked); 1 a method did\n"
    "not load (or is broken, exists already, cannot be written); 2 usage error (the command line, a vial,\n"
    "a name or a sample list); 3 communications fault (the sampler stopped answering); 4 the port could\n"
    "not be opened; 5 the sampler refused a command; 6 standard output, the results file or the --svg\n"
    "drawing could not be written; 128+N interrupted by signal N (130 Ctrl-C, 131 Ctrl-\\, 143 SIGTERM, 129 SIGHUP, 148 Ctrl-Z),\n"
    "the sampler made safe.\n"
    "Environment: TREVORA_REGISTRY (the registry file), TREVORA_METHODS (the methods folder), NO_COLOR (set: no colours unless --color=always), TERM (dumb: no colours, no progress bar), XDG_CONFIG_HOME and XDG_DATA_HOME (the registry file and the methods folder otherwise: trevora/registry.toml, trevora/methods).\n"
    "The user guide is docs/user-guide.md; `trevora COMMAND --help` describes each command.";

// The first word of the command line that is neither an option nor an option's value: the
// command the user meant, when CLI11 found none it knows.
std::string FirstWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string strArg = argv[i];
    if (strArg == "--port" || strArg == "--registry" || strArg == "--methods") {
      ++i;
    } else if (strArg.empty() || strArg[0] != '-') {
      return strArg;
    }
  }
  return std::string();
}

std::string Absolute(const std::string& strPath) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(strPath, error);
  return error ? strPath : path.lexically_normal().string();
}

// What an exit status other than an interruption's says ended a run: "a communications fault of
// the exchange under way".
std::string WhatEndedTheRunFirst(int nExit) {
  switch (nExit) {
    case kExitMethod:
      return "a method that did not load";
    case kExitUsage:
      return "a usage error";
    case kExitCommsFault:
      return "a communications fault of the exchange under way";
    case kExitPortNotOpened:
      return "a port that did not open";
    case kExitRefused:
      return "a refusal of the exchange under way";
    case kExitOutput:
      return "output that could not be written";
    default:
      break;
  }
  return "what went before";
}

bool HasJsonOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--json") {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard output must not become the sampler's port.
  ReserveStandardStreams();
  // A closed pipe on standard output is an error the program reports, not a silent death.
  IgnoreBrokenPipes();
  CCliContext context;
  CCliOptions& options = context.m_options;
  CLI::App app(kDescription, "trevora");
  // Before the commands are added: they share the program's formatter.
  app.formatter(std::make_shared<CHelpFormatter>(HelpWidth()));
  app.footer(kFooter);
  // Options of the program may come after the command too: trevora inject plasma 62 --port /dev/ttyUSB0.
  app.fallthrough();
  app.require_subcommand(1);
  app.set_version_flag("--version", "trevora " TREVORA_VERSION);

  CLI::Option* pPort = app.add_option("--port", options.m_strPort,
                                      "the sampler's port for this run: /dev/ttyUSB0, a /dev/serial/by-id name, or a\n"
                                      "device server's tcp://HOST:PORT or rfc2217://HOST:PORT; not stored in the registry")
                           ->type_name("DEVICE");
  app.get_formatter()->column_width(22);
  CLI::Option* pSim = app.add_flag("--sim", options.m_bSimulator,
                                   "use the built-in simulated sampler for this run, whatever the registry says");
  app.add_option("--registry", options.m_strRegistry, "the registry file for this run (instead of $TREVORA_REGISTRY)")
      ->check(NotEmpty("the registry file's name"))
      ->type_name("FILE");
  app.add_option("--methods", options.m_strMethods, "the methods folder for this run (instead of $TREVORA_METHODS)")
      ->check(NotEmpty("the methods folder's name"))
      ->type_name("DIR");
  CLI::Option* pQuiet = app.add_flag("-q,--quiet", options.m_bQuiet, "show only the results, not the exchange");
  CLI::Option* pJson = app.add_flag("--json", options.m_bJson,
                                    "one JSON object a line, for scripts: an event each (sent, received, timeout,\n"
                                    "wait, injection, fault, ...) and a final \"result\"");
  // A flag whose value comes only after "=" (--color=never), as GNU programs take it, so that the
  // word after --color is never taken for its value.
  CLI::Option* pColour =
      app.add_flag("--color{always}", options.m_strColour,
                   "colours: auto (on a terminal, unless NO_COLOR is set or TERM=dumb), always, never; "
                   "--color alone is always")
          ->check(CLI::IsMember({"auto", "always", "never"}))
          ->type_name("WHEN")
          ->option_text("[=WHEN]");
  CLI::Option* pNoColour = app.add_flag("--no-color", options.m_bNoColour, "no colours: --color=never");
  app.add_flag("--no-home", options.m_bNoHome,
               "after an interruption, leave the probe where it is: the safe stop sends no HOME");

  CCommandTable table;
  AddInjectCommands(app, context, table);
  AddRunCommand(app, context, table);
  AddMethodCommands(app, context, table);
  AddRackCommand(app, context, table);
  AddPortCommands(app, context, table);
  AddSendCommand(app, context, table);
  AddCompletionCommand(app, table);

  try {
    std::vector<std::string> arguments = ArgumentsToParse(app, argc, argv);
    app.parse(arguments);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {
      app.exit(error);  // --help, --version
      return FlushStandardOutput("trevora") ? kExitOk : kExitOutput;
    }
    const std::string strWord = FirstWord(argc, argv);
    std::string strMessage;
    if (strWord.empty() && app.get_subcommands().empty() && !app.remaining().empty()) {
      // An unknown option and no command: the option is what is wrong, not the missing command.
      strMessage =
          ReportParseError(app, CLI::ExtrasError(app.remaining()), std::vector<std::string>(argv + 1, argv + argc));
    } else if (!strWord.empty() && app.get_subcommands().empty()) {
      std::string strCommands;
      for (const CLI::App* pCommand : app.get_subcommands({})) {
        if (!pCommand->get_group().empty()) {  // not the hidden ones
          strCommands += " " + pCommand->get_name();
        }
      }
      strMessage = ShortenArgument(strWord) + " is not a command; the commands:" + strCommands;
      std::fprintf(stderr, "trevora: %s\n         `trevora --help` describes them\n", strMessage.c_str());
    } else {
      strMessage = ReportParseError(app, error, std::vector<std::string>(argv + 1, argv + argc));
    }
    if (HasJsonOption(argc, argv)) {
      // The stream of a JSON run ends with its result, also when the command line is wrong.
      options.m_bJson = true;
      options.m_bQuiet = false;
      context.MakeDisplay();
      CExchangeDisplay& display = context.Display();
      display.Emit(display.MakeEvent("error").Add("kind", "usage").Add("text", strMessage).Add("hint", ""));
      display.Emit(display.MakeEvent("result").Add("exit_code", static_cast<int>(kExitUsage)));
    }
    return kExitUsage;
  }

  // Before anything reads them: the registry and the methods folder of this run.
  if (!options.m_strRegistry.empty()) {
    ::setenv("TREVORA_REGISTRY", Absolute(options.m_strRegistry).c_str(), 1);
  }
  if (!options.m_strMethods.empty()) {
    ::setenv("TREVORA_METHODS", Absolute(options.m_strMethods).c_str(), 1);
  }
  context.MakeDisplay();
  CExchangeDisplay& display = context.Display();

  int nExit = kExitOk;
  // From here on a signal asks the command to stop; the stream still ends with its result.
  const CInterruptionHandling interruption;
  try {
    if (pSim->count() > 0 && pPort->count() > 0) {
      throw CCliError(kExitUsage, "--sim and --port exclude each other: the simulator or the device, not both");
    }
    if (pColour->count() > 0 && pNoColour->count() > 0) {
      throw CCliError(kExitUsage, "--color and --no-color exclude each other: --no-color is --color=never");
    }
    if (pJson->count() > 0 && pQuiet->count() > 0) {
      throw CCliError(kExitUsage, "--json and --quiet exclude each other");
    }
    if (pPort->count() > 0 && options.m_strPort.empty()) {
      throw CCliError(kExitUsage, "--port needs a device, e.g. --port /dev/ttyUSB0",
                      "`trevora ports` lists the serial ports");
    }
    if (!table.RunParsed(nExit)) {
      throw CCliError(kExitUsage, "no command given", "`trevora --help` lists the commands");
    }
  } catch (const CHostError& error) {
    nExit = ExitFor(error.GetKind());
    display.Stop();
    display.Error(std::string(error.what()) + (error.GetHint().empty() ? "" : "\n" + error.GetHint()));
    display.Emit(display.MakeEvent("error")
                     .Add("kind", error.GetKindName())
                     .Add("text", error.what())
                     .Add("hint", error.GetHint()));
  } catch (CException* pException) {
    char szText[1024] = {};
    pException->GetErrorMessage(szText, sizeof szText);
    pException->Delete();
    nExit = kExitCommsFault;
    display.Stop();
    display.Error(std::string("fault: ") + (szText[0] != '\0' ? szText : "an exception without a description"));
    display.Emit(display.MakeEvent("error").Add("kind", "communications").Add("text", szText).Add("hint", ""));
  } catch (const std::exception& error) {
    nExit = kExitMethod;
    display.Stop();
    display.Error(std::string("unexpected error: ") + error.what());
    display.Emit(display.MakeEvent("error").Add("kind", "method").Add("text", error.what()).Add("hint", ""));
  }
  const int nSignal = GetHostInterruptionSignal();
  if (nSignal != 0 && nExit == kExitOk) {
    // The signal came when nothing was left to cut short: what was asked is done, and the exit
    // still says that the program was interrupted.
    nExit = kExitSignalBase + nSignal;
    display.Error("interrupted by " + SignalName(nSignal) + " once the work under way had ended");
  } else if (nSignal != 0 && nExit != kExitSignalBase + nSignal && context.m_bSafeStopFailed) {
    display.Error(SignalName(nSignal) + " interrupted the run, but the sampler could not be made safe: exit " +
                  std::to_string(nExit) + ", not " + std::to_string(kExitSignalBase + nSignal));
  } else if (nSignal != 0 && nExit != kExitSignalBase + nSignal) {
    // The exchange under way ended in a fault or a refusal before the interruption could end the
    // run: that exit status stands, and the result says that an interruption was asked for.
    display.Error(SignalName(nSignal) + " asked for an interruption, but " + WhatEndedTheRunFirst(nExit) +
                  " ended the run first: exit " + std::to_string(nExit) + ", not " +
                  std::to_string(kExitSignalBase + nSignal));
  }
  display.Stop();
  CJsonObject result = display.MakeEvent("result").Add("exit_code", nExit);
  if (nSignal != 0) {
    result.Add("signal", nSignal);
  }
  display.Emit(result.Append(context.m_result));
  // Whatever went to standard output must have reached it.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || display.GetOutputError() != 0) {
    if (display.GetOutputError() == 0) {
      std::fprintf(stderr, "trevora: cannot write to standard output: %s\n", std::strerror(errno));
    }
    if (nExit == kExitOk) {
      nExit = kExitOutput;
    }
  }
  StopIfSuspended();
  return nExit;
}
