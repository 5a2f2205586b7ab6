// The ASIO host engine's process-wide state: the record of the opened
// driver's facts and buffers (`asioDriverInfo`), the host object
// `ASIOBuffers`, the counters, pointers and flags shared by the engine's
// entry points, and the driver callbacks. Only the engine (and its tests)
// include this header; the dialog reaches the engine through AsioHost.h.
//
// Threads. The user-interface thread (or the worker that rebuilds the engine
// after a reset) builds, changes and deletes this state; the driver's thread
// runs the buffer switches, which read it without a lock. The switches' gate
// (BufferSwitchGate.h) makes that safe whatever the driver does.
// What the user-interface thread changes while the stream runs (the selected
// pair, its flags, the channel mode) is atomic, so a switch sees either the
// old or the new value, never a torn one.
#pragma once

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdint>

#include "AsioDriverInterface.h"
#include "AsioHost.h"

class SineGenerator;
class PinkNoiseGenerator;
class WhiteNoiseGenerator;
class AsioDriverList;

// Routing of the selected pair. The buffer switches play any value other than
// 1 or 2 (0 at load, until the dialog sets a mode) as both.
typedef int ChannelMode;
enum : int { kChannelLeft = 1, kChannelRight = 2, kChannelBoth = 3 };

// Bounds on a driver's answers, far above what any real device reports. The
// host object checks them where the answers come in (the output channel count
// in its constructor, the buffer size before createBuffers) and refuses a
// device outside them with one log line; everything behind that point relies
// on them. The largest interfaces (MADI, network audio bridges) offer a few
// hundred channels each way; 4096 leaves room for any of them while the
// per-channel work (one query and one log line each) stays short.
constexpr int kMaxOutputChannels = 4096;
// Real drivers offer halves of at most a few thousand frames (8192 at
// 768 kHz is about 10 ms); 65536 frames keep every byte count of a half
// (frames times at most 4 bytes) far inside an int.
constexpr int kMaxBufferFrames = 65536;

// The sample rates the engine plans and reports signals at. Real devices
// run at 8 kHz to 768 kHz. A driver that answers 0, a negative rate, NaN or
// infinity offers no rate; below 1 Hz a rate holds no whole hertz (the rate
// query's answer and the noises' rate), and above 10 MHz a 120 s sweep would
// count more samples than its int holds. The driver's rate is read anew by
// every rate query, so it is checked where it is used as a number: by the
// play requests before any generator plans with it (PlayRefusal::kNoRate),
// and by the rate query and the lines that log it.
constexpr double kLeastSampleRate = 1.0;
constexpr double kGreatestSampleRate = 10000000.0;
inline bool UsableSampleRate(double rate) {
    return rate >= kLeastSampleRate && rate <= kGreatestSampleRate;  // NaN fails both
}
// A usable rate in whole hertz, rounded down; 0, "no rate", for any other.
inline int WholeHertz(double rate) {
    return UsableSampleRate(rate) ? static_cast<int>(std::floor(rate)) : 0;
}

