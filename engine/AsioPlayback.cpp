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
// A rate change releases the buffer set before it asks the driver for the
// new rate. When the driver refuses the rate, its object is still open and
// initialised: the buffer set is built again on it at the rate it reports,
// so the stream, the rate query and Play go on working. A failed rate change
// can still leave the host object without a buffer set (that rebuild failed)
// or holding a driver object that has been released (the driver could not be
// reopened, or refused init). From then on the host object no longer counts
// as initialised: the rate query answers 0, the choice of output pair and
// the play requests do nothing. When the driver object is gone, ptrHostASIO
// is null, so that nothing (the rate query, a later rate change, the host
// object's destructor at a rebuild or at the end) reaches the released
// object; a later rate change is then refused. A successful rate change, or
// a rebuild of the host object, makes the engine whole again.
//
// `started` describes the stream of the present buffer set: releasing the set
// stops the stream and clears it, and only a successful start sets it, so
// after a rebuild whose start was refused the play requests try again.
#include "AsioHost.h"

#include <cmath>
#include <cstdio>
#include <cstring>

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

// The engine pair the host object plays. The record outlives the host
// object; without one it selects nothing.
int HostPair() {
    return pASIOBuffers != nullptr ? asioDriverInfo.selectedPair.load() : -1;
}

// A play request's result as it stands against the present engine.
PlayResult Result(PlayRefusal refusal, const char* reason) {
    PlayResult r;
    r.started = refusal == PlayRefusal::kNone;
    r.reason = reason;
    r.refusal = refusal;
    r.pair = HostPair();
    r.sampleRate = pASIOBuffers != nullptr ? asioDriverInfo.sampleRate : 0.0;
    r.framesPerBuffer = pASIOBuffers != nullptr ? asioDriverInfo.preferredSize : 0;
    r.leastSeconds = 0.0;
    r.cycles = 0;
    r.samples = 0;
    r.leastCycles = 0;
    return r;
}

PlayResult Started() { return Result(PlayRefusal::kNone, nullptr); }

// Writes "Failed: <function> - <words>" and refuses with the words as reason.
PlayResult Refuse(const char* function, PlayRefusal refusal, const char* words) {
    char line[160];
    std::snprintf(line, sizeof line, "Failed: %s - %s", function, words);
    DbgLog(line);
    return Result(refusal, words);
}

// What a generator's start made of a request, as the play request's result;
// every refusal writes its line, in the words of the rule the planner
// applies. figures(result) adds the planner's counts (AddToneFigures,
// AddSweepFigures); it is asked only for a request that was too short.
template <typename Figures>
PlayResult FromGenerator(const char* function, StartOutcome outcome, bool noise, Figures figures) {
    PlayResult r;
    switch (outcome) {
    case StartOutcome::kArmed: return Started();
    case StartOutcome::kBusy:
        return Refuse(function, PlayRefusal::kBusy, "generator still active!");
    case StartOutcome::kTooFewCycles:
        r = Refuse(function, PlayRefusal::kTooFewCycles, "fewer than 2 whole cycles!");
        break;
    case StartOutcome::kTooFewSamples:
        r = Refuse(function, PlayRefusal::kTooShort,
                   noise ? "no samples at this sample rate!" : "not longer than one buffer!");
        break;
    case StartOutcome::kDecayUnplaceable:
        r = Refuse(function, PlayRefusal::kTooShort, "not longer than one buffer with its decay!");
        break;
    case StartOutcome::kSweepTooShort:
        r = Refuse(function, PlayRefusal::kTooShort, "shorter than 1.5 buffers!");
        break;
    case StartOutcome::kNoState:
    default:
        return Refuse(function, PlayRefusal::kNoState,
                      noise ? "no random state!" : "no fade table!");
    }
    figures(r);
    return r;
}

// A noise has no counts of its own to tell: it is refused only for a
// duration shorter than one sample period.
void NoNoiseFigures(PlayResult&) {}

// A play request's argument checks, made in order until one fails: that one
// writes its "Failed: <Function> - <what>" line, and <what> is the reason
// handed back to the caller.
class Checks {
public:
    // True when the request must go no further.
    bool Refuse(bool condition, const char* line) {
        if (condition) {
            DbgLog(line);
            line_ = line;
        }
        return condition;
    }
    PlayResult Refused() const {
        return Result(PlayRefusal::kArgument, std::strstr(line_, " - ") + 3);
    }

private:
    const char* line_ = nullptr;
};

