// One call of the module for the trevora program, as a host makes it: an injection of a vial
// (StartMethod with the method and the vial's text), of the method's default vial, the probe sent
// home or the start pulse, shown on the display and with a communications fault caught, reported
// and deleted here, the one place that finally catches it. Main thread only.
#pragma once

#include <string>

class CExchangeDisplay;
class CSamplerSession;

enum class EInjectionResult {
  Injected,   // the call returned 1
  NotLoaded,  // the call returned 0: the method did not load
  Fault,      // a communications fault ended the call
  NotRun,     // not reached (a run stopped before it)
};

// "injected", "method did not load", "communications fault", "not run".
const char* InjectionResultText(EInjectionResult eResult);

struct CInjectionOutcome {
  EInjectionResult m_eResult = EInjectionResult::NotRun;
  double m_dSeconds = 0.0;
  std::string m_strDetail;  // the fault's text, or why the method did not load
};

class CInjectionRunner {
 public:
  CInjectionRunner(CSamplerSession& session, CExchangeDisplay& display);

  // StartMethod(method, vial text, 0.0); nSample (from 1) names it in the events.
  CInjectionOutcome Inject(const std::string& strMethod, const std::string& strVial, int nSample);
  // StartMethod(method): the method's default vial.
  CInjectionOutcome InjectDefaultVial(const std::string& strMethod);
  // StopMethod(): the probe goes home.
  CInjectionOutcome SendHome();
  // StartMethod(): the start pulse on the auxiliary output.
  CInjectionOutcome Pulse();

 private:
  template <typename Call>
  CInjectionOutcome Run(Call call, const std::string& strWhat);
  // Says how a single command (stop, pulse) ended, on the screen and as an event.
  CInjectionOutcome ShowSingleCommand(const CInjectionOutcome& outcome, const char* pszDone, const char* pszEvent);

  CSamplerSession& m_session;
  CExchangeDisplay& m_display;
};
