// The main dialog (template 102): its members, data exchange and range
// checks, colours, painting while minimised and the About command.
#pragma once

#include <atomic>

#include "Framework.h"
#include "MyButton.h"
#include "NoteTable.h"
#include "resource.h"

// The checked signal radio button.
enum SignalKind : int {
  kSignalSine = 0,
  kSignalPinkNoise = 1,
  kSignalWhiteNoise = 2,
  kSignalLinearSweep = 3,
  kSignalLogSweep = 4,
  kSignalToneBurst = 5,
};

// The job of the next worker thread.
enum WorkerCommand : int {
  kWorkerTimedStop = 0,
  kWorkerRestart = 1,
  kWorkerReset = 0x800A,  // the value of WM_ASIO_RESET
};

class CParvexDlg : public CDialog {
 public:
  enum { IDD = IDD_PARVEX_DIALOG };

  explicit CParvexDlg(CWnd* pParent = nullptr);
  ~CParvexDlg() override = default;

  // Releases the note table and the brushes, then destroys the window.
  BOOL DestroyWindow() override;

  // Members, in declaration order. The flags and numbers that worker
  // threads read while the user-interface thread writes them are atomic.
  HBRUSH m_hbrDialog;  // RGB(205, 224, 228): background and non-edit controls
  HBRUSH m_hbrEdit;    // RGB(227, 238, 240): edit boxes and list boxes
  int m_nSampleRate;
  HANDLE m_hWorkerThread;
  DWORD m_dwWorkerThreadId;
  std::atomic<int> m_nDevice;
  std::atomic<int> m_nWorkerCommand;  // WorkerCommand
  int m_nSignalKind;                  // SignalKind
  std::atomic<int> m_nChannelMode;    // 1 left, 2 right, 3 both
  std::atomic<bool> m_bStopped;
  CComboBox m_cbDevice;
  CComboBox m_cbOutput;
  CComboBox m_cbSampleRate;
  CListBox m_lbNotes;
  NoteTable* m_pNoteTable;
  CEdit m_edFrequency;
  CEdit m_edAttenuation;
  double m_dSweepStart;
  double m_dSweepEnd;
  double m_dSeconds;
  double m_dFrequency;
  DWORD m_nAttenuation;
  CString m_strSampleRate;
  HICON m_hIcon;
  CMyButton m_btnPlay;
  CMyButton m_btnExit;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  // Enter does nothing: the dialog never ends with IDOK.
  void OnOK() override;

  void OnSysCommand(UINT nID, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

  DECLARE_MESSAGE_MAP()
};
