#include "ParvexApp.h"

#include "ParvexDlg.h"

BEGIN_MESSAGE_MAP(CParvexApp, CWinApp)
  ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

BOOL CParvexApp::InitInstance() {
  CParvexDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;  // the dialog object ends with this function
  return FALSE;
}
