// CDialog: a modal dialog created from a dialog template resource.
#pragma once

#include "Wnd.h"

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

  // Creates the dialog from its template, runs a modal message loop until
  // EndDialog or a quit request (which is posted again for the loops
  // outside, and gives -1), then destroys the window through the virtual
  // DestroyWindow. Returns the EndDialog result, -1 when the window could
  // not be created or the loop was ended by a quit request.
  virtual INT_PTR DoModal();
  void EndDialog(int nResult);

  // Applies the template's dialog-initialisation data (the items of its
  // combo and list boxes) and loads the controls from the members.
  virtual BOOL OnInitDialog();

 protected:
  virtual void OnOK();      // IDOK: save and validate, then end with IDOK
  virtual void OnCancel();  // IDCANCEL: end with IDCANCEL

  UINT m_nIDHelp;
  CWnd* m_pParentWnd;

  DECLARE_MESSAGE_MAP()

 private:
  static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  BOOL ExecuteDlgInit(UINT nIDTemplate);

  bool m_bEnded = false;
  int m_nModalResult = -1;
};