// Facts of the opened driver and its buffer set. Pair k is output channels
// 2k and 2k + 1; `bufferInfos`[i] and `channelInfos`[i] are output channel i.
struct AsioDriverState {
    int numOutputPairs;     // pairs offered in the output list
    int numInputChannels;
    int numOutputChannels;  // buffers are made for every one
    int minSize;
    int maxSize;
    int preferredSize;      // frames of one channel's half buffer
    int granularity;
    int sampleType;         // ASIOSampleType of output channel 0, used for all output
    double sampleRate;
    bool bOutputReady;      // call outputReady after every filled buffer
    int inputLatency;
    int outputLatency;
    ASIOBufferInfo* bufferInfos;    // numOutputChannels records
    ASIOChannelInfo* channelInfos;  // numOutputChannels records
    // One flag per pair slot (see PairSlotCount), written by the UI thread
    // while the stream runs.
    std::atomic<bool>* pairSelected;
    // One flag per pair slot, fixed before start: both channels are active
    // outputs of sampleType, so each half holds preferredSize samples of it.
    // Only usable pairs are ever written.
    bool* pairUsable;
    int32_t* scratch;       // preferredSize words for types 17 and 27, else null
    // A half that nobody hears (raw storage for preferredSize samples of up
    // to 4 bytes): a generator armed while the selected pair cannot be played
    // is written here, so that it still runs its course (a stop ends it)
    // instead of staying armed.
    void* discard;
    std::atomic<int> selectedPair;  // -1 when the device offers no pair
    std::atomic<int> channelMode;   // ChannelMode
    // Target of WM_ASIO_RESET. The host object's constructor writes it (on
    // the user-interface thread or a reset worker) while a driver's thread
    // may be reading it in asioMessages: a driver can message through the
    // callbacks it was given long before, even during another's init.
    std::atomic<HWND> hwndDialog;

    // Zero or null in every member (what the host object's constructor does
    // once the driver has accepted init). Frees nothing.
    void Clear();
};

// Pairs that have a slot in the pair flags: every whole pair of output
// channels, listed or not. Engine pair indexes are these slots (pair k =
// channels 2k and 2k + 1), not positions in the output list: a pair whose
// second channel has an unsupported type is left out of the list, and each
// list entry carries its pair index as item data (OutputPairOfListItem).
inline int PairSlotCount(const AsioDriverState& state) {
    return state.numOutputChannels >= 2 ? state.numOutputChannels / 2 : 0;
}

// Engine pair p can be played: it has a slot and both its channels are active
// outputs of the output type (known once the buffers exist).
inline bool PairPlays(const AsioDriverState& state, int p) {
    return p >= 0 && p < PairSlotCount(state) && state.pairUsable != nullptr && state.pairUsable[p];
}

// The host object: initialises the driver, reads its facts, lists its output
// pairs, owns the buffer set and the three generators, and starts the stream.
// One instance, held in pASIOBuffers.
class ASIOBuffers {
public:
    // driver: not null. sysRef: the main dialog (handed to init, target of
    // WM_ASIO_RESET). outputList: a combo box to which one entry per
    // playable pair is added, or null. Check bInitSuccess afterwards.
    ASIOBuffers(IASIO* driver, HWND sysRef, HWND outputList);
    // ReleaseBuffers: stops the driver, then frees the buffer set.
    ~ASIOBuffers();
    ASIOBuffers(const ASIOBuffers&) = delete;
    ASIOBuffers& operator=(const ASIOBuffers&) = delete;

    // Buffer creation and stream start. newDriver null: the first build on
    // the constructor's driver, with the half-second check. Non-null: a
    // rebuild on a reopened driver (sample-rate change); the pair selected
    // before stays selected. Only on a ready object (bInitSuccess).
    bool CreatePrimaryBuffer(IASIO* newDriver);
    // Stops the driver (always), disposes its buffers when created, frees the
    // arrays, the generators, the scratch and the discard half and nulls
    // their pointers.
    void ReleaseBuffers();
    // Plays pair p (an engine pair index, see PairSlotCount) from the next
    // buffer switch on and logs "Using: ...". A p outside the pair slots
    // selects nothing: no pair is played.
    void SelectOutputPair(int p);
    // Opens the switches' gate and calls the driver's start; sets started.
    // False (gate closed again) when the driver refuses to start.
    bool StartStream();

    // Playback and rate control, used by the engine's front end.
    PlayResult GenerateSineWav(double frequency, double seconds, unsigned attenuation);
    PlayResult GenerateSweepWav(double freqStart, double freqEnd, double seconds,
                                unsigned attenuation);
    PlayResult PlayPinkNoise(double seconds, unsigned attenuation);
    PlayResult PlayWhiteNoise(double seconds, unsigned attenuation);
    void StopGenerators();
    void SetChannelMode(int mode);
    void SetLinearSweep();
    void SetLogSweep();
    int GetSampleRate();
    bool SetSampleRate(unsigned rate);

