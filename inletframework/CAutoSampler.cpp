/*
 * Gives autosampler drivers their default answers: most operations here do nothing and return a
 * fixed 1 or 0. The longer overloads of LoadMethod, StartMethod and WriteExpRecord drop or unpack
 * their extra arguments and call a shorter virtual one, so a driver that overrides the shorter
 * form is reached by both calls. The only state held here is the host's window handle and the run
 * message.
 */
#include "inletframework/CAutoSampler.h"

#include "platform/hostsupport/HostSupport.h"

namespace {
constexpr int kFirstVial = 1;
constexpr int kLastVial = 10000;
}  // namespace

BEGIN_MESSAGE_MAP(CAutoSampler, CWnd)
END_MESSAGE_MAP()

CAutoSampler::CAutoSampler() : m_hUserInterfaceWindow(nullptr) {
  // Until a method says how many vials its racks hold, every vial number may be asked for.
  SetVialRange(kFirstVial, kLastVial);
  m_strRunMessage = "";
}

CAutoSampler::~CAutoSampler() = default;

int CAutoSampler::InitialiseComms() { return 1; }

int CAutoSampler::Initialise() { return 1; }

int CAutoSampler::GenericOp(unsigned int, long) { return 1; }

int CAutoSampler::LoadMethod(const CString& strMethod, CString) { return LoadMethod(strMethod); }

int CAutoSampler::StartMethod(const CString&, const CString&, float) { return 0; }

// Lands in the three-argument overload, whose default above returns 0 until a driver overrides it.
int CAutoSampler::StartMethod(const CString& strMethod, const StartMethodParams& params) {
  return StartMethod(strMethod, params.m_strVial, params.m_fValue);
}

int CAutoSampler::SwitchWash(Switch) { return 0; }

int CAutoSampler::ResetInjector() { return 0; }

int CAutoSampler::CloseDownComms() { return 1; }

int CAutoSampler::WriteExpRecord(CGenericExpRecord* pRecord, const CString& strText, CString&, eRunType) {
  return WriteExpRecord(pRecord, strText);
}

int CAutoSampler::WriteExpRecord(CGenericExpRecord*, const CString&) { return 0; }

void CAutoSampler::WriteInjectionVolume(CGenericExpRecord* pRecord, float fVolume) {
  // The record is the host's; a host that has none for this run gets no block rather than a crash.
  if (pRecord == nullptr) {
    return;
  }
  // The leading newline keeps the block apart from text the record already holds.
  pRecord->AppendText("\n");
  pRecord->AppendText("Sample Run Injection Parameter\n\n");
  CString strLine;
  // Two decimals whatever the volume: 12.5 is written as 12.50.
  strLine.Format("Injection Volume (ul)   -   %.2f\n", static_cast<double>(fVolume));
  pRecord->AppendText(strLine);
}

int CAutoSampler::Inject() { return 1; }

void CAutoSampler::InitialiseRawDataManager(CInletRawDataManager*) {}

int CAutoSampler::WaitingToInject() { return 1; }

// The reference is to the member itself, so it must not outlive this object.
CString& CAutoSampler::RunMessage() { return m_strRunMessage; }

void CAutoSampler::SetUserInterfaceWindow(HWND hWnd) { m_hUserInterfaceWindow = hWnd; }
