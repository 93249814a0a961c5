// CBaseCommsDialog: the common base of the inlet devices' communications-settings dialogs. Only a
// derived dialog creates one; whoever creates the dialog deletes it, and it runs on the thread
// that calls DoModal. It keeps CDialog's virtual operations and message map as they are.
#pragma once

#include "inletframework/TrevoraExport.h"
#include "platform/mfc/CDialog.h"

class TREVORA_API CBaseCommsDialog : public CDialog {
 public:
  ~CBaseCommsDialog() override;

 protected:
  CBaseCommsDialog();

  int m_nReserved;  // part of the hosts' layout; 0, and read by nothing here after construction
};
