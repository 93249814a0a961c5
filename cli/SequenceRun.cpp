// trevora run: a sample list run in order, with a bar over the samples, a summary at the end and,
// on request, the summary as a CSV file.

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "cli/CliContext.h"
#include "cli/ExitCodes.h"
#include "cli/InjectionRunner.h"
#include "cli/MethodLookup.h"
#include "cli/SamplerSession.h"
#include "cli/SequenceFile.h"
#include "cli/TextFormat.h"
#include "cli/VialChecks.h"

namespace {

struct CSampleResult {
  CSequenceSample m_sample;
  CInjectionOutcome m_outcome;
};

std::string TimeText(const CInjectionOutcome& outcome) {
  return outcome.m_eResult == EInjectionResult::NotRun ? std::string() : FormatFixed(outcome.m_dSeconds, 2);
}

std::string SummaryTable(const std::vector<CSampleResult>& results) {
  CTextTable table({"sample", "vial", "method", "result", "time"});
  table.AlignRight(0);
  table.AlignRight(1);
  table.AlignRight(4);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const CInjectionOutcome& outcome = results[i].m_outcome;
    table.AddRow({std::to_string(i + 1), results[i].m_sample.m_strVial, results[i].m_sample.m_strMethod,
                  InjectionResultText(outcome.m_eResult),
                  outcome.m_eResult == EInjectionResult::NotRun ? std::string("-") : TimeText(outcome) + " s"});
  }
  return table.Render();
}

std::string ResultsCsv(const std::vector<CSampleResult>& results) {
  std::string strText = "sample,vial,method,result,time_s,line\n";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const CSampleResult& result = results[i];
    strText += std::to_string(i + 1) + "," + CsvField(result.m_sample.m_strVial) + "," +
               CsvField(result.m_sample.m_strMethod) + "," + InjectionResultText(result.m_outcome.m_eResult) + "," +
               TimeText(result.m_outcome) + "," + std::to_string(result.m_sample.m_nLine) + "\n";
  }
  return strText;
}

// bCheckOnly: opens the file without emptying it, to find out before the run that it can be written.
void WriteResults(const std::string& strFile, const std::string& strText, bool bCheckOnly = false) {
  std::ofstream file(strFile, std::ios::binary | (bCheckOnly ? std::ios::app : std::ios::trunc));
  file << strText;
  file.flush();
  if (!file) {
    throw CCliError(kExitUsage, "cannot write the results to " + strFile + ": " + std::strerror(errno));
  }
}

