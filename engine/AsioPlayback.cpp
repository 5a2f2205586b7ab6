// Everything the dialog does while the engine runs: the play requests with
// their parameter checks, stop, output pair, channel mode, sweep kind, and the
// query and change of the sample rate.
//
// Threads: the front-end functions run under the engine lock on the
// user-interface thread (the channel mode also on the dialog's worker). The
// buffer switches run meanwhile on the driver's thread without a lock; they
// see a generator only once its start has published its whole plan, and the
// rate change stops the stream before it frees anything.
//
// A failed rate change can leave the host object without a buffer set
// (setSampleRate refused), or holding a driver object that has been released
// (the driver could not be reopened, or refused init). From then on the host
// object no longer counts as initialised: the rate query answers 0, the
// choice of output pair and the play requests do nothing. When the driver
// object is gone, ptrHostASIO is null, so that nothing (the rate query, a
// later rate change, the host object's destructor at a rebuild or at the end)
// reaches the released object; a later rate change is then refused. While the
// driver object is still held (only setSampleRate failed) a later rate change
// is tried as usual. A successful rate change, or a rebuild of the host
// object, makes the engine whole again.
#include "AsioHost.h"

#include <cmath>

#include "AsioDriverList.h"
#include "AsioEngine.h"
#include "DbgLog.h"
#include "PinkNoiseGenerator.h"
#include "SineGenerator.h"
#include "WhiteNoiseGenerator.h"