// The driver refused a new rate but is still open and initialised: it plays
// on at the rate it reports (the last one known when it reports none) with a
// new buffer set. Without one the host object no longer counts as initialised.
void RebuildAtDriverRate(ASIOBuffers& host) {
    double rate = 0.0;
    if (ptrHostASIO->getSampleRate(&rate) == ASE_OK) {
        asioDriverInfo.sampleRate = rate;
    }
    if (!host.CreatePrimaryBuffer(ptrHostASIO)) {
        host.bInitSuccess = false;
    }
}

// A generator is armed only where the switches will write it: on a buffer
// set whose selected pair can play, with its stream running (a start
// refused when the buffer set was built is tried again here).
PlayResult StreamReadyFor(const void* generator, const char* function) {
    if (generator == nullptr) {
        return Result(PlayRefusal::kNoEngine, nullptr);
    }
    if (!PairPlays(asioDriverInfo, asioDriverInfo.selectedPair.load())) {
        return Refuse(function, PlayRefusal::kPairUnusable, "output pair not usable!");
    }
    // Every planner counts samples from the rate; one that is no number of
    // samples per second (see UsableSampleRate) reaches none of them.
    if (!UsableSampleRate(asioDriverInfo.sampleRate)) {
        return Refuse(function, PlayRefusal::kNoRate, "no usable sample rate!");
    }
    if (!pASIOBuffers->started && !pASIOBuffers->StartStream()) {
        DbgLog("Can't start!");
        return Result(PlayRefusal::kStartRefused, "Can't start!");
    }
    return Started();
}

}  // namespace

// ---------------------------------------------------------------------------
// Play requests: checks in the order of their tables, first failure only.

PlayResult PlaySineWav(double frequency, double seconds, unsigned attenuationDb) {
    AsioEngineGuard guard;
    Checks check;
    if (check.Refuse(attenuationDb > kMaxAttenuationDb,
                     "Failed: PlaySineWav - antenuation dB greater than 90!") ||
        check.Refuse(SecondsTooShort(seconds, true),
                     "Failed: PlaySineWav - seconds less than 0.01!") ||
        check.Refuse(seconds > kMaxTimedSeconds, "Failed: PlaySineWav - seconds greater than 120!") ||
        check.Refuse(frequency > kMaxFrequency,
                     "Failed: PlaySineWav - Frequency greater than 22050!") ||
        check.Refuse(RefusedFrequencyLow(frequency),
                     "Failed: PlaySineWav - Frequency less than 10 hz!")) {
        return check.Refused();
    }
    if (!HostReady()) {
        return Result(PlayRefusal::kNoEngine, nullptr);
    }
    return pASIOBuffers->GenerateSineWav(frequency, seconds, attenuationDb);
}

PlayResult PlaySweepWav(double freqStart, double freqEnd, double seconds, unsigned attenuationDb) {
    AsioEngineGuard guard;
    Checks check;
    if (check.Refuse(attenuationDb > kMaxAttenuationDb,
                     "Failed: PlaySweepWav - antenuation dB greater than 90!") ||
        check.Refuse(SecondsTooShort(seconds, false),
                     "Failed: PlaySweepWav - seconds less than 0.01!") ||
        check.Refuse(seconds > kMaxTimedSeconds, "Failed: PlaySweepWav - seconds greater than 120!") ||
        check.Refuse(freqStart > kMaxFrequency,
                     "Failed: PlaySweepWav - freqStart greater 22050 hz!") ||
        check.Refuse(RefusedFrequencyLow(freqStart),
                     "Failed: PlaySweepWav - Frequency less than 10 hz!") ||
        check.Refuse(freqEnd > kMaxFrequency,
                     "Failed: PlaySweepWav - Frequency greater than 22050 hz!") ||
        check.Refuse(RefusedFrequencyLow(freqEnd),
                     "Failed: PlaySweepWav - Frequency less than 10 hz!")) {
        return check.Refused();
    }
    if (!HostReady()) {
        return Result(PlayRefusal::kNoEngine, nullptr);
    }
    return pASIOBuffers->GenerateSweepWav(freqStart, freqEnd, seconds, attenuationDb);
}

