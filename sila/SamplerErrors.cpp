/*
 * Turns the result of a host call, returned as an outcome or thrown as an error, into a gRPC
 * status. Nearly every failure becomes one of the autosampler feature's defined errors; an output
 * error becomes an undefined one. When a method fails to load and its name is known, both
 * converters log the host's own text to standard error and give the client the text that
 * MethodErrorText builds.
 */
#include "sila/SamplerErrors.h"

#include <cerrno>
#include <cstdio>

#include "host/HostInterruption.h"
#include "host/HostMethods.h"
#include "sila/FeatureIds.h"
#include "sila/SilaErrors.h"

grpc::Status SamplerErrorStatus(const char* pszError, const std::string& sMessage) {
  return DefinedErrorStatus(DefinedErrorFqi(kAutosamplerFqi, pszError), sMessage);
}

std::string MethodErrorText(const std::string& sMethod) {
  CLoadedMethod method;
  CMethodFileError error;
  // The method is loaded a second time just to obtain the error. The file may have changed since
  // the failed call, so success here is possible and gets its own answer.
  if (TryLoadMethod(sMethod, method, error)) {
    return "The method \"" + sMethod + "\" did not load; it reads now, so try again.";
  }
  if (error.m_nOsError == ENOENT) {
    std::string sText = "No such method: \"" + sMethod + "\"; the server's methods folder holds ";
    const std::vector<std::string> names = ListMethodNames();
    if (names.empty()) {
      return sText + "no methods yet.";
    }
    sText += names.size() == 1 ? "one: " : "these: ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      sText += (i == 0 ? "" : ", ") + names[i];
    }
    return sText + ".";
  }
  // The place in the file named by the method's file name alone.
  error.m_strFile = CString((sMethod + kMethodExtension).c_str());
  return "The method \"" + sMethod + "\" did not load: " + error.Format().Str() + " (`trevora method check " + sMethod +
         "` on the server says what is wrong).";
}

namespace {

// What the client is not told goes to the server's standard error.
void LogMethodError(const std::string& sFull) { std::fprintf(stderr, "trevora-sila: %s\n", sFull.c_str()); }

}  // namespace

std::string DescribeSafeStop(const CSafeStop& safeStop) {
  if (!safeStop.m_bRan) {
    return "no safe stop was needed";
  }
  // A false flag for the output reset or the pump covers two cases, not acknowledged and not
  // needed, and the text says both; HOME has just the one.
  std::string sText = std::string("RES AUX=1 ") + (safeStop.m_bOutputReset ? "acknowledged" : "not acknowledged or not needed") +
                      ", PUMP OFF " + (safeStop.m_bPumpOff ? "acknowledged" : "not acknowledged or not needed") + ", HOME " +
                      (safeStop.m_bHome ? "acknowledged" : "not acknowledged");
  if (!safeStop.m_strProblem.empty()) {
    sText += "; " + safeStop.m_strProblem;
  }
  return sText;
}

grpc::Status OutcomeStatus(const CHostOutcome& outcome, const std::string& sWhat, const std::string& sMethod) {
  switch (outcome.m_eOutcome) {
    case EHostOutcome::Done:
      return grpc::Status::OK;
    case EHostOutcome::Refused: {
      std::string sAfter;
      // Builds a quoted list: "A" and "B" in m_sentAfter give "A", "B" with the quotes kept. An
      // empty list selects the wording that nothing more was sent.
      for (const std::string& sCommand : outcome.m_sentAfter) {
        sAfter += (sAfter.empty() ? "\"" : ", \"") + sCommand + "\"";
      }
      sAfter = sAfter.empty() ? " stopped there and nothing after it was sent"
                              : " stopped there; after it only " + sAfter + " was sent";
      const std::string sLeft = outcome.m_uLeft != 0 ? std::string("; ") + DescribeHostHazards(outcome.m_uLeft) : "";
      return SamplerErrorStatus(kErrorCommandRefused, "The sampler refused \"" + outcome.m_strCommand + "\" (it answered \"" +
                                                          outcome.m_strAnswer + "\" three times); " + sWhat + sAfter +
                                                          sLeft + ".");
    }
    case EHostOutcome::NoAnswer:
      return SamplerErrorStatus(kErrorSamplerSilent, "The sampler did not answer (" + outcome.m_strDetail + "); " + sWhat +
                                                         " stopped there. Check the cable, the port and the sampler's power.");
    case EHostOutcome::Interrupted:
      return SamplerErrorStatus(kErrorStopped, sWhat + " was stopped before its end; the safe stop: " +
                                                   DescribeSafeStop(outcome.m_safeStop) + ".");
    case EHostOutcome::NotLoaded:
      // With no method name there is nothing to load again, so the host's detail goes to the
      // client as it is.
      if (!sMethod.empty()) {
        LogMethodError("the method did not load: " + outcome.m_strDetail);
        return SamplerErrorStatus(kErrorMethodUnusable, MethodErrorText(sMethod));
      }
      return SamplerErrorStatus(kErrorMethodUnusable, "The method did not load: " + outcome.m_strDetail);
    // Leaves the switch for the last return, which shares the Stopped identifier with an
    // interrupted call; the message tells the two apart.
    case EHostOutcome::NotRun:
      break;
  }
  return SamplerErrorStatus(kErrorStopped, sWhat + " did not run.");
}

grpc::Status HostErrorStatus(const CHostError& error, const std::string& sMethod) {
  std::string sText = error.what();
  if (!error.GetHint().empty()) {
    sText += " (" + error.GetHint() + ")";
  }
  switch (error.GetKind()) {
    // The hint is already part of sText, so the log line carries it, while a named method's client
    // gets the rebuilt text instead.
    case EHostError::Method:
      if (!sMethod.empty()) {
        LogMethodError(sText);
        return SamplerErrorStatus(kErrorMethodUnusable, MethodErrorText(sMethod));
      }
      return SamplerErrorStatus(kErrorMethodUnusable, sText);
    case EHostError::Usage:
      return SamplerErrorStatus(kErrorVialNotInRack, sText);
    case EHostError::Refused:
      return SamplerErrorStatus(kErrorCommandRefused, sText);
    // A port that fails and a line that fails look the same to the client: SamplerSilent, with the
    // details in the message.
    case EHostError::Communications:
    case EHostError::Port:
      return SamplerErrorStatus(kErrorSamplerSilent, sText);
    // No defined error fits a failure of output, so it falls through to the undefined error below.
    case EHostError::Output:
      break;
  }
  return UndefinedErrorStatus(sText);
}
