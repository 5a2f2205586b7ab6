// The main dialog (template 102): its members, data exchange and range
// checks, colours, painting while minimised and the About command; its
// start-up with the engine, the Play/Stop button, the signal, channel, note,
// sample-rate, device and output handlers, the worker threads that end timed
// signals, restart playback after a change and rebuild the engine after a
// reset request, and the tear-down.
//
// Threads. Every handler, the start-up and the tear-down run on the
// user-interface thread. Workers are short-lived threads, one per command;
// each is handed its own command and the playback generation it belongs to
// when it is created. The playing state (m_bStopped, the Play button's
// caption, m_nPlayGeneration) changes only on the user-interface thread:
// a worker that wants to end or restart a playback sends a message that the
// user-interface thread answers only when that playback is still the
// current one. Where a stop returns the dialog to "Play", the user-interface
// thread first waits (bounded, answering the messages that workers send it)
// until the generators have written their last buffer, so that the next
// Play finds them free. One reset worker at a time rebuilds the engine under
// the engine lock, once more when requests came during a rebuild, however
// many; before each rebuild tears the engine down, the dialog returns to
// "Play", since a Play may have armed a signal on that engine. The
// tear-down tells the workers to stop and waits for them (handling the
// messages they send meanwhile) before it lets the engine and the log go.
#pragma once

#include <atomic>
#include <string>

#include "AsioHost.h"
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

// The job of a worker thread.
enum WorkerCommand : int {
  kWorkerTimedStop = 0,
  kWorkerRestart = 1,
  kWorkerReset = WM_ASIO_RESET,  // the request it serves
};

class CParvexDlg : public CDialog {
 public:
  enum { IDD = IDD_PARVEX_DIALOG };

  // Sent by workers to the dialog, handled on the user-interface thread.
  // wParam: the playback generation the worker belongs to.
  static constexpr UINT WM_PARVEX_TIMED_STOP = WM_APP + 11;     // end that playback
  static constexpr UINT WM_PARVEX_RESTART_STOP = WM_APP + 12;   // first press of a restart
  static constexpr UINT WM_PARVEX_RESTART_START = WM_APP + 13;  // second press of a restart
  // Sent by the reset worker, under the engine lock, before it tears the
  // engine down: whatever plays on it ends there (wParam unused).
  static constexpr UINT WM_PARVEX_ENGINE_GOING = WM_APP + 14;

  explicit CParvexDlg(CWnd* pParent = nullptr);
  ~CParvexDlg() override;

  // The tear-down: stops playback, waits for the workers, releases the note
  // table, the brushes, the engine and the log, then destroys the window.
  BOOL DestroyWindow() override;

  // Members, in declaration order. The flags and numbers that worker
  // threads read while the user-interface thread writes them are atomic.
  HBRUSH m_hbrDialog;  // RGB(205, 224, 228): background and non-edit controls
  HBRUSH m_hbrEdit;    // RGB(227, 238, 240): edit boxes and list boxes
  std::atomic<int> m_nSampleRate;  // the rate the engine last reported, 0 for none
  HANDLE m_hWorkerThread;
  DWORD m_dwWorkerThreadId;
  // The device the user picked last, or the one a fall-back opened instead;
  // the device list shows it once the rebuilds are over.
  std::atomic<int> m_nDevice;
  std::atomic<int> m_nWorkerCommand;  // WorkerCommand of the worker last started
  std::atomic<int> m_nSignalKind;     // SignalKind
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

  // Counts the playbacks started: a worker acts only on the one it was
  // started for.
  std::atomic<unsigned> m_nPlayGeneration;
  // Workers that have been created and not yet ended.
  std::atomic<int> m_nLiveWorkers;
  // Set at the tear-down: workers stop waiting and do nothing more.
  std::atomic<bool> m_bShuttingDown;
  // Reset requests not yet served by a rebuild. The first starts the one
  // reset worker; those that come while it rebuilds merge into one more
  // rebuild that the same worker runs next.
  std::atomic<int> m_nResetRequests;

