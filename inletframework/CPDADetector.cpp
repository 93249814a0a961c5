/*
 * Gives the detector calls that are not pure constant answers, so a concrete array overrides those
 * where it has work to do.
 */
#include "inletframework/CPDADetector.h"

BEGIN_MESSAGE_MAP(CPDADetector, CDetector)
END_MESSAGE_MAP()

CPDADetector::CPDADetector() : m_hUserInterfaceWindow(nullptr) {}

CPDADetector::~CPDADetector() = default;

int CPDADetector::InitialiseComms() { return 1; }

int CPDADetector::Initialise() { return 1; }

int CPDADetector::GenericOp(unsigned int, long) { return 1; }

int CPDADetector::Balance() { return 0; }

int CPDADetector::CloseDownComms() { return 1; }

int CPDADetector::PreStartDataAcquisition() { return 1; }

int CPDADetector::ReadData() { return 1; }

// A caller that waits for nonzero here gets it only from a derived class's override.
int CPDADetector::ReadBufferReady() { return 0; }

int CPDADetector::WriteExpRecord(CGenericExpRecord*, const CString&) { return 0; }

void CPDADetector::SetUserInterfaceWindow(HWND hWnd) { m_hUserInterfaceWindow = hWnd; }
