#include "inletframework/CPump.h"

BEGIN_MESSAGE_MAP(CPump, CWnd)
END_MESSAGE_MAP()

CPump::CPump() : m_hUserInterfaceWindow(nullptr), m_bPumpStopOnExit(0) {}

CPump::~CPump() = default;

int CPump::InitialiseComms() { return 1; }

int CPump::Initialise() { return 1; }

int CPump::GenericOp(unsigned int, long) { return 1; }

// Hosts rely on a pump accepting a method with a second name whatever its one-name form says.
int CPump::LoadMethod(const CString&, CString) { return 1; }

int CPump::LoadMethod(const CString&) { return 1; }

int CPump::SendRemoteStart() { return 0; }

int CPump::CloseDownComms() { return 1; }

// Hosts rely on this writing nothing, whatever the two-argument form of a derived pump does.
int CPump::WriteExpRecord(CGenericExpRecord*, const CString&, CString, eRunType) { return 0; }

int CPump::WriteExpRecord(CGenericExpRecord*, const CString&) { return 0; }

void CPump::InitialiseRawDataManager(CInletRawDataManager*) {}

int& CPump::PumpStopOnExit() { return m_bPumpStopOnExit; }

void CPump::SetUserInterfaceWindow(HWND hWnd) { m_hUserInterfaceWindow = hWnd; }
