/*
 * Turns a CHostOutcome into a sentence for people, members of a JSON event and a process exit
 * code. The two reporting functions for commands follow one path: they print the line, as a result
 * when the call is done and as an error otherwise, then emit the event, and after an interruption
 * report the safe stop as well. Sentence and event take their outcome word from the same pair of
 * arguments, the outcome and bInjection, so both must be passed alike. Reporting a safe stop that
 * had a problem also marks the shared context, while the exit code is worked out from the outcome
 * alone.
 */
#include "cli/OutcomeReport.h"

#include <signal.h>

#include "cli/ExitCodes.h"
#include "host/HostInterruption.h"
#include "host/TextFormat.h"

// Signals are matched by the platform's constants, and one without a case falls through to its
// number: 10 gives "signal 10".
std::string SignalName(int nSignal) {
  switch (nSignal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGTSTP:
      return "SIGTSTP";
    default:
      break;
  }
  return "signal " + std::to_string(nSignal);
}

namespace {

// "; the auxiliary output may still be set (`trevora send "RES AUX=1"` or `trevora pulse` resets it)"
// and so on for each hazard; empty for none.
std::string DescribeLeftSet(unsigned uLeft) {
  std::string strText;
  // The hazards are independent bits, so several phrases can follow one another. Each begins with
  // "; " because the callers append the result directly to an unfinished sentence.
  if ((uLeft & kHazardOutputSet) != 0U) {
    strText += "; the auxiliary output may still be set (`trevora send \"RES AUX=1\"` or `trevora pulse` resets it)";
  }
  if ((uLeft & kHazardPumpRunning) != 0U) {
    strText += "; the rinse pump may still be running (`trevora send \"PUMP OFF\"` stops it)";
  }
  if ((uLeft & kHazardProbeDown) != 0U) {
    strText += "; the probe may be down (`trevora stop` sends it home)";
  }
  return strText;
}

}  // namespace

std::string DescribeOutcome(const CHostOutcome& outcome, bool bInjection) {
  const std::string strWord = HostOutcomeText(outcome.m_eOutcome, bInjection);
  switch (outcome.m_eOutcome) {
    case EHostOutcome::Refused: {
      std::string strAfter;
      // The separator goes in front of each command but the first, so an empty strAfter still
      // means that nothing was sent after the refusal.
      for (const std::string& strCommand : outcome.m_sentAfter) {
        strAfter += (strAfter.empty() ? "" : ", ") + ReadableLine(strCommand);
      }
      // With command POS=120, answer NO: and HOME as the one entry in m_sentAfter, the text after
      // the outcome word reads: POS=120 was not acknowledged after 3 sends (the sampler answered
      // "NO:"); after it only HOME was sent. Hazards still set follow that.
      return strWord + ": " + ReadableLine(outcome.m_strCommand) +
             " was not acknowledged after 3 sends (the sampler answered \"" + ReadableLine(outcome.m_strAnswer) +
             "\"); " + (strAfter.empty() ? "nothing after it was sent" : "after it only " + strAfter + " was sent") +
             DescribeLeftSet(outcome.m_uLeft);
    }
    case EHostOutcome::NoAnswer:
      return strWord + ": " + outcome.m_strDetail + DescribeLeftSet(outcome.m_uLeft);
    case EHostOutcome::NotLoaded:
      return strWord + ": " + outcome.m_strDetail;
    case EHostOutcome::Interrupted:
      // Without a signal, the program itself asked for the stop: its output could not be written.
      return outcome.m_nSignal != 0 ? strWord + " by " + SignalName(outcome.m_nSignal)
                                    : strWord + ": the output could not be written";
    case EHostOutcome::Done:
      return strWord + " (" + FormatSeconds(outcome.Seconds()) + ")";
    case EHostOutcome::NotRun:
      break;
  }
  return strWord;
}

void AddOutcome(CJsonObject& json, const CHostOutcome& outcome, bool bInjection) {
  json.Add("result", HostOutcomeName(outcome.m_eOutcome, bInjection));
  // A call that was not run or whose method did not load gets no "seconds" member, so readers of
  // the event must treat it as optional.
  if (outcome.m_eOutcome != EHostOutcome::NotRun && outcome.m_eOutcome != EHostOutcome::NotLoaded) {
    json.AddNumber("seconds", outcome.Seconds(), 3);
  }
  if (outcome.m_eOutcome == EHostOutcome::Refused) {
    json.Add("command", outcome.m_strCommand).Add("answer", outcome.m_strAnswer);
  }
  if (outcome.m_eOutcome == EHostOutcome::NoAnswer || outcome.m_eOutcome == EHostOutcome::NotLoaded) {
    json.Add("text", outcome.m_strDetail);
  }
  if (outcome.m_eOutcome == EHostOutcome::Refused || outcome.m_eOutcome == EHostOutcome::NoAnswer) {
    // What may still be set at the sampler, as an interruption's safe_stop says it.
    json.Add("left", DescribeHostHazards(outcome.m_uLeft));
  }
  if (outcome.m_eOutcome == EHostOutcome::Interrupted) {
    // A signal of 0 stands for the stop that the program itself asked for, as in DescribeOutcome.
    json.Add("signal", outcome.m_nSignal);
    const CSafeStop& safe = outcome.m_safeStop;
    json.AddObject("safe_stop", CJsonObject()
                                    .Add("output_reset", safe.m_bOutputReset)
                                    .Add("pump_off", safe.m_bPumpOff)
                                    .Add("home", safe.m_bHome)
                                    .Add("left", DescribeHostHazards(safe.m_uLeft))
                                    .Add("problem", safe.m_strProblem));
  }
}

