// trevora send LINE: one command line to the sampler as it stands, for service work, with the
// retries, the exchange shown and the outcome of the program's own commands.

#include <CLI/CLI.hpp>

#include "cli/CliContext.h"
#include "cli/OutcomeReport.h"
#include "host/SamplerHost.h"
#include "host/TextFormat.h"

void AddSendCommand(CLI::App& app, CCliContext& context, CCommandTable& table) {
  auto pLine = std::make_shared<std::string>();
  CLI::App* pSend = app.add_subcommand("send", "Send one command line to the sampler, for service work.");
  pSend->add_option("line", *pLine, "the command line without its carriage return, e.g. \"TRAY=21\" (quote it)")
      ->required()
      ->type_name("LINE");
  pSend->footer(
      "The line goes out as the module sends its commands: with a carriage return, sent again until the\n"
      "sampler answers \"OK:\", three sends at most (a send without an answer is repeated by the link).\n"
      "The sampler acts on the line as it stands: nothing checks what it does.\n"
      "Exit 0 acknowledged; 2 usage (an empty line, not printable ASCII, longer than 255 characters);\n"
      "3 communications fault; 4 port not opened; 5 refused; 6 output not written; 128+N interrupted.");
  table.Add(pSend, [&context, pLine] {
    // The line is checked before the port is touched.
    CSamplerHost::CheckSendLine(*pLine);
    return RunWithSampler(context, [&](CSamplerHost& host) {
      const CHostOutcome outcome = host.SendLine(*pLine);
      ReportSingleCommand(context, outcome, "send", (ReadableLine(*pLine) + " acknowledged").c_str());
      context.m_result.Add("line", *pLine);
      if (outcome.m_eOutcome == EHostOutcome::NoAnswer) {
        context.Display().Error(CommsFaultHint(host.GetLocation()));
      }
      return ExitForOutcome(outcome);
    });
  });
}
