// CDummyCommsDialog: the communications dialog of a device that has no settings to offer. Whoever
// creates it deletes it; it runs on the thread that calls DoModal. It never waits for a user: this
// platform has no window system, and there is nothing to show or change.
#pragma once

#include "inletframework/CBaseCommsDialog.h"
#include "inletframework/TrevoraExport.h"

class TREVORA_API CDummyCommsDialog : public CBaseCommsDialog {
 public:
  CDummyCommsDialog() = default;
  ~CDummyCommsDialog() override;

  // Returns IDCANCEL at once (the settings stay as they are), without making a window or taking
  // any message of the calling thread's queue.
  INT_PTR DoModal() override;
};