  // Handlers and the operations they share (public: tests call them too).
  void OnBnClickedPlay();
  void OnBnClickedSinewave();
  void OnBnClickedPinkNoise();
  void OnBnClickedWhiteNoise();
  void OnBnClickedLinearSweep();
  void OnBnClickedLogSweep();
  void OnBnClickedToneBurst();
  void OnBnClickedLeft();
  void OnBnClickedBoth();
  void OnBnClickedRight();
  void OnLbnSelchangeNotes();
  void OnLbnDblclkNotes();
  void OnCbnSelchangeSampleRate();
  void OnCbnDblclkSampleRate();
  void ChangeSampleRate();
  void OnCbnSelchangeDevice();
  void OnCbnSelchangeOutput();

  // Ends the playing state after waiting up to ms (in 50 ms slices) for
  // another thread to end it; stopGenerators first asks the engine to stop,
  // and the state ends only once the signal has ended (WaitForSignalEnd).
  void StopPlaying(int ms, bool stopGenerators);
  // While playing: a restart worker for the current playback.
  void StartWorkerThread();

  // The thread routine; the parameter is a WorkerTask the routine frees.
  static DWORD WINAPI WorkerThreadProc(LPVOID pParam);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  // Enter does nothing: the dialog never ends with IDOK.
  void OnOK() override;
  // WM_ASIO_RESET and the workers' messages; the rest goes to the platform.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void OnSysCommand(UINT nID, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

  DECLARE_MESSAGE_MAP()

 private:
  struct WorkerTask {
    CParvexDlg* dialog;
    int command;          // WorkerCommand
    unsigned generation;  // the playback it belongs to
    int waitMs;           // timed stop: the signal's duration in ms
  };

  // Creates a worker for the command and the current playback; false when
  // no thread could be created (or the dialog is being torn down).
  bool LaunchWorker(int command, int waitMs = 0);
  void RunTimedStop(unsigned generation, int waitMs);
  void RunRestart(unsigned generation);
  // Rebuilds until no request is left (or the tear-down begins).
  void RunResets();
  void RunReset();
  // Waits up to ms; false when the tear-down asked the workers to stop.
  bool WorkerSleep(DWORD ms);
  // Ends the playing state: m_bStopped, caption "Play".
  void SetStopped();
  // Waits until every generator has written its last buffer, bounded by a
  // few buffer periods of the driver (with a floor) without a buffer switch,
  // and a few seconds of real time in any case, so that a driver that
  // stopped switching, or reports a buffer period of its own choosing,
  // cannot hang the dialog. Meanwhile the messages other threads send to
  // this thread are answered, and m_bEndingSignal turns away presses and
  // workers' messages that would change the playing state.
  void WaitForSignalEnd();
  // The message of a refused Play (PlayRefusalText, RefusalText.h) for the
  // dialog's duration and frequency and, for a pair that cannot play, its
  // label in the output list.
  std::string RefusalText(const PlayResult& result, int kind);
  // After the engine was built anew (reset, device change, sample-rate
  // change): the sweep kind of the checked radio goes to the new generators,
  // m_nSampleRate and the rate list show the driver's rate, the output
  // list selects the pair the engine plays. Under the engine lock.
  void AlignWithEngine();
  // The output list selects the pair the engine plays (none when it does
  // not show it).
  void SelectEnginePair();
  // Selects the rate's item when it is one of the six, else nothing
  // (clearSelection) or leaves the selection as it is.
  void SelectRateItem(int rate, bool clearSelection);

  bool m_bEndingSignal;   // WaitForSignalEnd runs (user-interface thread only)
  HANDLE m_hStopWorkers;  // manual-reset event, set at the tear-down
  HANDLE m_hWorkerEnded;  // auto-reset event, set by each worker as it ends
};
