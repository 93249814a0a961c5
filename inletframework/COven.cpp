/*
 * Fixed answers a derived oven inherits: the communications calls report 1, the record writer 0,
 * and none uses its arguments.
 */
#include "inletframework/COven.h"

BEGIN_MESSAGE_MAP(COven, CWnd)
END_MESSAGE_MAP()

COven::COven() = default;

COven::~COven() = default;

int COven::InitialiseComms() { return 1; }

int COven::Initialise() { return 1; }

int COven::GenericOp(unsigned int, long) { return 1; }

int COven::CloseDownComms() { return 1; }

int COven::WriteExpRecord(CGenericExpRecord*, const CString&) { return 0; }
