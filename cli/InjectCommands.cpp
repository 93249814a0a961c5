// trevora inject, start, stop and pulse: single calls of the host, as a person makes them.

#include <CLI/CLI.hpp>

#include "cli/CliContext.h"
#include "cli/ExitCodes.h"
#include "cli/OutcomeReport.h"
#include "host/HostMethods.h"
#include "host/SamplerHost.h"
#include "host/TextFormat.h"
#include "host/VialChecks.h"

namespace {

// What the user is told after a call that did not end well: where, and what to do. nSample is
// the injection's number in the run (from 1), 0 for a call that is not an injection.
void ExplainStop(CCliContext& context, const CSamplerHost& host, const CHostOutcome& outcome,
                 const std::string& strWhere, int nSample) {
  // Calls outside a run of injections (HOME, the start pulse) pass 0, so their result carries no
  // "stopped_at".
  if (nSample > 0) {
    context.m_result.Add("stopped_at", nSample);
  }
  // An outcome that is neither of these two, such as Interrupted, prints nothing here, though
  // "stopped_at" is already in the result when there is a number.
  if (outcome.m_eOutcome == EHostOutcome::NoAnswer) {
    context.Display().Error("stopped at " + strWhere + "\n" + CommsFaultHint(host.GetLocation()));
  } else if (outcome.m_eOutcome == EHostOutcome::Refused) {
    context.Display().Error("stopped at " + strWhere + ": the sampler refused " + ReadableLine(outcome.m_strCommand) +
                            "\ncheck the sampler's display and mode, then `trevora stop` sends the probe home");
  }
}

int RunInject(CCliContext& context, const std::string& strMethod, const std::vector<std::string>& vials,
              bool bKeepGoing) {
  // Everything the user typed is checked before the port is touched.
  const CLoadedMethod method = LoadMethodOrThrow(strMethod);
  // The numbers are checked in a loop of their own, ahead of the injections: if the last of five
  // vials is wrong, none of the first four has been injected. The order typed is kept, and a vial
  // typed twice is injected twice.
  std::vector<int> numbers;
  for (const std::string& strVial : vials) {
    numbers.push_back(ParseVialOrThrow(strVial));
    CheckVialForMethod(numbers.back(), method);
  }
  return RunWithSampler(context, [&](CSamplerHost& host) {
    CExchangeDisplay& display = context.Display();
    const int nVials = static_cast<int>(numbers.size());
    int nInjected = 0;
    int nRefused = 0;
    int nNoAnswer = 0;
    int nNotRun = 0;
    double dSeconds = 0.0;
    // Keeps the code of the first failure: with --keep-going, a refusal at vial 2 and a fault at
    // vial 4 end with the refusal's code.
    int nExit = kExitOk;
    // With --keep-going: the first vial that did not inject, said after the summary as a run says it.
    int nFirstFailed = 0;
    std::string strFirstWhere;
    CHostOutcome firstFailure;
    bool bStopped = false;  // cut short: where is said already
    for (int i = 0; i < nVials; ++i) {
      const int nVial = numbers[static_cast<std::size_t>(i)];
      // i counts the vials already dealt with, failed ones too, so the bar stands at 0 during the
      // first injection and is never full inside the loop.
      display.SetSampleProgress(i, nVials);
      display.Note("vial " + std::to_string(nVial) + " · " + ReadableLine(strMethod) + " · " +
                   DescribeVial(nVial, method));
      const CHostOutcome outcome = host.Inject(strMethod, nVial);
      // Added before the outcome is looked at, so the summary's time includes injections that
      // failed.
      dSeconds += outcome.Seconds();
      ReportInjection(context, outcome, i + 1, nVial, strMethod, "vial " + std::to_string(nVial));
      if (outcome.IsDone()) {
        ++nInjected;
        continue;
      }
      // An interrupted injection is counted neither here nor as not run. Of 5 vials interrupted at
      // the third, the result says 2 injected, 0 refused, 0 without an answer and 2 not run, which
      // makes 4 of 5.
      nRefused += outcome.m_eOutcome == EHostOutcome::Refused ? 1 : 0;
      nNoAnswer += outcome.m_eOutcome == EHostOutcome::NoAnswer ? 1 : 0;
      std::string strWhere = "vial " + std::to_string(nVial);
      if (nVials > 1) {
        strWhere += " (" + std::to_string(i + 1) + " of " + std::to_string(nVials) + ")";
      }
      // --keep-going covers refusals and faults only; an interruption ends the run in either case.
      if (outcome.m_eOutcome == EHostOutcome::Interrupted || !bKeepGoing) {
        // Under --keep-going an earlier vial may have set the code already, and then it stands.
        if (nExit == kExitOk) {
          nExit = ExitForOutcome(outcome);
        }
        ExplainStop(context, host, outcome, strWhere, i + 1);
        bStopped = true;
        // The vial that stopped the run is not among them: stopping at the third of 5 (i = 2)
        // leaves 5 - 2 - 1 = 2.
        nNotRun = nVials - i - 1;
        if (nNotRun > 0) {
          display.Error(std::to_string(nInjected) + " injected before it, " + std::to_string(nNotRun) +
                        " after it not run");
        }
        break;
      }
      // Reached only when the run goes on after a failure; the first one is remembered for the
      // report after the summary, later ones only in the counts.
      if (nExit == kExitOk) {
        nExit = ExitForOutcome(outcome);
        nFirstFailed = i + 1;
        strFirstWhere = strWhere;
        firstFailure = outcome;
      }
    }
    // A total of 0 takes the bar away before the summary is printed.
    display.SetSampleProgress(0, 0);
    if (nVials > 1) {
      display.Result(std::to_string(nInjected) + " of " + std::to_string(nVials) + " vials injected (" +
                     ReadableLine(strMethod) + ", " + FormatSeconds(dSeconds) + ")");
    }
    context.m_result.Add("injected", nInjected)
        .Add("vials", nVials)
        .Add("refused", nRefused)
        .Add("no_answer", nNoAnswer)
        .Add("not_run", nNotRun);
    // Still 0 when the first failure ended the run, since ExplainStop has reported that one. If an
    // interruption came after a failure that was passed over, "stopped_at" already holds the
    // interrupted injection and is not added again.
    if (nFirstFailed > 0) {
      if (!bStopped) {
        context.m_result.Add("stopped_at", nFirstFailed);
      }
      std::string strText = "the first vial that did not inject: " + strFirstWhere + ": " + DescribeOutcome(firstFailure);
      if (firstFailure.m_eOutcome == EHostOutcome::NoAnswer) {
        strText += "\n" + CommsFaultHint(host.GetLocation());
      }
      display.Error(strText);
    }
    return nExit;
  });
}

int RunStart(CCliContext& context, const std::string& strMethod) {
  const CLoadedMethod method = LoadMethodOrThrow(strMethod);
  // The number serves the check and the report; the host is given only the method's name below.
  const int nVial = method.m_record.m_nDefaultVial;
  // The module would inject another vial for one no rack holds: refused before the port is touched.
  CheckVialForMethod(nVial, method, "the method's default_vial: ");
  return RunWithSampler(context, [&](CSamplerHost& host) {
    context.Display().Note("default vial " + std::to_string(nVial) + " · " + ReadableLine(strMethod) + " · " +
                           DescribeVial(nVial, method));
    const CHostOutcome outcome = host.InjectDefaultVial(strMethod);
    ReportInjection(context, outcome, 1, nVial, strMethod, "vial " + std::to_string(nVial) + " (the default vial)");
    context.m_result.Add("injected", outcome.IsDone() ? 1 : 0).Add("vials", 1);
    if (!outcome.IsDone()) {
      ExplainStop(context, host, outcome, "the default vial " + std::to_string(nVial), 1);
    }
    return ExitForOutcome(outcome);
  });
}

// Serves both commands that need no method: nothing is loaded or checked before the sampler is
// used.
int RunSingle(CCliContext& context, bool bPulse) {
  return RunWithSampler(context, [&](CSamplerHost& host) {
    const CHostOutcome outcome = bPulse ? host.Pulse() : host.Stop();
    ReportSingleCommand(context, outcome, bPulse ? "pulse" : "stop",
                        bPulse ? "start pulse given (SET AUX=1, 1 s, RES AUX=1)" : "probe sent home (HOME)");
    if (!outcome.IsDone()) {
      ExplainStop(context, host, outcome, bPulse ? "the start pulse" : "HOME", 0);
    }
    return ExitForOutcome(outcome);
  });
}

}  // namespace