namespace {

// Limits of the play requests.
const unsigned kMaxAttenuationDb = 90;
const double kMinSeconds = 0.01;
const double kMaxTimedSeconds = 120.0;
const double kMinFrequency = 10.0;
const double kMaxFrequency = 22050.0;

// After a failed rate change released the driver object, ptrHostASIO is null:
// nothing may call the released object, and the host object's
// ReleaseBuffers skips the driver while it is null.
bool HostDriverReleased() {
    return ptrHostASIO == nullptr;
}

bool HostReady() {
    return pASIOBuffers != nullptr && pASIOBuffers->bInitSuccess;
}

int FloorToInt(double value) {
    return static_cast<int>(std::floor(value));
}

// Refused as "seconds less than 0.01": below 0.01 s and not the until-stopped
// form (where allowed). -0.0 counts as 0 s and NaN as too short, so neither is
// ever planned.
bool SecondsTooShort(double seconds, bool untilStoppedAllowed) {
    if (untilStoppedAllowed && seconds < 0.0) {
        return false;
    }
    return !(seconds >= kMinSeconds);
}

bool RefusedFrequencyLow(double hz) {
    return !(hz >= kMinFrequency);   // NaN included
}

// Writes the refusal line; true when the request must go no further.
bool Refuse(bool condition, const char* line) {
    if (condition) {
        DbgLog(line);
    }
    return condition;
}

bool StartStreamIfNeeded() {
    if (!pASIOBuffers->started && !pASIOBuffers->StartStream()) {
        DbgLog("Can't start!");
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Play requests: checks in the order of their tables, first failure only.

void PlaySineWav(double frequency, double seconds, unsigned attenuationDb) {
    AsioEngineGuard guard;
    if (Refuse(attenuationDb > kMaxAttenuationDb,
               "Failed: PlaySineWav - antenuation dB greater than 90!") ||
        Refuse(SecondsTooShort(seconds, true),
               "Failed: PlaySineWav - seconds less than 0.01!") ||
        Refuse(seconds > kMaxTimedSeconds, "Failed: PlaySineWav - seconds greater than 120!") ||
        Refuse(frequency > kMaxFrequency, "Failed: PlaySineWav - Frequency greater than 22050!") ||
        Refuse(RefusedFrequencyLow(frequency), "Failed: PlaySineWav - Frequency less than 10 hz!")) {
        return;
    }
    if (HostReady()) {
        pASIOBuffers->GenerateSineWav(frequency, seconds, attenuationDb);
    }
}

void PlaySweepWav(double freqStart, double freqEnd, double seconds, unsigned attenuationDb) {
    AsioEngineGuard guard;
    if (Refuse(attenuationDb > kMaxAttenuationDb,
               "Failed: PlaySweepWav - antenuation dB greater than 90!") ||
        Refuse(SecondsTooShort(seconds, false),
               "Failed: PlaySweepWav - seconds less than 0.01!") ||
        Refuse(seconds > kMaxTimedSeconds, "Failed: PlaySweepWav - seconds greater than 120!") ||
        Refuse(freqStart > kMaxFrequency, "Failed: PlaySweepWav - freqStart greater 22050 hz!") ||
        Refuse(RefusedFrequencyLow(freqStart), "Failed: PlaySweepWav - Frequency less than 10 hz!") ||
        Refuse(freqEnd > kMaxFrequency, "Failed: PlaySweepWav - Frequency greater than 22050 hz!") ||
        Refuse(RefusedFrequencyLow(freqEnd), "Failed: PlaySweepWav - Frequency less than 10 hz!")) {
        return;
    }
    if (HostReady()) {
        pASIOBuffers->GenerateSweepWav(freqStart, freqEnd, seconds, attenuationDb);
    }
}

void PlayPinkNoise(double seconds, unsigned attenuationDb) {
    AsioEngineGuard guard;
    if (Refuse(attenuationDb > kMaxAttenuationDb,
               "Failed: PlayPinkNoise - antenuation dB greater than 90!") ||
        Refuse(SecondsTooShort(seconds, true),
               "Failed: PlayPinkNoise - seconds less than 0.01!")) {
        return;
    }
    if (HostReady()) {
        pASIOBuffers->PlayPinkNoise(seconds, attenuationDb);
    }
}

void PlayWhiteNoise(double seconds, unsigned attenuationDb) {
    AsioEngineGuard guard;
    if (Refuse(attenuationDb > kMaxAttenuationDb,
               "Failed: PlayWhiteNoise - antenuation dB greater than 90!") ||
        Refuse(SecondsTooShort(seconds, true),
               "Failed: PlayWhiteNoise - seconds less than 0.01!")) {
        return;
    }
    if (HostReady()) {
        pASIOBuffers->PlayWhiteNoise(seconds, attenuationDb);
    }
}

void StopAllGenerators() {
    AsioEngineGuard guard;
    // Without a host object there is no generator; the pointers are null then.
    if (pASIOBuffers != nullptr) {
        pASIOBuffers->StopGenerators();
    }
}

void SelectAsioOutput(int pair) {
    AsioEngineGuard guard;
    if (!HostReady()) {
        return;
    }
    pASIOBuffers->SelectOutputPair(pair);
}

void SetAsioChannelMode(int mode) {
    AsioEngineGuard guard;
    // Stored also without a host object: the next one plays it.
    asioDriverInfo.channelMode.store(mode);
}

void SetAsioLinearSweep() {
    AsioEngineGuard guard;
    if (pSineGenerator != nullptr) {
        pSineGenerator->bLogSweep.store(0);
    }
}

void SetAsioLogSweep() {
    AsioEngineGuard guard;
    if (pSineGenerator != nullptr) {
        pSineGenerator->bLogSweep.store(1);
    }
}

int GetCurrentSampleRate() {
    AsioEngineGuard guard;
    if (!HostReady()) {
        return 0;
    }
    return pASIOBuffers->GetSampleRate();
}

namespace {

// Every step of a rate change; false at the first that fails, after its own lines.
bool ChangeSampleRate(unsigned rate) {
    if (pASIOBuffers == nullptr || HostDriverReleased()) {
        return false;
    }
    if (!pASIOBuffers->SetSampleRate(rate)) {
        return false;
    }

    // The driver object is released and created anew for the same device,
    // although setSampleRate has already succeeded.
    pAsioDriverList->asioReleaseDriver(nCurrentDrvNum);
    ptrASIO = nullptr;
    ptrHostASIO = nullptr;
    pASIOBuffers->bInitSuccess = false;

    CoInitialize(nullptr);
    pAsioDriverList->asioOpenDriver(nCurrentDrvNum, &ptrASIO);
    if (ptrASIO == nullptr) {
        DbgLog("asioOpenDriver faled!");
        return false;
    }
    if (ptrASIO->init(hwndSysRef) == ASIOFalse) {
        return false;
    }
    // The new object is initialised; the facts read at construction stand.
    pASIOBuffers->bInitSuccess = true;
    if (!pASIOBuffers->CreatePrimaryBuffer(ptrASIO)) {
        pASIOBuffers->bInitSuccess = false;
        return false;
    }
    return true;
}

}  // namespace

bool ASIOSetSampleRate(unsigned rate) {
    AsioEngineGuard guard;
    if (ChangeSampleRate(rate)) {
        return true;
    }
    DbgLog("Failed: ASIOSetSampleRate - ASIO system not initialized!");
    return false;
}

// ---------------------------------------------------------------------------
// Host methods. The play methods run only on an initialised host object.

void ASIOBuffers::GenerateSineWav(double frequency, double seconds, unsigned attenuation) {
    if (pSineGenerator == nullptr || !StartStreamIfNeeded()) {
        return;
    }
    DbgLogInt("GenerateSineWav - dwCountBuffers", dwCountBuffers.load());
    pSineGenerator->StartTone(asioDriverInfo.sampleRate, frequency, seconds, attenuation);
}

void ASIOBuffers::GenerateSweepWav(double freqStart, double freqEnd, double seconds,
                                   unsigned attenuation) {
    if (pSineGenerator == nullptr || !StartStreamIfNeeded()) {
        return;
    }
    DbgLogInt("GenerateSweepWav - dwCountBuffers", dwCountBuffers.load());
    pSineGenerator->StartSweep(asioDriverInfo.sampleRate, freqStart, freqEnd, seconds,
                               attenuation);
}

// The noise generators take the rate cut toward zero to a whole number. A
// duration whose sample count exceeds 32 bits is held at the longest count
// that fits by the generators themselves.
void ASIOBuffers::PlayPinkNoise(double seconds, unsigned attenuation) {
    if (pPinkNoiseGenerator == nullptr || !StartStreamIfNeeded()) {
        return;
    }
    DbgLogInt("PlayPinkNoise - dwCountBuffers", dwCountBuffers.load());
    pPinkNoiseGenerator->Start(static_cast<unsigned>(asioDriverInfo.sampleRate), seconds,
                               attenuation);
}

void ASIOBuffers::PlayWhiteNoise(double seconds, unsigned attenuation) {
    if (pWhiteNoiseGenerator == nullptr || !StartStreamIfNeeded()) {
        return;
    }
    DbgLogInt("PlayWhiteNoise - dwCountBuffers", dwCountBuffers.load());
    pWhiteNoiseGenerator->Start(static_cast<unsigned>(asioDriverInfo.sampleRate), seconds,
                                attenuation);
}

void ASIOBuffers::StopGenerators() {
    if (pSineGenerator != nullptr) {
        pSineGenerator->Stop();
    }
    if (pPinkNoiseGenerator != nullptr) {
        pPinkNoiseGenerator->Stop();
    }
    if (pWhiteNoiseGenerator != nullptr) {
        pWhiteNoiseGenerator->Stop();
    }
}

void ASIOBuffers::SetChannelMode(int mode) {
    asioDriverInfo.channelMode.store(mode);
}

void ASIOBuffers::SetLinearSweep() {
    if (pSineGenerator != nullptr) {
        pSineGenerator->bLogSweep.store(0);
    }
}

void ASIOBuffers::SetLogSweep() {
    if (pSineGenerator != nullptr) {
        pSineGenerator->bLogSweep.store(1);
    }
}

int ASIOBuffers::GetSampleRate() {
    ASIOError result = ptrHostASIO->getSampleRate(&asioDriverInfo.sampleRate);
    if (result == ASE_OK) {
        int hz = FloorToInt(asioDriverInfo.sampleRate);
        DbgLogInt("Current sample rate", hz);
        return hz;
    }
    DbgLog(result == ASE_NotPresent ? "Failed: GetSampleRate - No external clock I/O"
                                    : "Failed: function GetSampleRate - Reason unknown");
    DbgLogInt("Last known sample rate", FloorToInt(asioDriverInfo.sampleRate));
    return 0;
}

bool ASIOBuffers::SetSampleRate(unsigned rate) {
    const double requested = static_cast<double>(rate);
    ASIOError answer = ptrHostASIO->canSampleRate(requested);
    if (answer == ASE_NoClock) {
        DbgLog("Failed: SetSampleRate");
        DbgLog("Ensure you don't have 'Rate Locked' set in the sound card's control panel,");
        DbgLogInt("...or perhaps requested sample rate is not supported", static_cast<int>(rate));
        return false;
    }
    if (answer == ASE_NotPresent) {
        DbgLog("Can't set requested sample rate: No external clock I/O");
        return false;
    }

    // Any other answer counts as possible. The stream stops before anything
    // is freed; from here on there is no buffer set until a rebuild.
    ReleaseBuffers();
    if (ptrHostASIO->setSampleRate(requested) != ASE_OK) {
        bInitSuccess = false;
        DbgLogInt("Couldn't set sound card to requested sample rate", static_cast<int>(rate));
        DbgLog("Ensure you don't have 'Rate Locked' set in the sound card's control panel.");
        return false;
    }
    ptrHostASIO->getSampleRate(&asioDriverInfo.sampleRate);   // its answer is not examined
    DbgLog("");
    DbgLogInt("Set sample rate", FloorToInt(asioDriverInfo.sampleRate));
    return true;
}
