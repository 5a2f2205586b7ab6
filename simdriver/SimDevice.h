// The simulated ASIO device: a stand-in for a sound card's driver that
// behaves as a real one does towards a host (buffers of each channel's sample
// type, a streaming thread that calls bufferSwitch with alternating halves at
// the pace of the sample rate from start to stop, outputReady), and that can
// be told to misbehave in the ways real drivers do.
//
// How to use it
// -------------
// In-process, without COM (engine tests):
//
//     using namespace parvexsim;
//     DeviceSettings s = StereoPreset();
//     s.outputs[1].type = ASIOSTInt16LSB;          // any knob below
//     auto dev = SimDevice::Install(TestClsid(1), s);
//     IASIO* drv = dev->CreateDriver();            // one reference, no COM
//     ... the engine drives it ...
//     drv->Release();
//     EXPECT_EQ(dev->Events(), (std::vector<std::string>{"1 create", "1 init",
//               "1 createBuffers", "1 start", "1 stop", "1 disposeBuffers",
//               "1 release"}));
//     EXPECT_TRUE(dev->Violations().empty());
//
// Through COM in the test's own process (driver list, sample-rate change,
// which release the driver object and create a new one): register the device
// in the Wine registry with RegisterDevice(clsid, settings, dllPath) so that
// "software\asio" and the class key exist, then call RegisterClassObject(clsid)
// after CoInitialize: CoCreateInstance in this process is then served by this
// library (the same SimDevice objects the test inspects), not by a second copy
// inside ParvexSimAsio.dll. Without it COM loads ParvexSimAsio.dll, which
// reads the settings from the registry the first time the class id is asked
// for in that process and keeps them for the process's life (a change needs
// a new process or another class id); that is how Parvex.exe sees the
// device. Call UnregisterDevice(clsid) when done.
//
// Across processes (Parvex.exe end-to-end): register with simreg.exe or
// RegisterDevice, set recordPath / eventLogPath, read the WAV and the event
// log file afterwards; RequestReset(clsid) from any process makes the device
// send kAsioResetRequest from its streaming thread.
//
// A device (one class id) outlives its driver objects: the current sample
// rate, the event record, the counters and the timings belong to the device,
// so a rate set on one driver object is what the next one created reports,
// as with a real card. A released driver object is kept (not freed) until the
// process ends, so that a host calling it after its last Release is recorded
// as a violation instead of crashing at random.
//
// Registry layout written by RegisterDevice (all values REG_SZ):
//   HKLM\SOFTWARE\ASIO\<name>: "clsid" = "{...}", "description" = <name>
//   HKLM\SOFTWARE\Classes\CLSID\{...}: default = <name>
//   HKLM\SOFTWARE\Classes\CLSID\{...}\InprocServer32: default = DLL path,
//       "ThreadingModel" = "Apartment"
//   HKLM\SOFTWARE\ParvexSim\Devices\{...}: one value per setting, named and
//       written as by SettingsToText below (e.g. "Outputs" = "8"; channel
//       names are joined by '|', which a name therefore cannot hold).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AsioDriverInterface.h"

namespace parvexsim {

struct ChannelSettings {
    std::string name;                       // at most 31 characters are reported
    long group = 0;                         // channelGroup
    ASIOSampleType type = ASIOSTInt32LSB;   // any code, unsupported ones included
    bool active = true;                     // false: isActive stays ASIOFalse even with buffers
};

// DeviceSettings::outputCountAnswer's value for "the real count".
constexpr long kActualCount = -2147483647L - 1;

struct DeviceSettings {
    std::string name = "Parvex Simulated Device";  // getDriverName; the "software\asio" key name
    long version = 1;                              // getDriverVersion
    std::vector<ChannelSettings> inputs;
    std::vector<ChannelSettings> outputs;

    long minSize = 64;
    long maxSize = 8192;
    long preferredSize = 512;
    long granularity = -1;  // -1: powers of two between min and max, as drivers report it
    // The preferred size at a given rate (exact match), else preferredSize.
    std::vector<std::pair<double, long>> preferredSizeByRate;

    // The rate at the device's first use in a process. Any value is reported
    // as it is; one that is not positive and finite paces the stream as
    // 48000 Hz does.
    double sampleRate = 48000.0;
    std::vector<double> supportedRates; // empty: every rate above 0
    ASIOError canSampleRateRefusal = ASE_NoClock;  // canSampleRate/setSampleRate of an unsupported rate
    ASIOError setSampleRateError = ASE_OK;         // not ASE_OK: setSampleRate always answers it
    ASIOError getSampleRateError = ASE_OK;         // not ASE_OK: getSampleRate answers it, writes nothing

    bool initFails = false;             // init answers ASIOFalse
    std::string errorText;              // getErrorMessage (at most 123 characters)
    ASIOError createBuffersError = ASE_OK;  // not ASE_OK: createBuffers answers it, makes nothing
    ASIOError startError = ASE_OK;          // not ASE_OK: start answers it, nothing streams
    // Start calls that the device refuses with ASE_HWMalfunction, by number:
    // the device counts the start calls of all its driver objects from 1
    // (e.g. {2, 3}: the first start streams, the next two are refused, the
    // fourth streams again).
    std::vector<long> refusedStarts;
    bool outputReadySupported = true;   // outputReady answers ASE_OK, else ASE_NotPresent

