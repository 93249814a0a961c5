// trevora inject, start, stop and pulse: single calls of the module, as a host makes them.

#include <CLI/CLI.hpp>

#include "cli/CliContext.h"
#include "cli/ExitCodes.h"
#include "cli/InjectionRunner.h"
#include "cli/MethodLookup.h"
#include "cli/SamplerSession.h"
#include "cli/TextFormat.h"
#include "cli/VialChecks.h"

namespace {

int FaultExit(CCliContext& context, CSamplerSession& session, const std::string& strWhere) {
  context.Display().Error("stopped at " + strWhere + "\n" + CommsFaultHint(session));
  context.m_result.Add("stopped_at", strWhere);
  return kExitCommsFault;
}

int RunInject(CCliContext& context, const std::string& strMethod, const std::vector<std::string>& vials) {
  // Everything the user typed is checked before the port is touched.
  const CLoadedMethod method = LoadMethodOrThrow(strMethod);
  for (const std::string& strVial : vials) {
    CheckVialForMethod(ParseVialOrThrow(strVial), method);
  }
  return RunWithSampler(context, [&](CSamplerSession& session, CInjectionRunner& runner) {
    CExchangeDisplay& display = context.Display();
    const int nVials = static_cast<int>(vials.size());
    int nInjected = 0;
    double dSeconds = 0.0;
    for (int i = 0; i < nVials; ++i) {
      display.SetSampleProgress(i, nVials);
      const CInjectionOutcome outcome = runner.Inject(strMethod, vials[static_cast<std::size_t>(i)], i + 1);
      dSeconds += outcome.m_dSeconds;
      if (outcome.m_eResult == EInjectionResult::Fault) {
        display.SetSampleProgress(0, 0);
        context.m_result.Add("injected", nInjected).Add("vials", nVials);
        std::string strWhere = "vial " + vials[static_cast<std::size_t>(i)];
        if (nVials > 1) {
          strWhere += " (" + std::to_string(i + 1) + " of " + std::to_string(nVials) +
                      "): " + std::to_string(nInjected) + " injected before it, " + std::to_string(nVials - i - 1) +
                      " after it not run";
        }
        return FaultExit(context, session, strWhere);
      }
      if (outcome.m_eResult == EInjectionResult::NotLoaded) {
        display.SetSampleProgress(0, 0);
        context.m_result.Add("injected", nInjected).Add("vials", nVials);
        return static_cast<int>(kExitMethod);
      }
      ++nInjected;
    }
    display.SetSampleProgress(0, 0);
    if (nVials > 1) {
      display.Result(std::to_string(nInjected) + " vials injected (" + strMethod + ", " + FormatSeconds(dSeconds) +
                     ")");
    }
    context.m_result.Add("injected", nInjected).Add("vials", nVials);
    return static_cast<int>(kExitOk);
  });
}

int RunStart(CCliContext& context, const std::string& strMethod) {
  const CLoadedMethod method = LoadMethodOrThrow(strMethod);
  const int nVial = method.m_record.m_nDefaultVial;
  try {
    CheckVialForMethod(nVial, method);
  } catch (const CCliError& error) {
    context.Display().Error("the method's default_vial: " + std::string(error.what()));
  }
  return RunWithSampler(context, [&](CSamplerSession& session, CInjectionRunner& runner) {
    const CInjectionOutcome outcome = runner.InjectDefaultVial(strMethod);
    context.m_result.Add("injected", outcome.m_eResult == EInjectionResult::Injected ? 1 : 0).Add("vials", 1);
    if (outcome.m_eResult == EInjectionResult::Fault) {
      return FaultExit(context, session, "the default vial " + std::to_string(nVial));
    }
    return static_cast<int>(outcome.m_eResult == EInjectionResult::Injected ? kExitOk : kExitMethod);
  });
}

int RunSingle(CCliContext& context, bool bPulse) {
  return RunWithSampler(context, [&](CSamplerSession& session, CInjectionRunner& runner) {
    const CInjectionOutcome outcome = bPulse ? runner.Pulse() : runner.SendHome();
    if (outcome.m_eResult == EInjectionResult::Fault) {
      return FaultExit(context, session, bPulse ? "the start pulse" : "HOME");
    }
    return static_cast<int>(kExitOk);
  });
}

}  // namespace

void AddInjectCommands(CLI::App& app, CCliContext& context, CCommandTable& table) {
  struct CArguments {
    std::string strMethod;
    std::vector<std::string> vials;
    std::string strStartMethod;
  };
  auto pArguments = std::make_shared<CArguments>();

  CLI::App* pInject = app.add_subcommand("inject", "Inject one or more vials with a method, in order, in one run.");
  pInject
      ->add_option("method", pArguments->strMethod,
                   "the method: a name in the methods folder (NAME.tx500) or a path with a \"/\"")
      ->required()
      ->type_name("METHOD");
  pInject
      ->add_option("vials", pArguments->vials,
                   "vial numbers, 1 up through the racks; 0 injects without visiting a vial")
      ->required()
      ->type_name("VIAL");
  pInject->footer(
      "One StartMethod call a vial, in order, in one run, so that the rack state carries from one vial to the\n"
      "next: a second vial from the same rack sends no HOME and (without rinse) no TRAY=.\n"
      "Each vial is checked against the method first: a rack vial must lie within its racks, a standard\n"
      "position be 1 to 10. Exit 0 when every injection returned 1; 1 method did not load; 2 usage;\n"
      "3 communications fault (the run stops at that vial); 4 port not opened.");
  table.Add(pInject, [&context, pArguments] { return RunInject(context, pArguments->strMethod, pArguments->vials); });

  CLI::App* pStart = app.add_subcommand("start", "Inject the method's default vial (its default_vial).");
  pStart->add_option("method", pArguments->strStartMethod, "the method")->required()->type_name("METHOD");
  table.Add(pStart, [&context, pArguments] { return RunStart(context, pArguments->strStartMethod); });

  CLI::App* pStop = app.add_subcommand("stop", "Send the probe home (HOME).");
  table.Add(pStop, [&context] { return RunSingle(context, false); });

  CLI::App* pPulse = app.add_subcommand("pulse", "Give the start pulse (SET AUX=1, 1 s, RES AUX=1).");
  table.Add(pPulse, [&context] { return RunSingle(context, true); });
}
