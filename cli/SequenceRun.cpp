// trevora run: a sample list run in order, with a bar over the samples, a line for each sample as
// it ends, totals at the end and, on request, a results file written row by row. Nothing of the
// list is held: it is read as a stream, and each row leaves as its sample ends.

#include <CLI/CLI.hpp>

#include "cli/CliContext.h"
#include "cli/CommandLineValues.h"
#include "cli/ExitCodes.h"
#include "cli/OutcomeReport.h"
#include "host/HostInterruption.h"
#include "host/SampleList.h"
#include "host/SamplerHost.h"
#include "host/TextFormat.h"
#include "platform/serialport/SettingsRegistry.h"

namespace {

// The place of a sample as one word, e.g. list.csv:12, for the start note and the closing error.
std::string Where(const std::string& strFile, const CSequenceSample& sample) {
  return ReadableLine(strFile) + ":" + std::to_string(sample.m_nLine);
}

// Goes over the list twice: CheckSampleList gives the total nSamples, then RunSampleList runs the
// same file and calls the two handlers for its samples. The value returned is the exit status of
// the command.
int RunSequence(CCliContext& context, const std::string& strFile, const std::string& strResults, bool bKeepGoing) {
  // Every line, method and vial is checked before the first sample runs, so that a slip in line
  // 40 does not stop a run halfway.
  std::vector<std::string> inputs{strFile, CSettingsRegistry::ResolvePath().Str()};
  const int nSamples = CheckSampleList(strFile, &inputs);
  CSampleResultsFile results;
  if (!strResults.empty()) {
    // Opened ahead of RunWithSampler, so an exception from here ends the command before the
    // sampler comes into play.
    results.Open(strResults, inputs);
  }
  return RunWithSampler(context, [&](CSamplerHost& host) {
    CExchangeDisplay& display = context.Display();
    // Set by the onDone handler or by the closing of the results file. Once it holds text, it
    // decides the exit status at the end.
    std::string strResultsError;
    CSampleRunHandlers handlers;
    handlers.m_onStart = [&](const CSequenceSample& sample) {
      // The bar counts finished samples: when sample 3 of 10 starts, it stands at 2.
      display.SetSampleProgress(sample.m_nSample - 1, nSamples);
      display.Note("sample " + std::to_string(sample.m_nSample) + " of " + std::to_string(nSamples) + ": vial " +
                   sample.m_strVial + ", " + ReadableLine(sample.m_strMethod) + " (" + Where(strFile, sample) + ")");
    };
    handlers.m_onDone = [&](const CSequenceSample& sample, const CHostOutcome& outcome) {
      const std::string strLine = "sample " + std::to_string(sample.m_nSample) + ", vial " + sample.m_strVial + ", " +
                                  ReadableLine(sample.m_strMethod) + ": " + DescribeOutcome(outcome);
      // A sample that was not run is no fault of its own, so its line goes out as a result; the
      // closing error names the sample that stopped the run.
      if (outcome.IsDone() || outcome.m_eOutcome == EHostOutcome::NotRun) {
        display.Result(strLine);
      } else {
        display.Error(strLine);
      }
      CJsonObject event = display.MakeEvent("sample");
      event.Add("sample", sample.m_nSample).Add("line", sample.m_nLine).Add("vial", sample.m_nVial);
      event.Add("method", sample.m_strMethod);
      AddOutcome(event, outcome);
      display.Emit(event);
      if (results.IsOpen()) {
        // The exception is caught inside the handler, so it does not unwind through RunSampleList,
        // which can then end the run in its own way and still return the totals. The 0 is no
        // signal number, as no signal asked for this stop.
        try {
          results.Write(sample, outcome);
        } catch (const CHostError& error) {
          // The run stops as if interrupted, so that the sampler is left safe.
          strResultsError = error.what();
          display.Error(strResultsError + "; stopping, the sampler is made safe");
          RequestHostInterruption(0);
        }
      }
    };
    const CSampleRunTotals totals = host.RunSampleList(strFile, handlers, bKeepGoing);
    display.SetSampleProgress(0, 0);
    if (totals.m_bInterrupted) {
      ReportSafeStop(context, totals.m_stop);
    }
    if (results.IsOpen()) {
      // Closing can fail too. The note comes after Close, so a failure that shows only then gives
      // the error and not the note.
      try {
        results.Close();
        display.Note("results written to " + ReadableLine(strResults));
      } catch (const CHostError& error) {
        strResultsError = error.what();
        display.Error(strResultsError);
      }
    }
    display.Result(std::to_string(totals.m_nInjected) + " of " + std::to_string(nSamples) + " samples injected");
    // The not_run figure joins the samples counted as such with those missing from m_nSamples: for
    // a list of 10 with m_nSamples 4 and m_nNotRun 1 it is 1 + (10 - 4) = 7.
    context.m_result.Add("injected", totals.m_nInjected)
        .Add("samples", nSamples)
        .Add("refused", totals.m_nRefused)
        .Add("no_answer", totals.m_nNoAnswer)
        .Add("not_loaded", totals.m_nNotLoaded)
        .Add("not_run", totals.m_nNotRun + (nSamples - totals.m_nSamples));
    const CHostOutcome& stop = totals.m_stop;
    int nExit = kExitOk;
    // NotRun in m_stop means that nothing stopped the run, and m_stoppedAt is read only when it is
    // something else. Without a stop the status is kExitOk, or kExitMethod when a method did not
    // load.
    if (stop.m_eOutcome != EHostOutcome::NotRun) {
      const CSequenceSample& sample = totals.m_stoppedAt;
      context.m_result.Add("stopped_at", sample.m_nSample);
      nExit = ExitForOutcome(stop);
      std::string strText = "the run stopped at sample " + std::to_string(sample.m_nSample) + " of " +
                            std::to_string(nSamples) + " (vial " + sample.m_strVial + ", " +
                            ReadableLine(sample.m_strMethod) + ", " + Where(strFile, sample) + "): " +
                            DescribeOutcome(stop);
      // With --keep-going the run went on past this sample, so "stopped at" would be untrue. The
      // exit status set above stays, so a run that reached its end can still return the status of
      // its first failure. An interrupted run keeps the first wording.
      if (bKeepGoing && !totals.m_bInterrupted) {
        strText = "the first sample that did not inject: " + std::to_string(sample.m_nSample) + " (" +
                  Where(strFile, sample) + "): " + DescribeOutcome(stop);
      }
      if (stop.m_eOutcome == EHostOutcome::NoAnswer) {
        strText += "\n" + CommsFaultHint(host.GetLocation());
      }
      display.Error(strText);
    } else if (totals.m_nNotLoaded > 0) {
      nExit = kExitMethod;
    }
    // Comes last because it overrides the rest: after a refusal (5) with a results file that could
    // not be written, the command returns kExitOutput.
    if (!strResultsError.empty()) {
      nExit = kExitOutput;
    }
    return nExit;
  });
}

}  // namespace

