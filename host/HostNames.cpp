// The words of the host's kinds, outcomes, events and phases, as JSON, results files and people
// read them.

#include "host/HostError.h"
#include "host/HostEvents.h"
#include "host/HostOutcome.h"

// The switch has no default, so a compiler that warns about unhandled enumerators points out a
// kind added without its word. A value outside the enumeration reads "unknown".
const char* HostErrorName(EHostError eKind) {
  switch (eKind) {
    case EHostError::Method:
      return "method";
    case EHostError::Usage:
      return "usage";
    case EHostError::Communications:
      return "communications";
    case EHostError::Port:
      return "port";
    case EHostError::Refused:
      return "refused";
    case EHostError::Output:
      return "output";
  }
  return "unknown";
}

// CSampleResultsFile::Write puts this word in a results row, so a changed word changes the files.
// bInjection matters for Done alone.
const char* HostOutcomeName(EHostOutcome eOutcome, bool bInjection) {
  switch (eOutcome) {
    case EHostOutcome::Done:
      return bInjection ? "injected" : "done";
    case EHostOutcome::Refused:
      return "refused";
    case EHostOutcome::NoAnswer:
      return "no_answer";
    case EHostOutcome::Interrupted:
      return "interrupted";
    case EHostOutcome::NotLoaded:
      return "not_loaded";
    // NotRun shares the return below with any value outside the enumeration.
    case EHostOutcome::NotRun:
      break;
  }
  return "not_run";
}

// Same cases as HostOutcomeName, but worded for people: "no answer" here is "no_answer" there. A
// new outcome needs an entry in both.
const char* HostOutcomeText(EHostOutcome eOutcome, bool bInjection) {
  switch (eOutcome) {
    case EHostOutcome::Done:
      return bInjection ? "injected" : "done";
    case EHostOutcome::Refused:
      return "refused";
    case EHostOutcome::NoAnswer:
      return "no answer";
    case EHostOutcome::Interrupted:
      return "interrupted";
    case EHostOutcome::NotLoaded:
      return "method did not load";
    case EHostOutcome::NotRun:
      break;
  }
  return "not run";
}

// The words do not all follow the enumerators: TimedOut reads "timeout", without the "d".
const char* HostEventName(EHostEvent eKind) {
  switch (eKind) {
    case EHostEvent::Located:
      return "located";
    case EHostEvent::Notice:
      return "notice";
    case EHostEvent::Opened:
      return "opened";
    case EHostEvent::Closed:
      return "closed";
    case EHostEvent::Sent:
      return "sent";
    case EHostEvent::Received:
      return "received";
    case EHostEvent::TimedOut:
      return "timeout";
    case EHostEvent::Wait:
      return "wait";
    case EHostEvent::Refused:
      return "refused";
    case EHostEvent::Fault:
      return "fault";
    case EHostEvent::Message:
      return "message";
    case EHostEvent::VialRange:
      return "vial_range";
    case EHostEvent::SafeStop:
      return "safe_stop";
  }
  // Reached only by a value that is not an enumerator, since each case above returns.
  return "unknown";
}

// Unlike the kinds and events, a value outside the enumeration reads "none" here, so the word
// alone does not tell it from EHostPhase::None.
const char* HostPhaseName(EHostPhase ePhase) {
  switch (ePhase) {
    case EHostPhase::None:
      return "none";
    case EHostPhase::Home:
      return "home";
    case EHostPhase::Tray:
      return "tray";
    case EHostPhase::Rinse:
      return "rinse";
    case EHostPhase::Position:
      return "position";
    case EHostPhase::Standard:
      return "standard";
    case EHostPhase::Down:
      return "down";
    case EHostPhase::Pulse:
      return "pulse";
  }
  return "none";
}
