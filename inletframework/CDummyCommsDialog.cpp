#include "inletframework/CDummyCommsDialog.h"

CDummyCommsDialog::~CDummyCommsDialog() = default;

// CDialog's modal loop would wait for an EndDialog that no user can give here.
INT_PTR CDummyCommsDialog::DoModal() { return IDCANCEL; }