    bool fast = false;                  // no pacing: switches follow each other at once
    bool switchInStart = false;         // the first bufferSwitch (half 0) runs inside start()
    long switchLimit = -1;              // >= 0: after that many switches the stream stalls
    long inputLatency = -1;             // -1: the current buffer size
    long outputLatency = -1;            // -1: twice the current buffer size

    // Recording: the output channels listed are written, interleaved, to a WAV
    // file in the first listed channel's sample type (16, 17, 18, 19 or 27;
    // channels of another type are not recorded). Each createBuffers starts a
    // file: the first in a process at recordPath, later ones at
    // <stem>-2<ext>, <stem>-3<ext>, ... (a rate change makes a new driver
    // object, and a WAV file holds one rate).
    std::string recordPath;
    std::vector<long> recordChannels;
    std::uint64_t recordMaxFrames = 48000ull * 600;  // frames per file, then no more

    std::string eventLogPath;           // every Events() line is also appended here

    // Answers and calls that no sound driver should make, seen in real ones;
    // a host must survive them. Every half of every buffer is followed by
    // guard bytes, checked after each switch and when the buffers are freed:
    // a write past a half is the violation "<object> write past output <n>
    // half <h>" (or "input").
    long outputCountAnswer = kActualCount;  // getChannels' output count; kActualCount: outputs.size()
    long nullBufferChannel = -1;     // >= 0: createBuffers succeeds but leaves this output's buffers null
    bool switchBeforeStart = false;  // createBuffers calls bufferSwitch (half 0) before it returns
    bool switchAfterStop = false;    // stop calls bufferSwitch (half 0) once the stream has ended
    // While streaming, one more bufferSwitch ahead of each of the stream's
    // own, with these half indexes in turn (e.g. {2, -1}: neither 0 nor 1,
    // as a broken driver might pass). Such a call is not counted in
    // SwitchCount() nor recorded (BadIndexSwitches() counts it); the guard
    // bytes are checked after it.
    std::vector<long> badSwitchIndexes;
    // Driver messages as troublesome drivers send them.
    // resetFlood: while streaming, the streaming thread asks for a reset
    // (kAsioResetRequest) without pause, until the next switch is due, the
    // whole time (the requests are not written to Events(): they are
    // counted in FloodRequests()).
    bool resetFlood = false;
    // foreignMessages: every asioMessage call is made as a thread that the
    // system does not know makes it (see SimForeignThread.h).
    bool foreignMessages = false;
    // Asked of the host, (selector, value) in order, from inside a
    // successful createBuffers, as many drivers ask what the host supports.
    std::vector<std::pair<long, long>> createBuffersMessages;
    // A message sent now and then from the streaming thread, as drivers send
    // kAsioResyncRequest after each dropout or kAsioLatenciesChanged:
    // messageSelector (value 0) right after every messageEvery-th switch of a
    // stream (0: never), at most messageCount times in all over the device's
    // driver objects (-1: without end). They are counted in
    // PeriodicMessages(), not written to Events() one by one: the last one
    // of messageCount writes "<object> message <selector> sent <count> times".
    // E.g. 512 frames at 48 kHz with messageEvery 9 send one every 96 ms.
    long messageSelector = kAsioResyncRequest;
    long messageEvery = 0;
    long messageCount = -1;
};

// The two presets that the run command registers.
DeviceSettings StereoPreset();        // "Parvex Simulated Stereo": 2 in, 2 out, Int32LSB
DeviceSettings EightChannelPreset();  // "Parvex Simulated 8-Channel": 2 in, 8 out, Float32LSB
extern const CLSID kStereoClsid;      // {B2390769-B0E4-4D89-9501-29FAACF893B0}
extern const CLSID kEightChannelClsid;// {8C1FD696-6A83-463F-95DA-3B26382B2551}
// Class ids free for tests: {686B1A0E-6F73-4BF9-A2B6-83E6BFA2D5nn}, nn = n (0..255).
// Test programs run side by side and share the prefix's registry: those that
// register devices hold the CTest lock "parvex_asio_registry"; the simulated
// device's own tests use n = 250..253 there.
CLSID TestClsid(int n);
// n output (and input) channels "Out 1".."Out n" ("In 1"...) of one type.
std::vector<ChannelSettings> NumberedChannels(int n, ASIOSampleType type, const char* prefix);

std::string ClsidToString(const CLSID& clsid);        // "{XXXXXXXX-...}" in capitals
bool ClsidFromText(const std::string& text, CLSID* clsid);

// Settings as (value name, text) pairs, the form of the registry and of
// simreg's key=value arguments; ApplySetting answers false for an unknown name
// or unreadable text and then leaves the settings as they were.
std::vector<std::pair<std::string, std::string>> SettingsToText(const DeviceSettings& s);
bool ApplySetting(DeviceSettings* s, const std::string& name, const std::string& text);

// Registration in the registry of the current (Wine) prefix; 0 or a Win32 error.
long RegisterDevice(const CLSID& clsid, const DeviceSettings& s, const std::string& dllPath);
long UnregisterDevice(const CLSID& clsid);  // its "software\asio" key(s), class key, settings
bool LoadSettings(const CLSID& clsid, DeviceSettings* s);  // false: no settings key
// The Windows path (Z:\...) of the ParvexSimAsio.dll built with this library.
std::string BuiltDllPath();

// Makes the device of clsid send kAsioResetRequest from its streaming thread
// (before its next buffer switch; while stopped, once it streams again).
// The request goes to the device installed in this process if there is one,
// else to the device loaded from the registry in whatever process (e.g. the
// ParvexSimAsio.dll inside Parvex.exe); false when there is none.
bool RequestReset(const CLSID& clsid);
// The auto-reset event the device polls: "ParvexSimReset{clsid}" for devices
// loaded from the registry, with ".<process id>" appended for installed ones.
std::string ResetEventName(const CLSID& clsid, bool thisProcessOnly);

// Timing of the host's bufferSwitch calls, in microseconds.
struct SwitchTimes {
    std::uint64_t count = 0;
    double mean = 0, p50 = 0, p90 = 0, p99 = 0, p999 = 0, max = 0;
};

class SimDevice {
public:
    // Sets the device of clsid in this process to these settings (the current
    // rate becomes s.sampleRate; record, counters and timings are cleared).
    static std::shared_ptr<SimDevice> Install(const CLSID& clsid, const DeviceSettings& s);
    // The device of clsid: installed, or loaded from the registry at first use.
    static std::shared_ptr<SimDevice> Find(const CLSID& clsid);