    bool bInitSuccess;          // init accepted and sample type supported
    bool started;               // the stream of the present buffer set was started
    char errorText[128];        // the driver's text after a refused init
    char driverName[128];
    HWND sysRef;
    int driverVersion;
    ASIOChannelInfo channelQuery;
    ASIOCallbacks callbacks;    // handed to createBuffers; outlives the buffers
    bool buffersCreated;        // disposeBuffers is due

private:
    // Asks the driver about output channel i after createBuffers into
    // channelInfos[i]; true when it is an active output of sampleType. An
    // active channel that is not gets isActive false.
    bool QueryOutputChannel(int i);
};

// The driver record and the host object.
extern AsioDriverState asioDriverInfo;
extern ASIOBuffers* pASIOBuffers;

// What the callbacks use. ptrHostASIO is borrowed, never released here.
extern IASIO* ptrHostASIO;
extern int dwBufferSizeBytes;            // bytes of one channel's half buffer
extern std::atomic<int> dwCountBuffers;  // buffer switches since the host object was built
extern SineGenerator* pSineGenerator;
extern PinkNoiseGenerator* pPinkNoiseGenerator;
extern WhiteNoiseGenerator* pWhiteNoiseGenerator;

// Driver start-up and device choice.
extern IASIO* ptrASIO;                 // owned by the driver list's record
extern AsioDriverList* pAsioDriverList;
extern HWND hwndSysRef;
extern int nCurrentDrvNum;
extern int nRequestedDrvNum;           // 0 at load, -1 once the first start-up begins
extern int lnumDevs;
extern bool bDrvUnavailable[16];
extern int bFirstInit;                 // 1 at load

// Driver callbacks (driver's thread). See AsioCallbacks.cpp for their rules.
void bufferSwitchInt16(long index, ASIOBool directProcess);
void bufferSwitchInt24(long index, ASIOBool directProcess);
void bufferSwitchInt32(long index, ASIOBool directProcess);
void bufferSwitchFloat32(long index, ASIOBool directProcess);
// The buffer switch for a playable output sample type (16, 17, 18, 19, 27).
void (*BufferSwitchFor(int type))(long, ASIOBool);
void sampleRateDidChangeCallback(ASIOSampleRate rate);
// Any thread of the driver, known to the system or not: answers and records
// only (see AsioMessages.cpp).
long asioMessages(long selector, long value, void* message, double* opt);

// The delivery of what asioMessages recorded: the log lines, then a
// WM_ASIO_RESET to the dialog when a reset was asked for and none is queued.
// The delivery thread runs it every few milliseconds from the first
// InitAsioDriver to ExitAsio(true); tests may call it themselves.
void DeliverAsioMessages();
void StartAsioMessageDelivery();
void StopAsioMessageDelivery();

// Sample conversions used by the buffer switches.
void Int32ToFloat32(void* samples, unsigned count);  // in place, times 2^-31
void PackInt24(const int32_t* source, unsigned char* destination, int count);
void WriteScratchToChannels(void* target, void* other, AsioDriverState& state);

// The planner's figures that a tone or sweep request refused for its length
// hands back (PlayResult's cycles, samples, leastSeconds and leastCycles),
// from the generators' own queries at this rate and buffer size. The play
// requests fill them in; tests ask them at rates no device is built for.
void AddToneFigures(PlayResult& result, double rate, double frequency, double seconds,
                    unsigned framesPerBuffer);
void AddSweepFigures(PlayResult& result, double rate, unsigned framesPerBuffer);

// "ASIO sample type: " and the type's name, ending the log line.
void LogSampleType(int type);
// The output list's label of a pair whose channels are named first and second:
// "Out 1 / 2" when first ends in a blank and a digit, else "Out L / Out R".
void BuildPairLabel(char (&label)[128], const char* first, const char* second);
