/*
 * Turns a sampler call into an outcome value, lines on the display and a JSON event. Each public
 * method passes its StartMethod or StopMethod call as a lambda to Run, which times it and maps its
 * return value or a thrown exception to a CInjectionOutcome; the method then reports that outcome
 * and returns it. Run itself prints a fault, so its callers add only the event for one. The
 * session and the display are held by reference and must outlive the runner.
 */
#include "cli/InjectionRunner.h"

#include <chrono>

#include "autosampler/CTrevoraAutoSampler.h"
#include "cli/ExchangeDisplay.h"
#include "cli/MethodLookup.h"
#include "cli/RackLayout.h"
#include "cli/SamplerSession.h"
#include "cli/TextFormat.h"
#include "cli/VialChecks.h"
#include "platform/hostsupport/CCommunicationsException.h"

namespace {

constexpr UINT kMaxExceptionText = 1024;

std::string ExceptionText(const CException& exception) {
  // Zero-filled, so the text is empty until GetErrorMessage writes to it; when that call reports
  // failure the buffer is not used and the fixed phrase below is returned.
  char szText[kMaxExceptionText] = {};
  if (exception.GetErrorMessage(szText, kMaxExceptionText)) {
    return szText;
  }
  return "a fault without a description";
}

}  // namespace

const char* InjectionResultText(EInjectionResult eResult) {
  // There is no default label, so a compiler's switch warning can point out an enumerator added
  // later; a value that matches no case falls through to "not run".
  switch (eResult) {
    case EInjectionResult::Injected:
      return "injected";
    case EInjectionResult::NotLoaded:
      return "method did not load";
    case EInjectionResult::Fault:
      return "communications fault";
    case EInjectionResult::NotRun:
      break;
  }
  return "not run";
}

CInjectionRunner::CInjectionRunner(CSamplerSession& session, CExchangeDisplay& display)
    : m_session(session), m_display(display) {}

template <typename Call>
CInjectionOutcome CInjectionRunner::Run(Call call, const std::string& strWhat) {
  // The template can be defined in this source file because it is private and its callers are
  // here. The callable runs before Run returns, which is why callers may capture their locals by
  // reference.
  CInjectionOutcome outcome;
  const auto tStart = std::chrono::steady_clock::now();
  const auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count(); };
  // The link has shown the user its message already; what is left is to say where it happened.
  try {
    // Only a return value of 1 counts as success; any other value becomes NotLoaded. The reason is
    // left empty here, since only the caller knows which method file to ask about.
    outcome.m_eResult = call() == 1 ? EInjectionResult::Injected : EInjectionResult::NotLoaded;
  } catch (CCommunicationsException* pException) {
    // Handlers are tried from top to bottom, so the general CException has to stay last: placed
    // first, it would also take the pointers of classes derived from it.
    outcome.m_eResult = EInjectionResult::Fault;
    outcome.m_strDetail = pException->GetText().Str();
    // The exception arrives as a pointer, so the handler has to release it, and only after its
    // text has been copied into the outcome.
    pException->Delete();
  } catch (CUserException* pException) {
    outcome.m_eResult = EInjectionResult::Fault;
    outcome.m_strDetail = ExceptionText(*pException);
    pException->Delete();
  } catch (CException* pException) {
    outcome.m_eResult = EInjectionResult::Fault;
    outcome.m_strDetail = ExceptionText(*pException);
    pException->Delete();
  }
  // Taken after the try block, so a call that ended in a fault gets its duration too.
  outcome.m_dSeconds = seconds();
  if (outcome.m_eResult == EInjectionResult::Fault) {
    m_display.Error("communications fault during " + strWhat + ": " + outcome.m_strDetail);
  }
  return outcome;
}