    IASIO* CreateDriver();              // a new driver object holding one reference

    const CLSID& Clsid() const;
    DeviceSettings Settings() const;
    double CurrentRate() const;

    // Calls in order, one line each: "<object> create", "<object> init",
    // "<object> setSampleRate <rate>", "<object> createBuffers", "<object> start",
    // "<object> stop", "<object> disposeBuffers", "<object> release",
    // "<object> message <selector> <value> -> <answer>"; <object> counts the
    // driver objects of this device from 1. Failed calls end in " failed".
    std::vector<std::string> Events() const;
    // Order faults by the host, e.g. "1 disposeBuffers while running",
    // "1 release while running", "1 release with buffers",
    // "1 createBuffers with buffers", "1 start without buffers",
    // "1 start before init", "1 getSampleRate after release",
    // "1 bufferSwitch after stop" (the device's own promise).
    std::vector<std::string> Violations() const;

    long SwitchCount() const;           // bufferSwitch calls made, all objects
    long FloodRequests() const;         // reset requests made by resetFlood, all objects
    long PeriodicMessages() const;      // messages sent by messageEvery, all objects
    long BadIndexSwitches() const;      // bufferSwitch calls made by badSwitchIndexes, all objects
    long OutputReadyCount() const;      // outputReady calls answered ASE_OK or not
    long LiveDrivers() const;           // driver objects not yet released
    // The callback record the host handed to the last createBuffers (the
    // device itself works on a copy; a real driver may keep the pointer).
    const ASIOCallbacks* HandedCallbacks() const;
    bool Streaming() const;
    // Waits until SwitchCount() >= count; false on timeout.
    bool WaitForSwitches(long count, DWORD timeoutMs) const;
    SwitchTimes Timings() const;        // the last 2^18 switches at most
    void ResetTimings();

    // Asks the host through its asioMessage callback and answers the host's
    // answer: on the streaming thread before the next switch when streaming,
    // else at once on this thread; -1 when no callbacks were given yet or the
    // streaming thread did not deliver it within two seconds.
    long SendHostMessage(long selector, long value);
    // Calls the host's bufferSwitch from `threads` threads (at most 64) at
    // once, each `switchesEach` times with alternating halves, whether the
    // stream runs or not, as a broken driver might; answers the calls made,
    // -1 when no buffers exist. The event "<object> bufferSwitch from <n>
    // threads" records it; halves are guard-checked afterwards.
    long SwitchFromThreads(int threads, long switchesEach);

    struct Impl;
    explicit SimDevice(std::unique_ptr<Impl> impl);
    ~SimDevice();
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
};

// COM in this process: CoRegisterClassObject for the device of clsid (Find),
// so that CoCreateInstance(clsid, ..., clsid) in this process creates this
// library's driver objects. COM keeps such a registration per apartment: call
// it on the thread that creates the driver (or from a multithreaded
// apartment). Answers the cookie for RevokeClassObject, 0 on failure.
DWORD RegisterClassObject(const CLSID& clsid);
void RevokeClassObject(DWORD cookie);

// For the COM server: the class factory of clsid's device, or null.
IClassFactory* NewClassFactory(const CLSID& clsid);
// For DllCanUnloadNow: driver objects ever made in this process (released
// ones are kept, see above), class factories and server locks.
long LiveComObjects();

}  // namespace parvexsim