int RunSequence(CCliContext& context, const std::string& strFile, const std::string& strResults) {
  std::vector<CSequenceSample> samples;
  CSequenceError error;
  if (!ReadSequenceFile(strFile, samples, error)) {
    throw CCliError(kExitUsage, error.Format(),
                    "a sample list has one sample a line, vial,method (a heading line vial,method, # comments\n"
                    "and blank lines are allowed); see examples/sequences/");
  }
  // Every method and vial is checked before the first sample runs, so that a slip in line 40
  // does not stop a run halfway.
  std::map<std::string, CLoadedMethod> methods;
  for (const CSequenceSample& sample : samples) {
    const std::string strWhere = strFile + ":" + std::to_string(sample.m_nLine) + ": ";
    auto it = methods.find(sample.m_strMethod);
    if (it == methods.end()) {
      try {
        it = methods.emplace(sample.m_strMethod, LoadMethodOrThrow(sample.m_strMethod)).first;
      } catch (const CCliError& methodError) {
        throw CCliError(methodError.GetExit(), strWhere + methodError.what(), methodError.GetHint());
      }
    }
    CheckVialForMethod(sample.m_nVial, it->second, strWhere);
  }
  if (!strResults.empty()) {
    WriteResults(strResults, "", true);
  }

  std::vector<CSampleResult> results;
  for (const CSequenceSample& sample : samples) {
    results.push_back({sample, CInjectionOutcome()});
  }
  return RunWithSampler(context, [&](CSamplerSession& session, CInjectionRunner& runner) {
    CExchangeDisplay& display = context.Display();
    const int nSamples = static_cast<int>(results.size());
    int nStopped = -1;
    bool bAnyNotLoaded = false;
    for (int i = 0; i < nSamples; ++i) {
      CSampleResult& result = results[static_cast<std::size_t>(i)];
      display.SetSampleProgress(i, nSamples);
      display.Note("sample " + std::to_string(i + 1) + " of " + std::to_string(nSamples) + ": vial " +
                   result.m_sample.m_strVial + ", " + result.m_sample.m_strMethod + " (" + strFile + ":" +
                   std::to_string(result.m_sample.m_nLine) + ")");
      result.m_outcome = runner.Inject(result.m_sample.m_strMethod, result.m_sample.m_strVial, i + 1);
      if (result.m_outcome.m_eResult == EInjectionResult::NotLoaded) {
        bAnyNotLoaded = true;
      }
      if (result.m_outcome.m_eResult == EInjectionResult::Fault) {
        nStopped = i;
        break;
      }
    }
    display.SetSampleProgress(0, 0);

    int nInjected = 0;
    std::vector<CJsonObject> rows;
    for (std::size_t i = 0; i < results.size(); ++i) {
      const CSampleResult& result = results[i];
      nInjected += result.m_outcome.m_eResult == EInjectionResult::Injected ? 1 : 0;
      CJsonObject row;
      row.Add("sample", static_cast<int>(i + 1))
          .Add("line", result.m_sample.m_nLine)
          .Add("vial", result.m_sample.m_strVial)
          .Add("method", result.m_sample.m_strMethod)
          .Add("result", InjectionResultText(result.m_outcome.m_eResult));
      if (result.m_outcome.m_eResult != EInjectionResult::NotRun) {
        row.AddNumber("seconds", result.m_outcome.m_dSeconds, 3);
      }
      rows.push_back(row);
    }
    display.Block("\n" + SummaryTable(results), true);
    display.Result(std::to_string(nInjected) + " of " + std::to_string(nSamples) + " samples injected");
    context.m_result.Add("injected", nInjected).Add("samples", nSamples).AddArray("summary", rows);
    if (!strResults.empty()) {
      WriteResults(strResults, ResultsCsv(results));
      display.Note("results written to " + strResults);
    }
    if (nStopped >= 0) {
      const CSequenceSample& sample = results[static_cast<std::size_t>(nStopped)].m_sample;
      context.Display().Error(
          "the run stopped at sample " + std::to_string(nStopped + 1) + " of " + std::to_string(nSamples) + " (vial " +
          sample.m_strVial + ", " + sample.m_strMethod + ", " + strFile + ":" + std::to_string(sample.m_nLine) + "); " +
          (nSamples - nStopped - 1 == 1 ? std::string("the sample after it was not run")
                                        : std::to_string(nSamples - nStopped - 1) + " samples after it were not run") +
          "\n" + CommsFaultHint(session));
      context.m_result.Add("stopped_at", nStopped + 1);
      return static_cast<int>(kExitCommsFault);
    }
    return static_cast<int>(bAnyNotLoaded ? kExitMethod : kExitOk);
  });
}

}  // namespace

void AddRunCommand(CLI::App& app, CCliContext& context, CCommandTable& table) {
  struct CArguments {
    std::string strFile;
    std::string strResults;
  };
  auto pArguments = std::make_shared<CArguments>();
  CLI::App* pRun =
      app.add_subcommand("run", "Run a sample list (CSV: vial,method) in order, with a summary at the end.");
  pRun->add_option("sequence", pArguments->strFile,
                   "the sample list: one sample a line, vial,method; an optional heading line vial,method,\n"
                   "# comments and blank lines")
      ->required()
      ->type_name("SEQUENCE");
  pRun->add_option("--results", pArguments->strResults,
                   "also write the summary to FILE as CSV: sample,vial,method,result,time_s,line")
      ->type_name("FILE");
  pRun->footer(
      "Every line, method and vial is checked before the first sample runs; a bad line is a usage error\n"
      "(exit 2) naming FILE:LINE. The run stops at a communications fault (exit 3) and says at which sample;\n"
      "the summary shows the samples after it as \"not run\".");
  table.Add(pRun, [&context, pArguments] { return RunSequence(context, pArguments->strFile, pArguments->strResults); });
}