PlayResult PlayPinkNoise(double seconds, unsigned attenuationDb) {
    AsioEngineGuard guard;
    Checks check;
    if (check.Refuse(attenuationDb > kMaxAttenuationDb,
                     "Failed: PlayPinkNoise - antenuation dB greater than 90!") ||
        check.Refuse(SecondsTooShort(seconds, true),
                     "Failed: PlayPinkNoise - seconds less than 0.01!")) {
        return check.Refused();
    }
    if (!HostReady()) {
        return Result(PlayRefusal::kNoEngine, nullptr);
    }
    return pASIOBuffers->PlayPinkNoise(seconds, attenuationDb);
}

PlayResult PlayWhiteNoise(double seconds, unsigned attenuationDb) {
    AsioEngineGuard guard;
    Checks check;
    if (check.Refuse(attenuationDb > kMaxAttenuationDb,
                     "Failed: PlayWhiteNoise - antenuation dB greater than 90!") ||
        check.Refuse(SecondsTooShort(seconds, true),
                     "Failed: PlayWhiteNoise - seconds less than 0.01!")) {
        return check.Refused();
    }
    if (!HostReady()) {
        return Result(PlayRefusal::kNoEngine, nullptr);
    }
    return pASIOBuffers->PlayWhiteNoise(seconds, attenuationDb);
}

void StopAllGenerators() {
    AsioEngineGuard guard;
    // Without a host object there is no generator; the pointers are null then.
    if (pASIOBuffers != nullptr) {
        pASIOBuffers->StopGenerators();
    }
}

GeneratorActivity AsioGeneratorActivity() {
    AsioEngineGuard guard;
    // The acquire loads pair with the release store by which a generator's
    // last fill ends its signal: what it wrote is done when its flag reads clear.
    GeneratorActivity a;
    a.active = (pSineGenerator != nullptr &&
                (pSineGenerator->bToneActive.load(std::memory_order_acquire) ||
                 pSineGenerator->bSweepActive.load(std::memory_order_acquire))) ||
               (pPinkNoiseGenerator != nullptr &&
                pPinkNoiseGenerator->run.bActive.load(std::memory_order_acquire)) ||
               (pWhiteNoiseGenerator != nullptr &&
                pWhiteNoiseGenerator->run.bActive.load(std::memory_order_acquire));
    a.switches = pASIOBuffers != nullptr ? dwCountBuffers.load() : 0;
    a.bufferMs = pSineGenerator != nullptr && asioDriverInfo.sampleRate > 0
                     ? 1000.0 * asioDriverInfo.preferredSize / asioDriverInfo.sampleRate
                     : 0.0;
    return a;
}

void SelectAsioOutput(int pair) {
    AsioEngineGuard guard;
    if (!HostReady()) {
        return;
    }
    pASIOBuffers->SelectOutputPair(pair);
}

