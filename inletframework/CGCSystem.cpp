/*
 * Gives gas chromatograph drivers their defaults: set-up, generic operations and close-down do
 * nothing and return 1, the experiment record returns 0, and the window handle is stored.
 */
#include "inletframework/CGCSystem.h"

BEGIN_MESSAGE_MAP(CGCSystem, CWnd)
END_MESSAGE_MAP()

CGCSystem::CGCSystem() : m_hUserInterfaceWindow(nullptr) {}

CGCSystem::~CGCSystem() = default;

int CGCSystem::InitialiseComms() { return 1; }

int CGCSystem::Initialise() { return 1; }

int CGCSystem::GenericOp(unsigned int, long) { return 1; }

int CGCSystem::CloseDownComms() { return 1; }

int CGCSystem::WriteExpRecord(CGenericExpRecord*, const CString&) { return 0; }

void CGCSystem::SetUserInterfaceWindow(HWND hWnd) { m_hUserInterfaceWindow = hWnd; }
