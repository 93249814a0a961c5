/*
 * Constant answers to the detector calls a UV detector may leave alone; the window handle is the
 * one thing stored.
 */
#include "inletframework/CUVDetector.h"

BEGIN_MESSAGE_MAP(CUVDetector, CDetector)
END_MESSAGE_MAP()

CUVDetector::CUVDetector() : m_hUserInterfaceWindow(nullptr) {}

CUVDetector::~CUVDetector() = default;

int CUVDetector::InitialiseComms() { return 1; }

int CUVDetector::Initialise() { return 1; }

int CUVDetector::GenericOp(unsigned int, long) { return 1; }

int CUVDetector::Balance() { return 0; }

int CUVDetector::CloseDownComms() { return 1; }

int CUVDetector::WriteExpRecord(CGenericExpRecord*, const CString&) { return 0; }

// Null is accepted and restores the state the constructor left.
void CUVDetector::SetUserInterfaceWindow(HWND hWnd) { m_hUserInterfaceWindow = hWnd; }
