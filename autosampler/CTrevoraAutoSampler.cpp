#include "autosampler/CTrevoraAutoSampler.h"

#include "autosampler/RackState.h"
#include "platform/hostsupport/HostSupport.h"
#include "platform/mfc/ModuleState.h"
#include "seriallink/CTalvaneTX500SerialComms.h"
#include "seriallink/CommsState.h"
#include "seriallink/LinkRegistry.h"

BEGIN_MESSAGE_MAP(CTrevoraAutoSampler, CAutoSampler)
END_MESSAGE_MAP()

namespace {
constexpr int kWindowLeft = 100;
constexpr int kWindowTop = 100;
constexpr int kWindowWidth = 100;
constexpr int kWindowHeight = 30;
}  // namespace

CTrevoraAutoSampler::CTrevoraAutoSampler() : m_pSerialComms(nullptr), m_hCommsWindow(nullptr) {
  // The size and styles given here are replaced by PreCreateWindow.
  CreateEx(0, kWindowClassName, kWindowClassName, 0, kWindowLeft, kWindowTop, 0, 0, nullptr, nullptr, nullptr);
  m_hCommsWindow = GetSafeHwnd();
  m_pSerialComms = GetSerialComms(m_hCommsWindow);
}

// A window that is gone has no handle to ask for, yet its registration still holds the link
// and, with it, the port; the handle kept from the registration releases it.
CTrevoraAutoSampler::~CTrevoraAutoSampler() { ReleaseSerialComms(m_hCommsWindow); }

BOOL CTrevoraAutoSampler::PreCreateWindow(CREATESTRUCT& cs) {
  AfxRegisterWndClass(kWindowClassName, kWindowClassStyle, nullptr, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)),
                      nullptr);
  cs.cx = kWindowWidth;
  cs.cy = kWindowHeight;
  cs.lpszName = kWindowClassName;
  cs.lpszClass = kWindowClassName;
  cs.style = static_cast<LONG>(kWindowStyle);
  cs.dwExStyle = kWindowExStyle;
  cs.hInstance = AfxGetModuleState()->m_hCurrentInstanceHandle;
  return CAutoSampler::PreCreateWindow(cs);
}

CTalvaneTX500SerialComms* CTrevoraAutoSampler::CurrentLink() {
  // The registry may have deleted the link this object borrowed (DeleteCommsObjects,
  // NotifySerialCommsError); a pointer it no longer holds is never used.
  if (!IsValidCommsObject(m_pSerialComms)) {
    m_pSerialComms = ReregisterCommsObject();
  }
  return m_pSerialComms;
}

int CTrevoraAutoSampler::InitialiseComms() {
  if (s_bCommsChanged) {
    m_pSerialComms = ReregisterCommsObject();
  }
  if (!CAutoSampler::InitialiseComms()) {
    return 0;
  }
  CTalvaneTX500SerialComms* pLink = CurrentLink();
  if (pLink == nullptr) {
    return 0;
  }
  const bool bWasOpen = pLink->GetCommsStatus() != 0;
  if (!pLink->StartSamplerComms()) {
    return 0;
  }
  if (!bWasOpen) {
    // A port opened anew may reach another sampler, or this one switched off and on or moved by
    // another program meanwhile: the first injection from the racks gives it its tray again.
    s_bRacksChanged = 1;
  }
  return 1;
}

int CTrevoraAutoSampler::Initialise() { return CAutoSampler::Initialise(); }

int CTrevoraAutoSampler::CloseDownComms() {
  CTalvaneTX500SerialComms* pLink = CurrentLink();
  return pLink != nullptr && pLink->StopSamplerComms() != 0 ? 1 : 0;
}

int CTrevoraAutoSampler::ReadStatus(CInletSystemStatus&) { return 1; }

int CTrevoraAutoSampler::Injecting() { return 0; }

int CTrevoraAutoSampler::MethodRunning() { return 0; }

int CTrevoraAutoSampler::PostRunning() { return 0; }

int CTrevoraAutoSampler::NotReady(CString&) { return 0; }

int CTrevoraAutoSampler::Error(CString&) { return 0; }

void CTrevoraAutoSampler::DoEvents() {
  MSG msg{};
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}