void AddInjectCommands(CLI::App& app, CCliContext& context, CCommandTable& table) {
  struct CArguments {
    std::string strMethod;
    std::vector<std::string> vials;
    std::string strStartMethod;
    bool bKeepGoing = false;
  };
  // The parser fills these fields after this function has returned, so they live on the heap and
  // each handler that reads them holds its own copy of the pointer. The context is captured by
  // reference and must outlive the handlers.
  auto pArguments = std::make_shared<CArguments>();

  CLI::App* pInject = app.add_subcommand("inject", "Inject one or more vials with a method, in order, in one run.");
  pInject
      ->add_option("method", pArguments->strMethod,
                   "the method: a name in the methods folder (NAME.tx500) or a path with a \"/\"")
      ->required()
      ->type_name("METHOD");
  // Declared after the method, so the first word is the method and the rest are vials: "inject
  // NAME 3 4" gives vials 3 and 4. They stay text here, and RunInject parses them.
  pInject
      ->add_option("vials", pArguments->vials,
                   "vial numbers, 1 up through the racks; 0 injects without visiting a vial")
      ->required()
      ->type_name("VIAL");
  pInject->add_flag("--keep-going", pArguments->bKeepGoing,
                    "go on with the next vial after a refusal or a communications fault");
  pInject->footer(
      "One injection a vial, in order, in one run, so that the rack state carries from one vial to the\n"
      "next: a second vial from the same rack sends no HOME and (without rinse) no TRAY=.\n"
      "Each vial is checked against the method first: a rack vial must lie within its racks, a standard\n"
      "position be 1 to 10. The run stops at the first refusal or fault unless --keep-going.\n"
      "Exit 0 every vial injected; 1 method did not load; 2 usage; 3 communications fault; 4 port not\n"
      "opened; 5 a command refused; 6 output not written; 128+N interrupted by signal N.");
  // The fields are read when the handler runs, not now, while they are still empty.
  table.Add(pInject, [&context, pArguments] {
    return RunInject(context, pArguments->strMethod, pArguments->vials, pArguments->bKeepGoing);
  });

  CLI::App* pStart = app.add_subcommand("start", "Inject the method's default vial (its default_vial).");
  pStart->add_option("method", pArguments->strStartMethod, "the method")->required()->type_name("METHOD");
  table.Add(pStart, [&context, pArguments] { return RunStart(context, pArguments->strStartMethod); });

  CLI::App* pStop = app.add_subcommand("stop", "Send the probe home (HOME).");
  table.Add(pStop, [&context] { return RunSingle(context, false); });

  CLI::App* pPulse = app.add_subcommand("pulse", "Give the start pulse (SET AUX=1, 1 s, RES AUX=1).");
  table.Add(pPulse, [&context] { return RunSingle(context, true); });
}
