// How the trevora program says what a host call came to: a line for people, a JSON event, and
// the exit code, the same words everywhere (and in a run's results file): injected, refused
// (which command, what the sampler answered), no answer (the fault), interrupted (by which
// signal, and what the safe stop did). Main thread only.
#pragma once

#include <string>

#include "cli/CliContext.h"
#include "host/HostOutcome.h"

// "refused: POS=120 was not acknowledged (the sampler answered "NO:")", "no answer: ...",
// "interrupted by SIGINT", "injected", ...
std::string DescribeOutcome(const CHostOutcome& outcome, bool bInjection = true);

// The outcome's members of a JSON event or result: result, seconds, command, answer, text, signal.
void AddOutcome(CJsonObject& json, const CHostOutcome& outcome, bool bInjection = true);

// An injection's line and its "injection" event; nSample from 1.
void ReportInjection(CCliContext& context, const CHostOutcome& outcome, int nSample, int nVial,
                     const std::string& strMethod, const std::string& strWhat);
// A single command's line and its event ("stop", "pulse").
void ReportSingleCommand(CCliContext& context, const CHostOutcome& outcome, const char* pszEvent,
                         const char* pszDone);
// After an interruption: what the safe stop did and what may be left set, on standard error.
void ReportSafeStop(CCliContext& context, const CHostOutcome& outcome);

// The exit code of an outcome: 0 done, 5 refused, 3 no answer, 1 not loaded, 128 + the signal
// when interrupted (6 when standard output failed and asked for the stop).
int ExitForOutcome(const CHostOutcome& outcome);
// The name of the signal: "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", else "signal N".
std::string SignalName(int nSignal);