CInjectionOutcome CInjectionRunner::Inject(const std::string& strMethod, const std::string& strVial, int nSample) {
  CLoadedMethod method;
  CMethodFileError error;
  // The record read here serves the display and the error text; the module is given only the
  // method's name and the vial's text.
  const bool bLoaded = TryLoadMethod(strMethod, method, error);
  int nVial = 0;
  ParseInteger(strVial, nVial);
  const std::string strWhat = "vial " + strVial + " (" + strMethod + ")";
  if (bLoaded) {
    const CRackLayout layout(method.m_record);
    // Mirrors which vial is visited: a number above the total becomes the total less one, and 0
    // means no vial. With a total of 84, vial 90 gives 83 and vial 84 stays 84, so both visit;
    // vial 0 does not.
    const bool bVisitsVial = (nVial > layout.GetTotal() ? layout.GetTotal() - 1 : nVial) != 0;
    m_display.SetMethodWaits(method.m_record.m_nRinseTime, method.m_record.m_nDownTime, bVisitsVial);
    m_display.Note("vial " + strVial + " · " + strMethod + " · " + DescribeVial(nVial, method));
  }

  CInjectionOutcome outcome;
  if (!bLoaded) {
    // The module would read the same file and refuse it without a word: say why instead.
    outcome.m_eResult = EInjectionResult::NotLoaded;
    outcome.m_strDetail = error.Format().Str();
  } else {
    outcome =
        Run([&] { return m_session.Sampler().StartMethod(CString(strMethod.c_str()), CString(strVial.c_str()), 0.0f); },
            strWhat);
    // The file loaded a moment ago but the module refused it, so it is read again to learn why,
    // for example after it changed in between. If it loads this time, the detail stays empty.
    if (outcome.m_eResult == EInjectionResult::NotLoaded && TryLoadMethod(strMethod, method, error) == false) {
      outcome.m_strDetail = error.Format().Str();
    }
  }
  m_display.ClearMethodWaits();

  CJsonObject event = m_display.MakeEvent(outcome.m_eResult == EInjectionResult::Fault ? "fault" : "injection");
  event.Add("sample", nSample).Add("vial", strVial).Add("method", strMethod);
  switch (outcome.m_eResult) {
    case EInjectionResult::Injected:
      event.Add("result", 1).AddNumber("seconds", outcome.m_dSeconds, 3);
      m_display.Result("vial " + strVial + ": injected (" + strMethod + ", " + FormatSeconds(outcome.m_dSeconds) + ")");
      break;
    case EInjectionResult::NotLoaded:
      event.Add("result", 0).Add("reason", outcome.m_strDetail);
      m_display.Error("vial " + strVial + " not injected: method " + strMethod +
                      " did not load: " + outcome.m_strDetail);
      break;
    case EInjectionResult::Fault:
      event.Add("kind", "communications").Add("text", outcome.m_strDetail).AddNumber("seconds", outcome.m_dSeconds, 3);
      break;
    // Neither branch above leaves NotRun behind; the case only completes the switch.
    case EInjectionResult::NotRun:
      break;
  }
  m_display.Emit(event);
  return outcome;
}

CInjectionOutcome CInjectionRunner::InjectDefaultVial(const std::string& strMethod) {
  // Unlike Inject, a method that does not load throws here, before the display is touched or an
  // event is emitted, because the vial number itself comes from the file.
  const CLoadedMethod method = LoadMethodOrThrow(strMethod);
  const int nVial = method.m_record.m_nDefaultVial;
  const CRackLayout layout(method.m_record);
  m_display.SetMethodWaits(method.m_record.m_nRinseTime, method.m_record.m_nDownTime,
                           (nVial > layout.GetTotal() ? layout.GetTotal() - 1 : nVial) != 0);
  m_display.Note("default vial " + std::to_string(nVial) + " · " + strMethod + " · " + DescribeVial(nVial, method));
  CInjectionOutcome outcome = Run([&] { return m_session.Sampler().StartMethod(CString(strMethod.c_str())); },
                                  "the default vial " + std::to_string(nVial) + " (" + strMethod + ")");
  m_display.ClearMethodWaits();
  CJsonObject event = m_display.MakeEvent(outcome.m_eResult == EInjectionResult::Fault ? "fault" : "injection");
  event.Add("sample", 1).Add("vial", std::to_string(nVial)).Add("method", strMethod);
  if (outcome.m_eResult == EInjectionResult::Injected) {
    event.Add("result", 1).AddNumber("seconds", outcome.m_dSeconds, 3);
    m_display.Result("vial " + std::to_string(nVial) + " (the default vial): injected (" + strMethod + ", " +
                     FormatSeconds(outcome.m_dSeconds) + ")");
  } else if (outcome.m_eResult == EInjectionResult::NotLoaded) {
    // A fresh record is used since the first one is const and only the error text is wanted from
    // this second reading.
    CLoadedMethod again;
    CMethodFileError error;
    if (!TryLoadMethod(strMethod, again, error)) {
      outcome.m_strDetail = error.Format().Str();
    }
    event.Add("result", 0).Add("reason", outcome.m_strDetail);
    m_display.Error("not injected: method " + strMethod + " did not load: " + outcome.m_strDetail);
  } else {
    event.Add("kind", "communications").Add("text", outcome.m_strDetail);
  }
  m_display.Emit(event);
  return outcome;
}

CInjectionOutcome CInjectionRunner::SendHome() {
  return ShowSingleCommand(Run([&] { return m_session.Sampler().StopMethod(); }, "HOME"), "probe sent home (HOME)",
                           "stop");
}

CInjectionOutcome CInjectionRunner::Pulse() {
  // The pulse uses no method, so no rinse or down time from one may apply to it.
  m_display.ClearMethodWaits();
  return ShowSingleCommand(Run([&] { return m_session.Sampler().StartMethod(); }, "the start pulse"),
                           "start pulse given (SET AUX=1, 1 s, RES AUX=1)", "pulse");
}

CInjectionOutcome CInjectionRunner::ShowSingleCommand(const CInjectionOutcome& outcome, const char* pszDone,
                                                      const char* pszEvent) {
  // A fault prints nothing here because Run has already shown it; the event below still records
  // it, under the name "fault" in place of the command's own.
  if (outcome.m_eResult == EInjectionResult::Injected) {
    m_display.Result(pszDone);
  }
  CJsonObject event = m_display.MakeEvent(outcome.m_eResult == EInjectionResult::Fault ? "fault" : pszEvent);
  if (outcome.m_eResult == EInjectionResult::Fault) {
    event.Add("kind", "communications").Add("text", outcome.m_strDetail);
  } else {
    event.Add("result", 1);
  }
  m_display.Emit(event);
  return outcome;
}
