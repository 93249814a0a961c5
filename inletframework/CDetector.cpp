/*
 * Gives detector drivers their default answers: acquisition steps and generic operations do
 * nothing and return a fixed value, while the window handle and detector number are merely stored.
 * LoadMethod with two texts, FinishMethod and the longer WriteExpRecord forward to another virtual
 * operation, so a driver's override of the target serves both calls.
 */
#include "inletframework/CDetector.h"

BEGIN_MESSAGE_MAP(CDetector, CWnd)
END_MESSAGE_MAP()

CDetector::CDetector() : m_nReserved(0), m_nDetectorNumber(0), m_hUserInterfaceWindow(nullptr) {}

CDetector::~CDetector() = default;

int CDetector::GenericOp(unsigned int, long) { return 1; }

int CDetector::LoadMethod(const CString& strMethod, CString) { return LoadMethod(strMethod); }

// EndRun has no default, so the result is whatever the concrete detector returns.
int CDetector::FinishMethod() { return EndRun(); }

int CDetector::Balance() { return 0; }

void CDetector::InitialiseRawDataManager(CInletRawDataManager*) {}

int CDetector::PreStartDataAcquisition() { return 1; }

int CDetector::InitialiseNewDataAcquisition(const CString&, const CString&) { return 0; }

int CDetector::ReadData() { return 1; }

int CDetector::EndDataAcquisition() { return 1; }

int CDetector::ResetDataAcquisition() { return 1; }

int CDetector::TerminateDataAcquisition() { return 1; }

int CDetector::ReadBufferReady() { return 0; }

int CDetector::WriteExpRecord(CGenericExpRecord* pRecord, const CString& strText, CString&, eRunType) {
  return WriteExpRecord(pRecord, strText);
}

int CDetector::WriteExpRecord(CGenericExpRecord*, const CString&) { return 0; }

void CDetector::SetUserInterfaceWindow(HWND hWnd) { m_hUserInterfaceWindow = hWnd; }

void CDetector::SetDetectorNumber(int nDetectorNumber) { m_nDetectorNumber = nDetectorNumber; }
