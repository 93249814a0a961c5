#include "sila/SamplerErrors.h"

#include "host/HostInterruption.h"
#include "sila/FeatureIds.h"
#include "sila/SilaErrors.h"

grpc::Status SamplerErrorStatus(const char* pszError, const std::string& sMessage) {
  return DefinedErrorStatus(DefinedErrorFqi(kAutosamplerFqi, pszError), sMessage);
}

std::string DescribeSafeStop(const CSafeStop& safeStop) {
  if (!safeStop.m_bRan) {
    return "no safe stop was needed";
  }
  std::string sText = std::string("RES AUX=1 ") + (safeStop.m_bOutputReset ? "acknowledged" : "not acknowledged or not needed") +
                      ", PUMP OFF " + (safeStop.m_bPumpOff ? "acknowledged" : "not acknowledged or not needed") + ", HOME " +
                      (safeStop.m_bHome ? "acknowledged" : "not acknowledged");
  if (!safeStop.m_strProblem.empty()) {
    sText += "; " + safeStop.m_strProblem;
  }
  return sText;
}

grpc::Status OutcomeStatus(const CHostOutcome& outcome, const std::string& sWhat) {
  switch (outcome.m_eOutcome) {
    case EHostOutcome::Done:
      return grpc::Status::OK;
    case EHostOutcome::Refused: {
      std::string sAfter;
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
      return SamplerErrorStatus(kErrorMethodUnusable, "The method did not load: " + outcome.m_strDetail);
    case EHostOutcome::NotRun:
      break;
  }
  return SamplerErrorStatus(kErrorStopped, sWhat + " did not run.");
}

grpc::Status HostErrorStatus(const CHostError& error) {
  std::string sText = error.what();
  if (!error.GetHint().empty()) {
    sText += " (" + error.GetHint() + ")";
  }
  switch (error.GetKind()) {
    case EHostError::Method:
      return SamplerErrorStatus(kErrorMethodUnusable, sText);
    case EHostError::Usage:
      return SamplerErrorStatus(kErrorVialNotInRack, sText);
    case EHostError::Refused:
      return SamplerErrorStatus(kErrorCommandRefused, sText);
    case EHostError::Communications:
    case EHostError::Port:
      return SamplerErrorStatus(kErrorSamplerSilent, sText);
    case EHostError::Output:
      break;
  }
  return UndefinedErrorStatus(sText);
}
