// CDialog: the base of modal dialogs. This platform has no dialog templates or screen: DoModal
// creates the dialog's (hidden) window, calls OnInitDialog, and pumps the calling thread's
// messages until EndDialog is called. One thread, the one that runs DoModal.
#pragma once

#include "platform/mfc/CWnd.h"

class TREVORA_EXPORT CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  CDialog();
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  explicit CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  // IDOK, IDCANCEL or what EndDialog was given; -1 when the window could not be created.
  virtual INT_PTR DoModal();
  void EndDialog(int nResult);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

  static constexpr LPCTSTR kDialogClassName = "#32770";

  UINT m_nIDHelp;
  LPCTSTR m_lpszTemplateName;
  CWnd* m_pParentWnd;

  DECLARE_MESSAGE_MAP()

 private:
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);

  BOOL m_bInModal;
  BOOL m_bEnded;
  int m_nModalResult;
};
