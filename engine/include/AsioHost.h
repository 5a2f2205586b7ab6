// The engine's front end: the dialog's one door into the engine. Through it
// the dialog brings a driver up and lets it go, plays and stops signals,
// chooses the output pair, channel mode and sweep kind, changes the sample
// rate, and asks what it needs to know about the engine it drives. The
// engine's state (AsioEngine.h) and its driver callbacks stay behind it.
//
// Words used below. The engine has at most one device's driver open. On it
// stands at most one host object (CreateAsioBuffers): the driver's facts and
// output pairs, and its buffer set, which holds the driver's buffers, the
// three generators and the stream that plays them. The host object counts
// as initialised from its driver's init on, until a failed rate change loses
// the driver or the buffer set (ASIOSetSampleRate). An engine pair is a
// pair of output channels (2 * pair, 2 * pair + 1); the output list leaves
// out pairs of a channel type it cannot play, so its positions are not
// pairs (OutputPairOfListItem).
//
// Contract with the dialog:
//  - Every function here may be called from the user-interface thread or from
//    a worker thread of the dialog. Each one that touches the engine's state
//    takes the engine lock for its whole run, so a play request never meets
//    a host object that another thread is building or deleting. A caller
//    that runs several of them as one step (the worker's rebuild: ExitAsio,
//    InitAsioDriver, emptying the output list, CreateAsioBuffers) holds an
//    AsioEngineGuard around the lot.
//  - The lock is recursive and a thread waiting for it keeps handling the
//    messages other threads send to its windows, so the worker may fill the
//    dialog's combo boxes while holding it and the user-interface thread
//    waits for it without deadlocking.
//  - The buffer switches never take the lock.
//  - The caller guarantees only what a function states (InitAsioDriver's
//    index); everything else is checked here: an argument out of range is
//    refused, and a call that finds no engine to act on does nothing or
//    answers so.
//  - Refusals and failures go to the debug log; a play request also tells
//    its caller whether it started its signal and, when not, why, so that
//    the dialog never shows playback over silence.
#pragma once

#include <windows.h>

// The engine lock (recursive). Never held by the driver's thread.
void LockAsioEngine();
void UnlockAsioEngine();

class AsioEngineGuard {
public:
    AsioEngineGuard() { LockAsioEngine(); }
    ~AsioEngineGuard() { UnlockAsioEngine(); }
    AsioEngineGuard(const AsioEngineGuard&) = delete;
    AsioEngineGuard& operator=(const AsioEngineGuard&) = delete;
};

// The devices the engine uses: driver ids 0 to 15 of the driver list.
constexpr int kMaxAsioDevices = 16;

// Posted to the dialog (the window handed to CreateAsioBuffers) when the
// driver asks for a reset; the dialog answers with a rebuild that begins with
// AcknowledgeAsioReset.
constexpr UINT WM_ASIO_RESET = WM_APP + 10;

// Driver start-up and device choice.
//
// Opens the device `deviceIndex` (negative: the one remembered in
// "ASIOConfig.txt", else 0); when it does not open and more than one device
// exists, the first other device that opens, marking each that failed.
// deviceCombo, when not null, receives the device names and selects the one
// opened. A non-negative index must be below the number of devices. True when
// a driver is open (CurrentAsioDevice tells which).
bool InitAsioDriver(HWND deviceCombo, int deviceIndex);
// Creates the host object on the open driver: driver facts, the output pairs
// (added to outputCombo when not null), buffers, generators and the stream.
// dialog is the driver's sysRef and the target of WM_ASIO_RESET. False: no
// host object exists (the driver stays open).
bool CreateAsioBuffers(HWND dialog, HWND outputCombo);
// Deletes the host object; closeDriver true also closes the device and
// deletes the driver list (the end of the program).
void ExitAsio(bool closeDriver);
// A rebuild for the posted WM_ASIO_RESET begins: the driver's next reset
// request may post another. Until then requests merge into the posted one,
// so a flood of them never queues more than one.
void AcknowledgeAsioReset();
// Adds one entry per device ("*name N/A" for a device that failed to open)
// and selects `selected`. The combo box is not emptied first.
void FillDeviceCombo(HWND combo, int selected);
// The device (driver id) that the last InitAsioDriver opened, a fall-back
// included; only meaningful after an InitAsioDriver that returned true.
int CurrentAsioDevice();

// "ASIOConfig.txt" in the working directory: one byte, '0' + device index.
// The index to try first: the file's index when it is below the number of
// devices, else 0.
int ReadAsioConfigFile();
// Writes the index (0 to 15) unless it is the one last read or written.
void UpdateAsioConfigFile(int deviceIndex);

// Why a play request did not start its signal.
enum class PlayRefusal {
    kNone,          // started
    kNoEngine,      // no initialised host object or no buffer set (nothing logged)
    kArgument,      // an argument outside its range
    kStartRefused,  // the driver refused to start the stream
    kPairUnusable,  // the selected pair cannot play (not both channels active outputs
                    // of the output type), or the device offers none
    kBusy,          // the generator is still writing its previous signal
    kTooFewCycles,  // a tone or burst of fewer than two whole cycles
    kTooShort,      // too short for its buffers (a burst, its decay, a sweep), or a
                    // noise of no sample (shorter than one sample period)
    kNoState,       // the generator lacks the memory it plays from
    kNoRate,        // the device reports no usable sample rate (0, negative, NaN,
                    // infinite, or outside 1 Hz to 10 MHz); no generator was asked
};

