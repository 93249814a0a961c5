// How one call that reaches the sampler ended (an injection, the start pulse, the probe sent
// home), the same for the program's text, its JSON and a results file: done; refused (which
// command, what the sampler answered); no answer (the communications fault); interrupted; or,
// for an injection, the method did not load. A plain value; any thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "host/HostExport.h"

enum class EHostOutcome {
  Done,         // the sampler acknowledged every command: for an injection, injected
  Refused,      // a command was not acknowledged after its three sends; the sequence ended there
                // (after a refused "SET AUX=1" only "RES AUX=1" goes out, so that the output is reset)
  NoAnswer,     // the sampler stopped answering: the link's communications fault
  Interrupted,  // cut short by RequestHostInterruption (a signal, Ctrl-C, another thread)
  NotLoaded,    // the method did not load: nothing was sent
  NotRun,       // not reached: a run stopped before it
};

// The outcome's one word for JSON and results files: "injected" (or "done" when
// bInjection is false), "refused", "no_answer", "interrupted", "not_loaded", "not_run".
TREVORA_HOST_API const char* HostOutcomeName(EHostOutcome eOutcome, bool bInjection = true);
// For people: "injected" / "done", "refused", "no answer", "interrupted", "method did not load", "not run".
TREVORA_HOST_API const char* HostOutcomeText(EHostOutcome eOutcome, bool bInjection = true);

// What the safe stop after an interruption sent, and whether the sampler acknowledged it.
struct CSafeStop {
  bool m_bRan = false;          // a safe stop was made
  bool m_bOutputReset = false;  // "RES AUX=1" sent and acknowledged
  bool m_bPumpOff = false;      // "PUMP OFF" sent and acknowledged
  bool m_bHome = false;         // "HOME" sent and acknowledged
  unsigned m_uLeft = 0;         // EHostHazard bits that may still hold afterwards
  std::string m_strProblem;     // empty, or what went wrong on the way (a refusal, a fault)
  bool m_bRefused = false;      // the problem is a command the sampler answered, but not with "OK:"
};

struct CHostOutcome {
  EHostOutcome m_eOutcome = EHostOutcome::NotRun;
  std::string m_strCommand;  // Refused: the command not acknowledged, without its carriage return ("POS=120")
  std::string m_strAnswer;   // Refused: the sampler's answer to its last send ("NO:")
  std::string m_strDetail;   // NoAnswer: the fault's text; NotLoaded: why the method did not load
  std::vector<std::string> m_sentAfter;  // Refused: the commands sent after the refused one ("RES AUX=1")
  unsigned m_uLeft = 0;      // Refused, NoAnswer: the EHostHazard bits that may still hold at the sampler
  int m_nSignal = 0;         // Interrupted: the signal given to RequestHostInterruption (0: a call)
  std::chrono::duration<double> m_elapsed{};  // from the call to its end (the safe stop not counted)
  CSafeStop m_safeStop;                       // Interrupted: what was done to leave the sampler safe

  bool IsDone() const { return m_eOutcome == EHostOutcome::Done; }
  double Seconds() const { return m_elapsed.count(); }
};
