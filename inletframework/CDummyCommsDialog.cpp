#include "inletframework/CDummyCommsDialog.h"

CDummyCommsDialog::~CDummyCommsDialog() = default;