// What became of a play request. started: the generator is armed on a
// running stream (a sweep still writing counts as busy). Otherwise `refusal`
// says why and `reason` gives it in the words of the engine's log line: the
// text after "Failed: <Function> - " (e.g. "Frequency greater than 22050!"),
// or "Can't start!" when the driver refused to start the stream; null when
// there is no engine to play on (no initialised host object or no buffer
// set), which logs nothing. The rest describes the engine the request met,
// for a caller that explains a refusal.
struct PlayResult {
    bool started;
    const char* reason;    // a static text, or null
    PlayRefusal refusal;
    int pair;              // the selected engine pair, -1 for none
    double sampleRate;     // the rate the signal is planned at
    int framesPerBuffer;   // the buffer half it is planned with
    // kTooFewCycles and kTooShort: the shortest duration in seconds (a whole
    // number of milliseconds) that plans at this rate and buffer size, the
    // planner's own answer; 0 when none does.
    double leastSeconds;
    // kTooFewCycles and kTooShort of a tone, in the planner's own counts: the
    // whole cycles the requested duration rounds to (half up; a tone until
    // stopped is planned as 100 s), and the samples it gave them, which are
    // 0 for too few cycles, the samples of those cycles when they fit in one
    // buffer, and the samples from the tone's start to the end of its decay
    // when those fit in one buffer. leastCycles: the whole cycles that
    // leastSeconds plays. All 0 otherwise.
    unsigned cycles;
    unsigned samples;
    unsigned leastCycles;
};

// Playback. Each request checks its arguments (attenuation 0 to 90 dB;
// frequencies 10 to 22050 Hz; durations below) and on the first violation
// writes one "Failed: ..." line and does nothing else. A NaN duration or
// frequency is refused with that parameter's "less than" line.
//
// Negative seconds: until stopped (not for sweeps). Timed tones, bursts and
// sweeps last 0.01 to 120 s; noise 0.01 s or more without an upper limit (a
// count beyond 32 bits of samples is held at the longest that fits). A request
// that passes its checks arms its generator only on an initialised host
// object with a buffer set; otherwise it does nothing and writes nothing.
// A selected pair that cannot play, and then a rate the device reports that
// no signal can be planned at (see kNoRate), is refused with a "Failed: ..."
// line before anything starts. While the stream of the buffer set is not
// running (its start was refused), each request tries to start it first.
// Then the generator's start decides, and a refusal of its own (busy, too few
// cycles, too short for the buffers, no memory) writes its "Failed: ..." line.
PlayResult PlaySineWav(double frequency, double seconds, unsigned attenuationDb);
PlayResult PlaySweepWav(double freqStart, double freqEnd, double seconds, unsigned attenuationDb);
PlayResult PlayPinkNoise(double seconds, unsigned attenuationDb);
PlayResult PlayWhiteNoise(double seconds, unsigned attenuationDb);
// Asks every generator to stop: tones and sweeps fade out, noise ends within
// its next buffer.
void StopAllGenerators();

// The generators seen from a thread that waits for a stopped signal to end.
// Once `active` reads false, every signal has written its last buffer, so a
// play request finds its generator free.
struct GeneratorActivity {
    bool active;      // a generator is still writing (a stopped tone's fade-out included)
    int switches;     // buffer switches since the host object was built: the
                      // stream's progress
    double bufferMs;  // one buffer half in milliseconds; 0 without a buffer set
};
GeneratorActivity AsioGeneratorActivity();

// Plays engine pair `pair` (channels 2 * pair and 2 * pair + 1; for an entry
// of the output list see OutputPairOfListItem) from the next buffer switch.
// Does nothing without an initialised host object with a buffer set.
void SelectAsioOutput(int pair);
// The engine pair the host object plays; -1 without a host object or when
// the device offers no pair.
int SelectedAsioPair();
// The engine pair index of an entry of the output list that CreateAsioBuffers
// filled (CB_ERR when the position has no entry). Reads the list only: no
// engine state, no lock.
int OutputPairOfListItem(HWND outputList, int position);
// mode: 1 left, 2 right, 3 both (any other value plays both). Kept for the
// host object to come when there is none.
void SetAsioChannelMode(int mode);
// The kind of the next sweeps. Lives in the sine generator, so a new buffer
// set (rate change, rebuild) sweeps linearly until it is set again.
void SetAsioLinearSweep();
void SetAsioLogSweep();

// The driver's rate in whole hertz (rounded down); 0 without an initialised
// host object, after a rate change that lost the driver, or when the driver
// does not report its rate or reports one that is not usable (see kNoRate).
int GetCurrentSampleRate();
// Sets the driver to `rate`, then closes and reopens the driver and builds a
// new buffer set with new, idle generators. True when all of it succeeded.
// When the driver refuses the rate itself, the buffer set is built again on
// the same driver object at the rate the driver reports, so the stream runs
// on (the answer is false all the same). After a failure that lost the
// driver object (reopening or init failed) or the new buffer set, the host
// object no longer counts as initialised until a rate change or a rebuild of
// the host object succeeds; after one that lost the driver object, later rate
// changes are refused until the rebuild.
bool ASIOSetSampleRate(unsigned rate);
