// The injection: method load, vial range, tray announcement, rinse, positioning or standard
// position, probe down, dwell, and the start pulse.

#include <climits>
#include <cstdlib>

#include "autosampler/CTrevoraAutoSampler.h"
#include "autosampler/MethodLoad.h"
#include "autosampler/RackGeometry.h"
#include "autosampler/RackLayout.h"
#include "autosampler/SamplerCommand.h"
#include "platform/hostsupport/HostSupport.h"

namespace {
constexpr int kHighestStandard = 10;
constexpr int kRackCount = 4;

// The vial text read as atoi reads it (white space, a sign, digits; 0 without digits), with a
// number beyond int's range held at its end instead of being undefined.
int VialFromText(const CString& strVial) {
  const long nValue = std::strtol(strVial.GetString(), nullptr, 10);
  if (nValue > INT_MAX) {
    return INT_MAX;
  }
  if (nValue < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(nValue);
}
}  // namespace

int CTrevoraAutoSampler::StartMethod(const CString& strMethod, int nVial, float) {
  CTalvaneTX500Method method;
  if (!ReadMethodByName(strMethod, method)) {
    return 0;
  }
  if (CurrentLink() == nullptr) {
    return 0;  // no link at all: nothing can be sent
  }
  // Four capacities of 21 to 90: the total and the clamp below it stay far inside int.
  int nTotal = 0;
  for (int nRack = 1; nRack <= kRackCount; ++nRack) {
    nTotal += RackCapacity(method, nRack);
  }
  s_nTotalVials = nTotal;
  SetVialRange(0, s_nTotalVials);

  if (nVial > nTotal) {
    nVial = nTotal - 1;
  }

  // Each command reads the link afresh: the registry may replace it between two commands. A
  // command the sampler does not acknowledge ends the injection there: positioning, the probe or
  // the start pulse after a refused step would act at the wrong place or start an acquisition
  // of nothing. A fault of the link on the way leaves the tray to be given again by the next
  // injection (SendSamplerCommand).
  auto Send = [this](const char* pszCommand, int nNumber = 0) {
    CTalvaneTX500SerialComms* pLink = CurrentLink();
    return pLink != nullptr && SendSamplerCommand(pszCommand, nNumber, pLink) == 1;
  };

  if (nVial == 0) {
    if (!Send(method.m_bRinse ? "RINSE" : "HOME")) {
      return 0;
    }
  } else if (method.m_bStandards) {
    if (method.m_bRinse) {
      if (!Send("RINSE")) {
        return 0;
      }
      Timer(method.m_nRinseTime);
      if (!Send("UP")) {
        return 0;
      }
    }
    if (!Send("HOME") || !Send("STD=", nVial > kHighestStandard ? kHighestStandard : nVial) ||
        !Send("DOWN=", method.m_nDownValue)) {
      return 0;
    }
    Timer(method.m_nDownTime);
  } else {
    const int nRack = FindRackForVial(method, nVial);
    if (nRack != s_nCurrentRack || s_bRacksChanged) {
      // The mark comes off only once the sampler has acknowledged the tray: a refusal, a fault
      // or the host's abort before that leaves the tray to the next injection.
      if (!Send("HOME") || !Send("TRAY=", RackCapacity(method, nRack))) {
        s_bRacksChanged = 1;  // the sampler was not given the tray: the next injection gives it
        return 0;
      }
      s_bRacksChanged = 0;
      s_nCurrentRack = nRack;
    }
    const int nPosition = VialToRackPosition(method, nVial, nRack);
    if (method.m_bRinse) {
      if (!Send("RINSE")) {
        return 0;
      }
      Timer(method.m_nRinseTime);
      if (!Send("PUMP OFF") || !Send("TRAY=", RackCapacity(method, nRack))) {
        return 0;
      }
    }
    if (!Send("POS=", CRackLayout::PosArgument(nPosition)) || !Send("DOWN=", method.m_nDownValue)) {
      return 0;
    }
    Timer(method.m_nDownTime);
  }

  return StartMethod();
}

int CTrevoraAutoSampler::StartMethod(const CString& strMethod, const CString& strVial, float fValue) {
  return StartMethod(strMethod, VialFromText(strVial), fValue);
}

int CTrevoraAutoSampler::StartMethod(const CString& strMethod) {
  if (!LoadMethod(strMethod)) {
    return 0;
  }
  return StartMethod(strMethod, s_nDefaultVial, 0.0F);
}
