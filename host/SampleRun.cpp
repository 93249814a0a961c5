// A sample list run through the session, and its check before anything is sent.

#include <map>
#include <string>
#include <vector>

#include "host/HostMethods.h"
#include "host/SamplerHost.h"
#include "host/VialChecks.h"

// Checks a sample list in full before the sampler is sent anything, then reads it a second time
// and injects its samples one by one, tallying the outcomes. Both passes stream the file, so a
// long list is never held in memory; the count from the first pass tells the second whether the
// list was cut short meanwhile. The session must be open before a run, since the check itself
// touches only files.
CSampleRunTotals CSamplerHost::RunSampleList(const std::string& strFile, const CSampleRunHandlers& handlers,
                                             bool bKeepGoing) {
  const int nChecked = CheckSampleList(strFile);
  CSampleRunTotals totals;
  CSampleListReader reader;
  CSequenceError error;
  if (!reader.Open(strFile, error)) {
    throw CHostError(EHostError::Usage, error.Format());
  }
  bool bStopped = false;
  CSequenceSample sample;
  while (reader.Next(sample, error)) {
    CHostOutcome outcome;
    // Asked before the sample is counted or its handlers called, so the sample at which the run
    // stopped is reported as not begun. Once a failure has stopped the run nothing more is sent,
    // and the rest is merely counted.
    if (!bStopped && IsHostInterruptionRequested()) {
      totals.m_bInterrupted = true;
      totals.m_stop.m_eOutcome = EHostOutcome::Interrupted;
      totals.m_stop.m_nSignal = GetHostInterruptionSignal();
      if (totals.m_nSamples > 0) {
        // Something of this run reached the sampler; before the first sample nothing did.
        totals.m_stop.m_safeStop = MakeSafe(HomesAfterInterruption());
      }
      totals.m_stoppedAt = sample;
      break;
    }
    if (!bStopped) {
      if (handlers.m_onStart) {
        handlers.m_onStart(sample);
      }
      try {
        // Inject loads the method file again and checks the vial against it, so a file altered
        // since the check throws here. That costs this one sample; the run goes on to the next.
        outcome = Inject(sample.m_strMethod, sample.m_nVial);
      } catch (const CHostError& methodError) {
        outcome.m_eOutcome = EHostOutcome::NotLoaded;
        outcome.m_strDetail = methodError.what();
      }
    }
    ++totals.m_nSamples;
    switch (outcome.m_eOutcome) {
      case EHostOutcome::Done:
        ++totals.m_nInjected;
        break;
      case EHostOutcome::Refused:
        ++totals.m_nRefused;
        break;
      case EHostOutcome::NoAnswer:
        ++totals.m_nNoAnswer;
        break;
      case EHostOutcome::NotLoaded:
        ++totals.m_nNotLoaded;
        break;
      case EHostOutcome::NotRun:
        ++totals.m_nNotRun;
        break;
      case EHostOutcome::Interrupted:
        break;
    }
    if (handlers.m_onDone) {
      handlers.m_onDone(sample, outcome);
    }
    // Unlike an interruption seen at the top of the loop, this one came during the injection: the
    // sample is already counted and reported to m_onDone.
    if (outcome.m_eOutcome == EHostOutcome::Interrupted) {
      totals.m_bInterrupted = true;
      totals.m_stop = outcome;
      totals.m_stoppedAt = sample;
      break;
    }
    const bool bStops = outcome.m_eOutcome == EHostOutcome::Refused || outcome.m_eOutcome == EHostOutcome::NoAnswer;
    // Keeps the first failure only: with bKeepGoing, a refusal at sample 3 and no answer at sample
    // 7 leave sample 3 here.
    if (bStops && !bStopped && totals.m_stop.m_eOutcome == EHostOutcome::NotRun) {
      totals.m_stop = outcome;
      totals.m_stoppedAt = sample;
    }
    // The loop reads on rather than breaking, so each remaining sample still gets its m_onDone and
    // m_nSamples can reach nChecked below.
    if (bStops && !bKeepGoing) {
      bStopped = true;
    }
  }
  // The list is read again as it runs. One changed in place since its check (a line spoiled, the
  // file cut short) ends the run there, and that is said: it never ends as a run of every sample.
  if (!totals.m_bInterrupted && (!error.m_strReason.empty() || totals.m_nSamples < nChecked)) {
    const std::string strWhere =
        !error.m_strReason.empty()
            ? error.Format()
            : strFile + ": it ends after " + std::to_string(totals.m_nSamples) + " of the " + std::to_string(nChecked) +
                  " samples it held when it was checked";
    throw CHostError(EHostError::Usage,
                     strWhere + "; the sample list changed while it ran, so the run ended after sample " +
                         std::to_string(totals.m_nSamples),
                     "keep a sample list as it is while it runs; run the samples not run from a list of their own");
  }
  return totals;
}

int CheckSampleList(const std::string& strFile, std::vector<std::string>* pMethodFiles) {
  CSampleListReader reader;
  CSequenceError error;
  const char* const pszHint =
      "a sample list has one sample a line, vial,method (a heading line vial,method, # comments\n"
      "and blank lines are allowed); see examples/sequences/";
  if (!reader.Open(strFile, error)) {
    throw CHostError(EHostError::Usage, error.Format(), pszHint);
  }
  // Every method once; a list names a few.
  std::map<std::string, CLoadedMethod> methods;
  CSequenceSample sample;
  int nSamples = 0;
  // An interruption ends the check without an error, and the count returned then covers only the
  // samples read so far.
  while (!IsHostInterruptionRequested() && reader.Next(sample, error)) {
    const std::string strWhere = strFile + ":" + std::to_string(sample.m_nLine) + ": ";
    auto it = methods.find(sample.m_strMethod);
    if (it == methods.end()) {
      try {
        // Methods A, B, A load two files and add two paths, in order of first use.
        it = methods.emplace(sample.m_strMethod, LoadMethodOrThrow(sample.m_strMethod)).first;
        if (pMethodFiles != nullptr) {
          pMethodFiles->push_back(it->second.m_strPath);
        }
      } catch (const CHostError& methodError) {
        throw CHostError(methodError.GetKind(), strWhere + methodError.what(), methodError.GetHint());
      }
    }
    CheckVialForMethod(sample.m_nVial, it->second, strWhere);
    ++nSamples;
  }
  if (!error.m_strReason.empty()) {
    throw CHostError(EHostError::Usage, error.Format(), pszHint);
  }
  return nSamples;
}
