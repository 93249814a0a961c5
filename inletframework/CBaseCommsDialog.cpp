/*
 * Constructs and destroys the dialog base, with its reserved field at 0.
 */
#include "inletframework/CBaseCommsDialog.h"

CBaseCommsDialog::CBaseCommsDialog() : m_nReserved(0) {}

CBaseCommsDialog::~CBaseCommsDialog() = default;
