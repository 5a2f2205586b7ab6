#include "ParvexDlg.h"

#include "AboutDlg.h"

namespace {
constexpr COLORREF kDialogColour = RGB(205, 224, 228);
constexpr COLORREF kEditColour = RGB(227, 238, 240);
}  // namespace

CParvexDlg::CParvexDlg(CWnd* pParent)
    : CDialog(IDD_PARVEX_DIALOG, pParent),
      m_hbrDialog(nullptr),
      m_hbrEdit(nullptr),
      m_nSampleRate(0),
      m_hWorkerThread(nullptr),
      m_dwWorkerThreadId(0),
      m_nDevice(0),
      m_nWorkerCommand(kWorkerTimedStop),
      m_nSignalKind(kSignalSine),
      m_nChannelMode(3),
      m_bStopped(true),
      m_pNoteTable(nullptr),
      m_dSweepStart(65.406391),
      m_dSweepEnd(4186.009045),
      m_dSeconds(0.5),
      m_dFrequency(440.0),
      m_nAttenuation(12),
      m_hIcon(::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

BEGIN_MESSAGE_MAP(CParvexDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_WM_CTLCOLOR()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

void CParvexDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_DEVICE, m_cbDevice);
  DDX_Control(pDX, IDC_OUTPUT, m_cbOutput);
  DDX_Control(pDX, IDC_SAMPLE_RATE, m_cbSampleRate);
  DDX_Control(pDX, IDC_FREQUENCY, m_edFrequency);
  DDX_Control(pDX, IDC_NOTES, m_lbNotes);
  DDX_Control(pDX, IDC_ATTENUATION, m_edAttenuation);
  DDX_Control(pDX, IDC_PLAY, m_btnPlay);
  DDX_Control(pDX, IDCANCEL, m_btnExit);
  DDX_Text(pDX, IDC_SWEEP_START, m_dSweepStart);
  DDV_MinMaxDouble(pDX, m_dSweepStart, 10, 22050);
  DDX_Text(pDX, IDC_SWEEP_END, m_dSweepEnd);
  DDV_MinMaxDouble(pDX, m_dSweepEnd, 10, 22050);
  DDX_Text(pDX, IDC_SECONDS, m_dSeconds);
  DDV_MinMaxDouble(pDX, m_dSeconds, 0.01, 120);
  // The dialog's own bound; Play and the engine check a tone more narrowly.
  DDX_Text(pDX, IDC_FREQUENCY, m_dFrequency);
  DDV_MinMaxDouble(pDX, m_dFrequency, 10, 192000);
  DDX_Text(pDX, IDC_ATTENUATION, m_nAttenuation);
  DDV_MinMaxDWord(pDX, m_nAttenuation, 0, 90);
  DDX_CBString(pDX, IDC_SAMPLE_RATE, m_strSampleRate);
}

BOOL CParvexDlg::OnInitDialog() {
  // The six sample-rate items of the template, then the controls are bound
  // and loaded from the members.
  CDialog::OnInitDialog();

  if (HMENU hSysMenu = GetSystemMenu(FALSE)) {
    CString about;
    about.LoadString(IDS_ABOUTBOX);
    if (!about.IsEmpty()) {
      ::AppendMenuA(hSysMenu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuA(hSysMenu, MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  m_pNoteTable = new NoteTable;
  m_hWorkerThread = nullptr;
  m_dwWorkerThreadId = 0;
  m_hbrDialog = ::CreateSolidBrush(kDialogColour);
  m_hbrEdit = ::CreateSolidBrush(kEditColour);

  // The engine's start-up (driver, buffers, device and rate selection)
  // comes here.

  m_pNoteTable->FillNoteList(m_lbNotes);
  m_lbNotes.SelectString(57, "A4 440.00000");

  CheckRadioButton(IDC_SINEWAVE, IDC_TONE_BURST, IDC_SINEWAVE);
  CheckRadioButton(IDC_LEFT, IDC_RIGHT, IDC_BOTH);
  m_nSignalKind = kSignalSine;
  m_nChannelMode = 3;
  m_bStopped = true;
  return TRUE;
}

BOOL CParvexDlg::DestroyWindow() {
  delete m_pNoteTable;
  m_pNoteTable = nullptr;
  if (m_hbrDialog) ::DeleteObject(m_hbrDialog);
  m_hbrDialog = nullptr;
  if (m_hbrEdit) ::DeleteObject(m_hbrEdit);
  m_hbrEdit = nullptr;
  return CDialog::DestroyWindow();
}

void CParvexDlg::OnOK() {}

void CParvexDlg::OnSysCommand(UINT nID, LPARAM) {
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
  } else {
    Default();
  }
}

void CParvexDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    RECT rect;
    GetClientRect(&rect);
    const int x = (rect.right - rect.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (rect.bottom - rect.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
  } else {
    CDialog::OnPaint();
  }
}

HCURSOR CParvexDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

HBRUSH CParvexDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  CDialog::OnCtlColor(pDC, pWnd, nCtlColor);  // its brush is not used
  pDC->SetTextColor(RGB(0, 0, 0));
  pDC->SetBkColor(kDialogColour);
  if (nCtlColor == CTLCOLOR_EDIT || nCtlColor == CTLCOLOR_LISTBOX) {
    pDC->SetTextColor(RGB(0, 0, 0));
    pDC->SetBkMode(TRANSPARENT);
    return m_hbrEdit;
  }
  return m_hbrDialog;
}