void ReportInjection(CCliContext& context, const CHostOutcome& outcome, int nSample, int nVial,
                     const std::string& strMethod, const std::string& strWhat) {
  CExchangeDisplay& display = context.Display();
  const std::string strLine =
      outcome.IsDone()
          ? strWhat + ": injected (" + ReadableLine(strMethod) + ", " + FormatSeconds(outcome.Seconds()) + ")"
          : strWhat + " (" + ReadableLine(strMethod) + "): " + DescribeOutcome(outcome);
  // The line goes out before the event, and the safe stop's report comes last, so it reads as a
  // consequence of the interruption already named.
  if (outcome.IsDone()) {
    display.Result(strLine);
  } else {
    display.Error(strLine);
  }
  CJsonObject event = display.MakeEvent("injection");
  event.Add("sample", nSample).Add("vial", nVial).Add("method", strMethod);
  AddOutcome(event, outcome);
  display.Emit(event);
  if (outcome.m_eOutcome == EHostOutcome::Interrupted) {
    ReportSafeStop(context, outcome);
  }
}

void ReportSingleCommand(CCliContext& context, const CHostOutcome& outcome, const char* pszEvent,
                         const char* pszDone) {
  CExchangeDisplay& display = context.Display();
  if (outcome.IsDone()) {
    display.Result(pszDone);
  } else {
    display.Error(std::string(pszEvent) + ": " + DescribeOutcome(outcome, false));
  }
  CJsonObject event = display.MakeEvent(pszEvent);
  AddOutcome(event, outcome, false);
  display.Emit(event);
  if (outcome.m_eOutcome == EHostOutcome::Interrupted) {
    ReportSafeStop(context, outcome);
  }
}

void ReportSafeStop(CCliContext& context, const CHostOutcome& outcome) {
  const CSafeStop& safe = outcome.m_safeStop;
  // Without a safe stop there is nothing to tell, so callers need to check only for Interrupted.
  if (!safe.m_bRan) {
    return;
  }
  std::string strText = "the sampler was made safe:";
  strText += safe.m_bOutputReset ? " RES AUX=1 acknowledged;" : "";
  strText += safe.m_bPumpOff ? " PUMP OFF acknowledged;" : "";
  strText += safe.m_bHome ? " HOME acknowledged;" : (context.m_options.m_bNoHome ? " no HOME (--no-home);" : "");
  // A problem replaces the whole text, including the acknowledgements gathered so far, and raises
  // a flag in the context that this function never clears. What is left set is still appended
  // below.
  if (!safe.m_strProblem.empty()) {
    strText = "the sampler may not be safe: " + safe.m_strProblem + ";";
    context.m_bSafeStopFailed = true;
  }
  strText += safe.m_uLeft != 0 ? std::string(" ") + DescribeHostHazards(safe.m_uLeft) : " nothing is left set";
  context.Display().Error(strText);
}

int ExitForOutcome(const CHostOutcome& outcome) {
  switch (outcome.m_eOutcome) {
    case EHostOutcome::Done:
      return kExitOk;
    case EHostOutcome::Refused:
      return kExitRefused;
    case EHostOutcome::NoAnswer:
      return kExitCommsFault;
    case EHostOutcome::NotLoaded:
      return kExitMethod;
    case EHostOutcome::Interrupted:
      // A safe stop that did not finish leaves the sampler as a fault or a refusal leaves it:
      // that exit stands, as for the exchange under way (the result still names the signal).
      if (outcome.m_safeStop.m_bRan && !outcome.m_safeStop.m_strProblem.empty()) {
        // This test comes before the signal's: an interruption by SIGINT (2) would exit with 130,
        // but with a problem in the safe stop it exits as a refusal or a communications fault.
        return outcome.m_safeStop.m_bRefused ? kExitRefused : kExitCommsFault;
      }
      // Without a signal, the program itself asked for the stop: its output could not be written.
      return outcome.m_nSignal != 0 ? kExitSignalBase + outcome.m_nSignal : kExitOutput;
    case EHostOutcome::NotRun:
      break;
  }
  return kExitOk;
}