int SelectedAsioPair() {
    AsioEngineGuard guard;
    return HostPair();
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
// The planner's figures of a refused request.

void AddToneFigures(PlayResult& result, double rate, double frequency, double seconds,
                    unsigned framesPerBuffer) {
    ToneLayout layout;
    const StartOutcome outcome = SineGenerator::LayOutTone(rate, frequency, seconds, framesPerBuffer, layout);
    result.cycles = layout.cycles;
    result.samples =
        outcome == StartOutcome::kDecayUnplaceable ? layout.spannedSamples : layout.cycleSamples;
    result.leastSeconds = SineGenerator::LeastToneSeconds(rate, frequency, framesPerBuffer);
    result.leastCycles =
        result.leastSeconds > 0 ? SineGenerator::WholeCycles(frequency, result.leastSeconds) : 0;
}

void AddSweepFigures(PlayResult& result, double rate, unsigned framesPerBuffer) {
    result.leastSeconds = SineGenerator::LeastSweepSeconds(rate, framesPerBuffer);
}

// ---------------------------------------------------------------------------
// Host methods. The play methods run only on an initialised host object.

PlayResult ASIOBuffers::GenerateSineWav(double frequency, double seconds, unsigned attenuation) {
    const PlayResult ready = StreamReadyFor(pSineGenerator, "PlaySineWav");
    if (!ready.started) {
        return ready;
    }
    DbgLogInt("GenerateSineWav - dwCountBuffers", dwCountBuffers.load());
    const double rate = asioDriverInfo.sampleRate;
    const unsigned frames = pSineGenerator->framesPerBuffer;
    const auto figures = [&](PlayResult& r) { AddToneFigures(r, rate, frequency, seconds, frames); };
    return FromGenerator("PlaySineWav", pSineGenerator->StartTone(rate, frequency, seconds, attenuation),
                         false, figures);
}

PlayResult ASIOBuffers::GenerateSweepWav(double freqStart, double freqEnd, double seconds,
                                         unsigned attenuation) {
    const PlayResult ready = StreamReadyFor(pSineGenerator, "PlaySweepWav");
    if (!ready.started) {
        return ready;
    }
    DbgLogInt("GenerateSweepWav - dwCountBuffers", dwCountBuffers.load());
    const double rate = asioDriverInfo.sampleRate;
    const unsigned frames = pSineGenerator->framesPerBuffer;
    const auto figures = [&](PlayResult& r) { AddSweepFigures(r, rate, frames); };
    // A sweep that is still writing (its stop has not reached a buffer yet,
    // or the driver stopped switching) is busy like every other generator:
    // its own start would take the request as a restart of the running
    // sweep and drop these values, while the dialog showed them playing.
    const StartOutcome outcome =
        pSineGenerator->bSweepActive.load(std::memory_order_acquire)
            ? StartOutcome::kBusy
            : pSineGenerator->StartSweep(rate, freqStart, freqEnd, seconds, attenuation);
    return FromGenerator("PlaySweepWav", outcome, false, figures);
}

// The noise generators take the rate cut toward zero to a whole number (a
// usable rate, checked before, is one of 1 to 10 million). A duration whose
// sample count exceeds 32 bits is held at the longest count that fits by the
// generators themselves.
PlayResult ASIOBuffers::PlayPinkNoise(double seconds, unsigned attenuation) {
    const PlayResult ready = StreamReadyFor(pPinkNoiseGenerator, "PlayPinkNoise");
    if (!ready.started) {
        return ready;
    }
    DbgLogInt("PlayPinkNoise - dwCountBuffers", dwCountBuffers.load());
    return FromGenerator("PlayPinkNoise",
                         pPinkNoiseGenerator->Start(static_cast<unsigned>(asioDriverInfo.sampleRate),
                                                    seconds, attenuation),
                         true, NoNoiseFigures);
}

PlayResult ASIOBuffers::PlayWhiteNoise(double seconds, unsigned attenuation) {
    const PlayResult ready = StreamReadyFor(pWhiteNoiseGenerator, "PlayWhiteNoise");
    if (!ready.started) {
        return ready;
    }
    DbgLogInt("PlayWhiteNoise - dwCountBuffers", dwCountBuffers.load());
    return FromGenerator("PlayWhiteNoise",
                         pWhiteNoiseGenerator->Start(static_cast<unsigned>(asioDriverInfo.sampleRate),
                                                     seconds, attenuation),
                         true, NoNoiseFigures);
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
    if (result == ASE_OK && !UsableSampleRate(asioDriverInfo.sampleRate)) {
        DbgLog("Failed: GetSampleRate - no usable sample rate");
        return 0;
    }
    if (result == ASE_OK) {
        int hz = WholeHertz(asioDriverInfo.sampleRate);
        DbgLogInt("Current sample rate", hz);
        return hz;
    }
    DbgLog(result == ASE_NotPresent ? "Failed: GetSampleRate - No external clock I/O"
                                    : "Failed: function GetSampleRate - Reason unknown");
    DbgLogInt("Last known sample rate", WholeHertz(asioDriverInfo.sampleRate));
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
    // is freed; from here on there is no buffer set, and no running stream,
    // until a rebuild.
    ReleaseBuffers();
    started = false;
    if (ptrHostASIO->setSampleRate(requested) != ASE_OK) {
        DbgLogInt("Couldn't set sound card to requested sample rate", static_cast<int>(rate));
        DbgLog("Ensure you don't have 'Rate Locked' set in the sound card's control panel.");
        RebuildAtDriverRate(*this);
        return false;
    }
    ptrHostASIO->getSampleRate(&asioDriverInfo.sampleRate);   // its answer is not examined
    DbgLog("");
    DbgLogInt("Set sample rate", WholeHertz(asioDriverInfo.sampleRate));
    return true;
}
