#include "ParvexDlg.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "AboutDlg.h"
#include "AsioHost.h"
#include "DbgLog.h"
#include "RefusalText.h"

namespace {
constexpr COLORREF kDialogColour = RGB(205, 224, 228);
constexpr COLORREF kEditColour = RGB(227, 238, 240);

// The sample-rate list's items 0 to 5: their data and their texts.
constexpr int kRates[6] = {768000, 384000, 192000, 96000, 48000, 44100};
constexpr const char* kRateTexts[6] = {"768000", "384000", "192000", "96000", "48000", "44100"};

// Signals that play until stopped.
constexpr double kContinuousSeconds = -1.0;
// The waiting slice of StopPlaying and of the timed-stop worker.
constexpr int kSliceMs = 50;

// How long the dialog waits for a stopped signal to write its last buffer.
// It gives up once the driver has made no buffer switch for kStallBuffers
// buffer periods (at least kStallFloorMs: a driver that stopped switching),
// and after kLongestMs in any case. A stopped signal ends within a few
// buffers: a sweep or a noise in the next one, a tone once the rest of its
// attack (when the stop came during it) and its decay are written, each a
// ramp of 10 ms or one cycle when that is longer (100 ms at 10 Hz). The
// buffer period is the driver's word (its buffer size over its rate), so it
// never stretches the wait beyond kLongestMs of real time: a driver that
// reports a huge buffer or a tiny rate would freeze the dialog for as long
// as it pleased. After the limit a Play that finds the signal unfinished
// says so.
constexpr double kStallBuffers = 4;
constexpr double kStallFloorMs = 500;
constexpr double kLongestMs = 3000;

// Waits ms milliseconds on the user-interface thread while answering the
// messages that other threads send to it (a worker waiting in SendMessage,
// the lists a rebuild fills under the engine lock); posted ones, the user's
// input among them, stay queued.
void AnswerSentMessagesFor(DWORD ms) {
  const ULONGLONG end = ::GetTickCount64() + ms;
  for (ULONGLONG now = ::GetTickCount64(); now < end; now = ::GetTickCount64()) {
    if (::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_SENDMESSAGE) ==
        WAIT_OBJECT_0) {
      MSG msg;
      ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
}

// The position of engine pair `pair` in the output list; -1 when the list
// does not show it (or pair is -1, no pair).
int OutputListPosition(HWND outputList, int pair) {
  const int count = static_cast<int>(::SendMessageA(outputList, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count && pair >= 0; ++i) {
    if (OutputPairOfListItem(outputList, i) == pair) return i;
  }
  return -1;
}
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
      m_hIcon(::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_nPlayGeneration(0),
      m_nLiveWorkers(0),
      m_bShuttingDown(false),
      m_nResetRequests(0),
      m_bEndingSignal(false),
      m_hStopWorkers(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_hWorkerEnded(::CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

// The tear-down has waited for every worker (a dialog that was never shown
// has none), so nothing uses the events any more.
CParvexDlg::~CParvexDlg() {
  if (m_hStopWorkers) ::CloseHandle(m_hStopWorkers);
  if (m_hWorkerEnded) ::CloseHandle(m_hWorkerEnded);
}

BEGIN_MESSAGE_MAP(CParvexDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_WM_CTLCOLOR()
  ON_WM_DESTROY()
  ON_CBN_SELCHANGE(IDC_SAMPLE_RATE, &CParvexDlg::OnCbnSelchangeSampleRate)
  ON_CBN_DBLCLK(IDC_SAMPLE_RATE, &CParvexDlg::OnCbnDblclkSampleRate)
  ON_LBN_SELCHANGE(IDC_NOTES, &CParvexDlg::OnLbnSelchangeNotes)
  ON_CBN_SELCHANGE(IDC_OUTPUT, &CParvexDlg::OnCbnSelchangeOutput)
  ON_CBN_SELCHANGE(IDC_DEVICE, &CParvexDlg::OnCbnSelchangeDevice)
  ON_LBN_DBLCLK(IDC_NOTES, &CParvexDlg::OnLbnDblclkNotes)
  ON_BN_CLICKED(IDC_SINEWAVE, &CParvexDlg::OnBnClickedSinewave)
  ON_BN_CLICKED(IDC_PINK_NOISE, &CParvexDlg::OnBnClickedPinkNoise)
  ON_BN_CLICKED(IDC_WHITE_NOISE, &CParvexDlg::OnBnClickedWhiteNoise)
  ON_BN_CLICKED(IDC_LINEAR_SWEEP, &CParvexDlg::OnBnClickedLinearSweep)
  ON_BN_CLICKED(IDC_LOG_SWEEP, &CParvexDlg::OnBnClickedLogSweep)
  ON_BN_CLICKED(IDC_TONE_BURST, &CParvexDlg::OnBnClickedToneBurst)
  ON_BN_CLICKED(IDC_LEFT, &CParvexDlg::OnBnClickedLeft)
  ON_BN_CLICKED(IDC_BOTH, &CParvexDlg::OnBnClickedBoth)
  ON_BN_CLICKED(IDC_RIGHT, &CParvexDlg::OnBnClickedRight)
  ON_BN_CLICKED(IDC_PLAY, &CParvexDlg::OnBnClickedPlay)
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

// ---------------------------------------------------------------------------
// Start-up and tear-down.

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
  DbgLogOpen();
  m_hWorkerThread = nullptr;
  m_dwWorkerThreadId = 0;
  m_hbrDialog = ::CreateSolidBrush(kDialogColour);
  m_hbrEdit = ::CreateSolidBrush(kEditColour);

  bool engineUp;
  {
    AsioEngineGuard guard;
    engineUp = InitAsioDriver(m_cbDevice, -1) && CreateAsioBuffers(m_hWnd, m_cbOutput);
    if (engineUp) {
      m_nDevice = m_cbDevice.GetCurSel();
      for (int i = 0; i < 6; ++i) m_cbSampleRate.SetItemData(i, static_cast<DWORD_PTR>(kRates[i]));
      m_nSampleRate = GetCurrentSampleRate();
      SelectRateItem(m_nSampleRate, false);
    }
  }
  if (!engineUp) {
    // The quit request ends the modal loop as soon as it starts; the
    // tear-down then releases what was made so far.
    MessageBox("Can't interface with an ASIO driver - Exiting!!", "Parvex", MB_ICONWARNING);
    ::PostQuitMessage(0);
    return TRUE;
  }

  m_pNoteTable->FillNoteList(m_lbNotes);
  m_lbNotes.SelectString(57, "A4 440.00000");
  // Shows 440 with eleven decimals; the dialog is stopped, so nothing starts.
  OnLbnDblclkNotes();

  CheckRadioButton(IDC_SINEWAVE, IDC_TONE_BURST, IDC_SINEWAVE);
  CheckRadioButton(IDC_LEFT, IDC_RIGHT, IDC_BOTH);
  m_nSignalKind = kSignalSine;
  m_nChannelMode = 3;
  SetAsioChannelMode(3);
  m_bStopped = true;
  DbgLog("Completed app initialization.");
  return TRUE;
}

BOOL CParvexDlg::DestroyWindow() {
  StopPlaying(kSliceMs, true);

  // The workers use the engine, the log and the dialog's windows: tell them
  // to stop and wait until the last has ended. A worker may be waiting in
  // SendMessage for this thread, so the wait keeps handling sent messages
  // (their handlers do nothing once m_bShuttingDown is set).
  m_bShuttingDown = true;
  if (m_hStopWorkers) ::SetEvent(m_hStopWorkers);
  while (m_nLiveWorkers.load() > 0) {
    const DWORD r = ::MsgWaitForMultipleObjects(1, &m_hWorkerEnded, FALSE, 20, QS_SENDMESSAGE);
    if (r == WAIT_OBJECT_0 + 1) {
      MSG msg;
      ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }

  delete m_pNoteTable;
  m_pNoteTable = nullptr;
  if (m_hbrDialog) ::DeleteObject(m_hbrDialog);
  m_hbrDialog = nullptr;
  if (m_hbrEdit) ::DeleteObject(m_hbrEdit);
  m_hbrEdit = nullptr;
  ExitAsio(true);
  DbgLogClose();
  return CDialog::DestroyWindow();
}

void CParvexDlg::OnOK() {}

// ---------------------------------------------------------------------------
// Play and Stop, the radio buttons and the note list.

void CParvexDlg::OnBnClickedPlay() {
  // A press that arrives while a stopped signal ends (a message sent to the
  // dialog meanwhile) has nothing to do: the stop is under way.
  if (m_bEndingSignal) return;
  if (!m_bStopped) {
    // Stop means stopped: "Play" only once the signal has written its last
    // buffer, so that the next Play finds its generator free.
    StopAllGenerators();
    WaitForSignalEnd();
    SetStopped();
    return;
  }
  if (!UpdateData(TRUE)) return;  // the prompt has been shown

  const int kind = m_nSignalKind;
  if (kind == kSignalSine || kind == kSignalToneBurst) {
    // A rate of 0 is the rate query's "no rate": there is no half to check a
    // tone against, and the engine would refuse the tone as it refuses any
    // signal without a usable rate.
    if (m_nSampleRate <= 0) {
      PlayResult noRate = PlayResult();
      noRate.refusal = PlayRefusal::kNoRate;
      MessageBox(RefusalText(noRate, kind).c_str(), "Parvex", MB_ICONWARNING);
      return;
    }
    if (std::floor(m_dFrequency + 0.5) > static_cast<double>(m_nSampleRate / 2)) {
      MessageBox("Frequency must be <= half the sample rate!", "Invalid parameter...", MB_OK);
      return;
    }
  }

  const unsigned dB = m_nAttenuation;
  PlayResult result = PlayResult();
  switch (kind) {
    case kSignalSine: result = PlaySineWav(m_dFrequency, kContinuousSeconds, dB); break;
    case kSignalPinkNoise: result = PlayPinkNoise(kContinuousSeconds, dB); break;
    case kSignalWhiteNoise: result = PlayWhiteNoise(kContinuousSeconds, dB); break;
    case kSignalLinearSweep:
    case kSignalLogSweep: result = PlaySweepWav(m_dSweepStart, m_dSweepEnd, m_dSeconds, dB); break;
    case kSignalToneBurst: result = PlaySineWav(m_dFrequency, m_dSeconds, dB); break;
    default: break;
  }
  if (!result.started) {
    // Nothing sounds, so the dialog stays stopped and says why.
    MessageBox(RefusalText(result, kind).c_str(), "Parvex", MB_ICONWARNING);
    return;
  }

  ++m_nPlayGeneration;  // a new playback: older workers leave it alone
  m_bStopped = false;
  m_btnPlay.SetWindowText("Stop");
  // The generator ends a burst or sweep by itself; the dialog returns to its
  // stopped state after the duration. A worker that cannot be created is not
  // reported: the dialog then stays playing until Stop.
  if (kind == kSignalLinearSweep || kind == kSignalLogSweep || kind == kSignalToneBurst)
    LaunchWorker(kWorkerTimedStop, static_cast<int>(m_dSeconds * 1000.0));
}

void CParvexDlg::OnBnClickedSinewave() {
  m_nSignalKind = kSignalSine;
  StartWorkerThread();
}

void CParvexDlg::OnBnClickedPinkNoise() {
  m_nSignalKind = kSignalPinkNoise;
  StartWorkerThread();
}

void CParvexDlg::OnBnClickedWhiteNoise() {
  m_nSignalKind = kSignalWhiteNoise;
  StartWorkerThread();
}

void CParvexDlg::OnBnClickedLinearSweep() {
  SetAsioLinearSweep();
  m_nSignalKind = kSignalLinearSweep;
  StartWorkerThread();
}

void CParvexDlg::OnBnClickedLogSweep() {
  SetAsioLogSweep();
  m_nSignalKind = kSignalLogSweep;
  StartWorkerThread();
}

void CParvexDlg::OnBnClickedToneBurst() {
  m_nSignalKind = kSignalToneBurst;
  StartWorkerThread();
}

// While stopped the mode applies at once; while playing the restart applies
// it between its two presses.
void CParvexDlg::OnBnClickedLeft() {
  m_nChannelMode = 1;
  if (m_bStopped)
    SetAsioChannelMode(1);
  else
    StartWorkerThread();
}

void CParvexDlg::OnBnClickedBoth() {
  m_nChannelMode = 3;
  if (m_bStopped)
    SetAsioChannelMode(3);
  else
    StartWorkerThread();
}

void CParvexDlg::OnBnClickedRight() {
  m_nChannelMode = 2;
  if (m_bStopped)
    SetAsioChannelMode(2);
  else
    StartWorkerThread();
}

// The item data is the address of the note's frequency in the note table.
// A list without a selection has no note to take.
void CParvexDlg::OnLbnSelchangeNotes() {
  const int selection = m_lbNotes.GetCurSel();
  if (selection == LB_ERR) return;
  const DWORD_PTR data = m_lbNotes.GetItemData(selection);
  if (data == 0 || data == static_cast<DWORD_PTR>(LB_ERR)) return;
  m_dFrequency = *reinterpret_cast<const double*>(data);
  char text[128];
  NoteTable::FormatDouble(text, m_dFrequency, 11);
  m_edFrequency.SetWindowText(text);
  const int kind = m_nSignalKind;
  if (kind == kSignalSine || kind == kSignalToneBurst) StartWorkerThread();
}

void CParvexDlg::OnLbnDblclkNotes() { OnLbnSelchangeNotes(); }

// ---------------------------------------------------------------------------
// The sample-rate, device and output lists.

void CParvexDlg::OnCbnSelchangeSampleRate() { ChangeSampleRate(); }

void CParvexDlg::OnCbnDblclkSampleRate() { ChangeSampleRate(); }

void CParvexDlg::ChangeSampleRate() {
  // The user's pick, read before anything here can wait: a rebuild that ends
  // meanwhile selects the rate of the engine it built.
  const int selection = m_cbSampleRate.GetCurSel();
  const unsigned rate = selection < 0 ? 0u : static_cast<unsigned>(m_cbSampleRate.GetItemData(selection));
  StopPlaying(kSliceMs, true);
  if (selection < 0) return;  // a typed text names no item
  bool changed;
  {
    AsioEngineGuard guard;
    changed = ASIOSetSampleRate(rate);
    // New generators (linear sweep, possibly another pair): the dialog
    // follows the engine again.
    if (changed) AlignWithEngine();
  }
  if (!changed) {
    MessageBox("Can't set sample rate to requested value!", nullptr, MB_OK);
    AsioEngineGuard guard;
    AlignWithEngine();
  }
}

void CParvexDlg::OnCbnSelchangeDevice() {
  // The user's pick, read before anything here can wait for the engine: a
  // rebuild that ends meanwhile refills the list with the device it opened.
  const int selection = m_cbDevice.GetCurSel();
  StopPlaying(kSliceMs, true);
  if (selection == m_nDevice || selection < 0) return;
  CString text;
  m_cbDevice.GetLBText(selection, text);
  if (text.GetLength() > 0 && text.GetString()[0] == '*') {
    // A device that failed to open.
    MessageBox("Device is not available!", "Parvex", MB_ICONWARNING);
    m_cbDevice.SetCurSel(m_nDevice);
    return;
  }
  // From here on a rebuild that ends leaves m_nDevice alone (see RunReset).
  m_nDevice = selection;
  UpdateAsioConfigFile(selection);  // waits for a rebuild that is under way
  // That rebuild may have shown the device it opened; the list shows the
  // pick, which the rebuild for this request opens.
  m_cbDevice.SetCurSel(selection);
  PostMessage(WM_ASIO_RESET, 0, 0);  // rebuilds the engine on the new device
}

void CParvexDlg::OnCbnSelchangeOutput() {
  // The user's pick, read before anything here can wait: a rebuild that ends
  // meanwhile refills the list and selects the pair of the engine it built.
  // The entry's data is the engine's pair index (the list leaves out pairs
  // it cannot play, so positions and pairs may differ).
  const int selection = m_cbOutput.GetCurSel();
  const int pair = selection < 0 ? CB_ERR : OutputPairOfListItem(m_cbOutput, selection);
  CString label;
  if (pair != CB_ERR) m_cbOutput.GetLBText(selection, label);
  StopPlaying(kSliceMs, true);
  if (pair == CB_ERR) return;
  AsioEngineGuard guard;  // a rebuild under way ends first
  // The pick holds when the list still offers it: a rebuild in between may
  // have opened another device, whose pair of that index is another output
  // or none.
  const int position = OutputListPosition(m_cbOutput, pair);
  CString now;
  if (position >= 0) m_cbOutput.GetLBText(position, now);
  if (position >= 0 && now == label) SelectAsioOutput(pair);
  SelectEnginePair();
}

// ---------------------------------------------------------------------------
// The playing state.

void CParvexDlg::SetStopped() {
  m_bStopped = true;
  m_btnPlay.SetWindowText("Play");
}

void CParvexDlg::StopPlaying(int ms, bool stopGenerators) {
  // Whatever asks for a stop here (a rate, output or device change, a reset,
  // the tear-down) also cancels a restart caught between its two presses,
  // which would otherwise start the old signal again on the changed engine.
  ++m_nPlayGeneration;
  if (m_bStopped) return;
  if (stopGenerators) StopAllGenerators();
  int slices = ms / kSliceMs;
  const int rest = ms % kSliceMs;
  // The workers' messages are answered meanwhile; those of the playback
  // that ends here find another generation and change nothing.
  while (!m_bStopped) {
    if (slices != 0) {
      AnswerSentMessagesFor(kSliceMs);
      --slices;
    } else {
      if (rest != 0) AnswerSentMessagesFor(static_cast<DWORD>(rest));
      break;
    }
  }
  if (stopGenerators && !m_bStopped) WaitForSignalEnd();
  if (!m_bStopped) SetStopped();
}

void CParvexDlg::WaitForSignalEnd() {
  m_bEndingSignal = true;
  GeneratorActivity activity = AsioGeneratorActivity();
  const ULONGLONG begun = ::GetTickCount64();
  ULONGLONG lastSwitch = begun;
  int switches = activity.switches;
  while (activity.active) {
    const ULONGLONG now = ::GetTickCount64();
    const double stallMs = std::max(kStallFloorMs, kStallBuffers * activity.bufferMs);
    if (activity.switches != switches) {
      switches = activity.switches;
      lastSwitch = now;
    } else if (static_cast<double>(now - lastSwitch) >= stallMs) {
      break;
    }
    if (static_cast<double>(now - begun) >= kLongestMs) break;
    AnswerSentMessagesFor(5);
    activity = AsioGeneratorActivity();
  }
  m_bEndingSignal = false;
}

std::string CParvexDlg::RefusalText(const PlayResult& result, int kind) {
  CString label;
  const char* pairLabel = nullptr;
  if (result.refusal == PlayRefusal::kPairUnusable) {
    // The pair as the output list shows it.
    const int position = OutputListPosition(m_cbOutput, result.pair);
    if (position >= 0) {
      m_cbOutput.GetLBText(position, label);
      pairLabel = label.GetString();
    }
  }
  return PlayRefusalText(result, kind, m_dSeconds, m_dFrequency, pairLabel);
}

void CParvexDlg::StartWorkerThread() {
  if (m_bStopped) return;
  LaunchWorker(kWorkerRestart);  // a failure is not reported
}

// ---------------------------------------------------------------------------
// Workers.

bool CParvexDlg::LaunchWorker(int command, int waitMs) {
  if (m_bShuttingDown) return false;
  auto* task = new (std::nothrow) WorkerTask{this, command, m_nPlayGeneration.load(), waitMs};
  if (!task) return false;
  m_nWorkerCommand = command;
  ++m_nLiveWorkers;
  DWORD id = 0;
  m_hWorkerThread = ::CreateThread(nullptr, 0, &CParvexDlg::WorkerThreadProc, task, 0, &id);
  m_dwWorkerThreadId = id;
  if (!m_hWorkerThread) {
    --m_nLiveWorkers;
    delete task;
    return false;
  }
  ::CloseHandle(m_hWorkerThread);
  m_hWorkerThread = nullptr;
  return true;
}

DWORD WINAPI CParvexDlg::WorkerThreadProc(LPVOID pParam) {
  const WorkerTask task = *static_cast<WorkerTask*>(pParam);
  delete static_cast<WorkerTask*>(pParam);
  CParvexDlg* dlg = task.dialog;
  switch (task.command) {
    case kWorkerReset: dlg->RunResets(); break;
    case kWorkerRestart: dlg->RunRestart(task.generation); break;
    default: dlg->RunTimedStop(task.generation, task.waitMs); break;
  }
  // The count is the last thing this thread touches: once it reaches zero
  // the tear-down may go on and the dialog object may end.
  ::SetEvent(dlg->m_hWorkerEnded);
  dlg->m_nLiveWorkers.fetch_sub(1);
  return 0;
}

bool CParvexDlg::WorkerSleep(DWORD ms) {
  return ::WaitForSingleObject(m_hStopWorkers, ms) == WAIT_TIMEOUT;
}

// Waits for the duration in 50 ms slices while its playback is the current
// one, then asks the user-interface thread to end that playback.
void CParvexDlg::RunTimedStop(unsigned generation, int waitMs) {
  int slices = waitMs / kSliceMs;
  const int rest = waitMs % kSliceMs;
  auto mine = [&] { return !m_bStopped && m_nPlayGeneration.load() == generation; };
  while (mine()) {
    if (slices != 0) {
      if (!WorkerSleep(kSliceMs)) return;
      --slices;
    } else {
      if (rest != 0 && !WorkerSleep(static_cast<DWORD>(rest))) return;
      break;
    }
  }
  if (mine()) ::SendMessageA(m_hWnd, WM_PARVEX_TIMED_STOP, generation, 0);
}

// Stop, 50 ms, the checked channel mode, start: each press only when the
// playback is still the one this worker was started for.
void CParvexDlg::RunRestart(unsigned generation) {
  if (m_bStopped || m_nPlayGeneration.load() != generation) return;
  if (::SendMessageA(m_hWnd, WM_PARVEX_RESTART_STOP, generation, 0) == 0) return;
  if (!WorkerSleep(kSliceMs)) return;
  SetAsioChannelMode(m_nChannelMode);
  ::SendMessageA(m_hWnd, WM_PARVEX_RESTART_START, generation, 0);
}

// Each rebuild serves the requests counted when it begins; requests that
// come during it, however many, are served by one more rebuild. So a driver
// that asks for resets without pause gets one rebuild after another, never a
// queue of them, and the tear-down waits for one rebuild at most.
void CParvexDlg::RunResets() {
  for (;;) {
    const int served = m_nResetRequests.load();
    RunReset();
    if (m_nResetRequests.fetch_sub(served) == served || m_bShuttingDown) return;
  }
}

// Releases and reopens the driver and builds the engine anew, all under the
// engine lock so that the user-interface thread never meets it half built.
// The lock's waiters handle sent messages, so the lists can be filled from
// here while the user-interface thread waits for the lock.
void CParvexDlg::RunReset() {
  bool rebuilt = false;
  // Driver requests from now on come after this rebuild's start and post
  // (or merge into) the next.
  AcknowledgeAsioReset();
  {
    AsioEngineGuard guard;
    // A Play may have armed a signal on this engine since the dialog took
    // the request: between two merged rebuilds, or before this worker got
    // the lock. The engine goes now, and the signal with it, so the dialog
    // returns to "Play" first.
    ::SendMessageA(m_hWnd, WM_PARVEX_ENGINE_GOING, 0, 0);
    ExitAsio(false);
    // The device the user picked last. A pick while this rebuild runs
    // changes m_nDevice and posts a request that the next rebuild serves.
    int device = m_nDevice;
    const bool opened = InitAsioDriver(nullptr, device);
    if (opened) {
      ::SendMessageA(m_cbOutput, CB_RESETCONTENT, 0, 0);
      ::InvalidateRect(m_cbOutput, nullptr, TRUE);
      ::UpdateWindow(m_cbOutput);
      rebuilt = CreateAsioBuffers(m_hWnd, m_cbOutput);
      // The dialog follows the device that opened (another one after a
      // fall-back) unless the user has picked one since this rebuild began:
      // that pick stands, and the next rebuild opens it.
      m_nDevice.compare_exchange_strong(device, CurrentAsioDevice());
      // The list, with the marks of the devices that failed, shows the
      // dialog's device.
      ::SendMessageA(m_cbDevice, CB_RESETCONTENT, 0, 0);
      FillDeviceCombo(m_cbDevice, m_nDevice);
    }
    // Without an engine there is nothing to agree with: the dialog keeps
    // its values, and the play requests find no engine and do nothing.
    if (rebuilt) {
      SetAsioChannelMode(m_nChannelMode);
      AlignWithEngine();
    }
  }
  // The tear-down has no use for the report.
  if (!rebuilt && !m_bShuttingDown)
    ::MessageBoxA(m_hWnd, "Can't interface with the ASIO driver!", "Parvex", MB_ICONWARNING);
}

void CParvexDlg::AlignWithEngine() {
  AsioEngineGuard guard;
  if (m_nSignalKind == kSignalLogSweep)
    SetAsioLogSweep();
  else
    SetAsioLinearSweep();

  m_nSampleRate = GetCurrentSampleRate();
  SelectRateItem(m_nSampleRate, true);

  SelectEnginePair();
}

void CParvexDlg::SelectEnginePair() {
  const int position = OutputListPosition(m_cbOutput, SelectedAsioPair());
  ::SendMessageA(m_cbOutput, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

void CParvexDlg::SelectRateItem(int rate, bool clearSelection) {
  for (int i = 0; i < 6; ++i) {
    if (rate == kRates[i]) {
      ::SendMessageA(m_cbSampleRate, CB_SELECTSTRING, 0, reinterpret_cast<LPARAM>(kRateTexts[i]));
      return;
    }
  }
  if (clearSelection) ::SendMessageA(m_cbSampleRate, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

LRESULT CParvexDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ASIO_RESET: {
      if (m_bShuttingDown) return 0;
      StopPlaying(kSliceMs, true);
      ::Sleep(10);
      DbgLog("App received reset request!");
      // A rebuild runs: this request merges into the one that follows it.
      if (m_nResetRequests.fetch_add(1) != 0) return 0;
      if (!LaunchWorker(kWorkerReset)) {
        m_nResetRequests = 0;
        MessageBox("Failed creating a thread - exiting!!", "Thread initialization error - ", MB_ICONWARNING);
        ::PostQuitMessage(0);
      }
      return 0;
    }
    case WM_PARVEX_TIMED_STOP: {
      // Only the playback the worker was started for, if it still plays;
      // while a stop is under way, that stop ends it. The burst or sweep
      // ends by itself: "Play" once it has written its last buffer.
      if (!m_bShuttingDown && !m_bStopped && !m_bEndingSignal &&
          m_nPlayGeneration.load() == static_cast<unsigned>(wParam)) {
        WaitForSignalEnd();
        SetStopped();
      }
      return 0;
    }
    case WM_PARVEX_ENGINE_GOING: {
      // The worker holds the engine lock and waits for this answer, so
      // nothing here may wait for the engine. A stop under way (a press
      // whose wait for the signal's end waits for the lock) finds the
      // dialog stopped already.
      if (!m_bShuttingDown && !m_bStopped) {
        ++m_nPlayGeneration;  // its timed stop and restart have nothing left to do
        SetStopped();
      }
      return 0;
    }
    case WM_PARVEX_RESTART_STOP: {
      if (m_bShuttingDown || m_bStopped || m_bEndingSignal ||
          m_nPlayGeneration.load() != static_cast<unsigned>(wParam))
        return 0;
      OnBnClickedPlay();  // stops, once the signal has ended
      return 1;
    }
    case WM_PARVEX_RESTART_START: {
      // Nothing started since the first press: start with the current
      // settings (the exchange and the checks of Play apply).
      if (!m_bShuttingDown && m_bStopped && !m_bEndingSignal &&
          m_nPlayGeneration.load() == static_cast<unsigned>(wParam))
        OnBnClickedPlay();
      return 0;
    }
    default: return CDialog::WindowProc(message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------------
// The frame: system menu, painting, colours.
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
