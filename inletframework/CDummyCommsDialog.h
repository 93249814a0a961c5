// CDummyCommsDialog: the communications dialog of a device that has no settings to offer. Whoever
// creates it deletes it; it runs on the thread that calls DoModal.
#pragma once

#include "inletframework/CBaseCommsDialog.h"
#include "inletframework/TrevoraExport.h"

class TREVORA_API CDummyCommsDialog : public CBaseCommsDialog {
 public:
  CDummyCommsDialog() = default;
  ~CDummyCommsDialog() override;
};