void AddRunCommand(CLI::App& app, CCliContext& context, CCommandTable& table) {
  struct CArguments {
    std::string strFile;
    std::string strResults;
    bool bKeepGoing = false;
  };
  // Shared because CLI11 fills these fields when the command line is parsed and the command runs
  // later still, both after this function has returned. The copy of the pointer in the command
  // keeps them alive; context is held by reference and must outlive the table.
  auto pArguments = std::make_shared<CArguments>();
  CLI::App* pRun =
      app.add_subcommand("run", "Run a sample list (CSV: vial,method) in order, a line for each sample as it ends.");
  pRun->add_option("sequence", pArguments->strFile,
                   "the sample list: one sample a line, vial,method; an optional heading line vial,method,\n"
                   "# comments and blank lines")
      ->required()
      ->type_name("SEQUENCE");
  // An empty name has to be turned down here, since RunSequence takes an empty string to mean that
  // no results file was asked for.
  pRun->add_option("--results", pArguments->strResults,
                   "also write the results to FILE as CSV, a row as each sample ends:\n"
                   "sample,vial,method,result,time_s,line,command,answer")
      ->check(NotEmpty("the results file's name"))
      ->type_name("FILE");
  pRun->add_flag("--keep-going", pArguments->bKeepGoing,
                 "go on with the next sample after a refusal or a communications fault");
  pRun->footer(
      "Every line, method and vial is checked before the first sample runs; a bad line is a usage error\n"
      "(exit 2) naming FILE:LINE. The run stops at the first refusal (exit 5) or communications fault\n"
      "(exit 3) unless --keep-going, and says at which sample; the samples after it are \"not_run\".");
  // The fields are read when the command runs, not now: at this point they still hold their
  // defaults.
  table.Add(pRun, [&context, pArguments] {
    return RunSequence(context, pArguments->strFile, pArguments->strResults, pArguments->bKeepGoing);
  });
}
