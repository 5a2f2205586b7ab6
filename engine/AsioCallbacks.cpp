// The driver's callbacks: the four buffer switches and the sample-rate
// notice (the driver-message handler is in AsioMessages.cpp).
//
// Real-time rules for everything a buffer switch runs (the switches, the
// conversions and the generators' fills): no allocation, no lock, no log
// line, no wait, no exception, no call into the system; the only call out is
// the driver's outputReady. A switch uses only what was made before the
// driver's start (the buffer set of the host object, see AsioBuffers.cpp) and
// reads what the user-interface thread changes meanwhile (the selected pair,
// its flags, the channel mode, the generators' run flags) through atomics.
// Every switch first takes its turn at the gate (BufferSwitchGate.h); behind
// it the buffer set is complete and the index picks one of the two halves,
// so nothing here tests either. Only usable pairs (both channels active
// outputs of the output sample type, checked when the buffers were made) are
// written, so every clear, fill and conversion stays inside its channel's
// half; a generator armed while the selected pair is not usable writes
// into the buffer set's discard half instead, so that it still runs its
// course.
#include <cstring>

#include "AsioEngine.h"
#include "BufferSwitchGate.h"
#include "PinkNoiseGenerator.h"
#include "SineGenerator.h"
#include "WhiteNoiseGenerator.h"

namespace {

// Where a switch takes its samples from, in the order in which it asks.
enum class Source { kTone, kSweep, kPink, kWhite, kSilence };

// The first active source wins; the others are not called, so they neither
// advance nor end until the ones before them have ended. The acquire loads
// pair with the generators' release stores of their plans.
Source ChooseSource() {
    if (pSineGenerator->bToneActive.load(std::memory_order_acquire)) return Source::kTone;
    if (pSineGenerator->bSweepActive.load(std::memory_order_acquire)) return Source::kSweep;
    if (pPinkNoiseGenerator->run.bActive.load(std::memory_order_acquire)) return Source::kPink;
    if (pWhiteNoiseGenerator->run.bActive.load(std::memory_order_acquire)) return Source::kWhite;
    return Source::kSilence;
}

// The selected pair when it has a slot in the pair arrays and is usable, else
// -1 (a device with fewer than two output channels, one that offers no pair,
// or a pair with a channel of another sample type or an inactive one): then
// no pair is played, and nothing addresses a channel that does not exist or
// writes a half sized for another sample type.
int PlayedPair(const AsioDriverState& state) {
    const int p = state.selectedPair.load(std::memory_order_relaxed);
    return PairPlays(state, p) ? p : -1;
}

void* Half(const AsioDriverState& state, int channel, long index) {
    return state.bufferInfos[channel].buffers[index];
}

void ClearHalf(void* half) {
    std::memset(half, 0, static_cast<size_t>(dwBufferSizeBytes));
}

// Zeroes half `index` of both channels of every usable pair that is not
// selected (a pair deselected while it played falls silent here) and, when
// the source is silence, of the selected pair as well. Pairs that are not
// usable are never written, selected or not.
void ClearPairs(const AsioDriverState& state, long index, bool silence) {
    const int slots = PairSlotCount(state);
    for (int j = 0; j < slots; ++j) {
        const bool selected = state.pairSelected[j].load(std::memory_order_relaxed);
        if (state.pairUsable[j] && (silence || !selected)) {
            ClearHalf(Half(state, 2 * j, index));
            ClearHalf(Half(state, 2 * j + 1, index));
        }
    }
}

void FinishSwitch(const AsioDriverState& state, long index, bool silence) {
    ClearPairs(state, index, silence);
    dwCountBuffers.fetch_add(1, std::memory_order_relaxed);
    if (state.bOutputReady) ptrHostASIO->outputReady();
}

void FillTone(int16_t* buffer, int16_t* copyTarget) { pSineGenerator->FillTone16(buffer, copyTarget); }
void FillTone(int32_t* buffer, int32_t* copyTarget) { pSineGenerator->FillTone32(buffer, copyTarget); }
void FillSweep(int16_t* buffer, int16_t* copyTarget) { pSineGenerator->FillSweep16(buffer, copyTarget); }
void FillSweep(int32_t* buffer, int32_t* copyTarget) { pSineGenerator->FillSweep32(buffer, copyTarget); }

// Asks a non-silent source for one half of F samples of type Sample.
template <typename Sample>
void FillFrom(Source source, Sample* buffer, Sample* copyTarget, unsigned frames) {
    constexpr unsigned short bytes = sizeof(Sample);
    switch (source) {
    case Source::kTone: FillTone(buffer, copyTarget); break;
    case Source::kSweep: FillSweep(buffer, copyTarget); break;
    case Source::kPink: pPinkNoiseGenerator->Fill(buffer, frames, bytes); break;
    case Source::kWhite: pWhiteNoiseGenerator->Fill(buffer, frames, bytes); break;
    case Source::kSilence: break;
    }
}

// The source of a switch. Without a pair to play, an armed generator still
// runs its course into the discard half, which nobody hears: a stop still
// ends it and a timed signal ends on time, so that no generator stays armed
// behind a pair that cannot play (the play requests refuse such a pair; a
// signal armed before the pair changed, or a pair change that landed during
// this switch, gets here). Then the switch is silence.
template <typename Sample>
Source SourceFor(int p, const AsioDriverState& state) {
    const Source source = ChooseSource();
    if (p >= 0) return source;
    if (source != Source::kSilence) {
        FillFrom<Sample>(source, static_cast<Sample*>(state.discard), nullptr,
                         static_cast<unsigned>(state.preferredSize));
    }
    return Source::kSilence;
}

// The 16-bit and 32-bit integer layouts: the generator writes the driver's
// half directly. Tones and sweeps copy to the right half themselves in the
// both-channels mode; the noises are copied after their fill.
template <typename Sample>
void IntegerSwitch(long index) {
    const AsioDriverState& state = asioDriverInfo;
    const int p = PlayedPair(state);
    const Source source = SourceFor<Sample>(p, state);
    if (source != Source::kSilence) {
        const unsigned frames = static_cast<unsigned>(state.preferredSize);
        Sample* left = static_cast<Sample*>(Half(state, 2 * p, index));
        Sample* right = static_cast<Sample*>(Half(state, 2 * p + 1, index));
        const bool sine = source == Source::kTone || source == Source::kSweep;
        switch (state.channelMode.load(std::memory_order_relaxed)) {
        case kChannelLeft:
            FillFrom<Sample>(source, left, nullptr, frames);
            ClearHalf(right);
            break;
        case kChannelRight:
            FillFrom<Sample>(source, right, nullptr, frames);
            ClearHalf(left);
            break;
        default:
            FillFrom<Sample>(source, left, sine ? right : nullptr, frames);
            if (!sine) std::memcpy(right, left, frames * sizeof(Sample));
            break;
        }
    }
    FinishSwitch(state, index, source == Source::kSilence);
}

}  // namespace

void Int32ToFloat32(void* samples, unsigned count) {
    // 2^-31: scales full-scale 32-bit integers to [-1, 1]. The bytes are
    // moved with memcpy so that the int and float views never alias.
    constexpr float kScale = 0x1p-31f;
    unsigned char* bytes = static_cast<unsigned char*>(samples);
    for (unsigned k = 0; k < count; ++k) {
        int32_t value;
        std::memcpy(&value, bytes + 4 * static_cast<size_t>(k), 4);
        const float converted = static_cast<float>(value) * kScale;
        std::memcpy(bytes + 4 * static_cast<size_t>(k), &converted, 4);
    }
}

void PackInt24(const int32_t* source, unsigned char* destination, int count) {
    for (int k = 0; k < count; ++k) {
        const uint32_t value = static_cast<uint32_t>(source[k]);
        destination[3 * k] = static_cast<unsigned char>(value);
        destination[3 * k + 1] = static_cast<unsigned char>(value >> 8);
        destination[3 * k + 2] = static_cast<unsigned char>(value >> 16);
    }
}

void WriteScratchToChannels(void* target, void* other, AsioDriverState& state) {
    const int frames = state.preferredSize;
    size_t width;
    if (state.sampleType == ASIOSTInt24LSB) {
        PackInt24(state.scratch, static_cast<unsigned char*>(target), frames);
        width = 3;
    } else {
        std::memcpy(target, state.scratch, static_cast<size_t>(frames) * 4);
        width = 4;
    }
    const int mode = state.channelMode.load(std::memory_order_relaxed);
    if (mode != kChannelLeft && mode != kChannelRight) {
        std::memcpy(other, target, static_cast<size_t>(frames) * width);
    }
    // The next switch starts from a zero scratch, so silence needs no fill.
    std::memset(state.scratch, 0, static_cast<size_t>(frames) * 4);
}

void bufferSwitchInt16(long index, ASIOBool /*directProcess*/) {
    const SwitchTurn turn(index);
    if (!turn.Granted()) return;
    IntegerSwitch<int16_t>(index);
}

void bufferSwitchInt32(long index, ASIOBool /*directProcess*/) {
    const SwitchTurn turn(index);
    if (!turn.Granted()) return;
    IntegerSwitch<int32_t>(index);
}

// 32-bit float: the generators write 32-bit integers into the half, which is
// converted in place at once. Zero bytes are the float 0.0, so the clears
// need no conversion.
void bufferSwitchFloat32(long index, ASIOBool /*directProcess*/) {
    const SwitchTurn turn(index);
    if (!turn.Granted()) return;
    const AsioDriverState& state = asioDriverInfo;
    const int p = PlayedPair(state);
    const Source source = SourceFor<int32_t>(p, state);
    if (source != Source::kSilence) {
        const unsigned frames = static_cast<unsigned>(state.preferredSize);
        int32_t* left = static_cast<int32_t*>(Half(state, 2 * p, index));
        int32_t* right = static_cast<int32_t*>(Half(state, 2 * p + 1, index));
        switch (state.channelMode.load(std::memory_order_relaxed)) {
        case kChannelLeft:
            FillFrom<int32_t>(source, left, nullptr, frames);
            Int32ToFloat32(left, frames);
            ClearHalf(right);
            break;
        case kChannelRight:
            FillFrom<int32_t>(source, right, nullptr, frames);
            Int32ToFloat32(right, frames);
            ClearHalf(left);
            break;
        default:
            FillFrom<int32_t>(source, left, nullptr, frames);
            Int32ToFloat32(left, frames);
            std::memcpy(right, left, frames * 4u);
            break;
        }
    }
    FinishSwitch(state, index, source == Source::kSilence);
}

// 24-bit (ASIOSTInt24LSB packed in 3 bytes, ASIOSTInt32LSB24 in 4): the
// generators write 32-bit integers into the scratch, which is then written
// out in the driver's layout, for silence as well.
void bufferSwitchInt24(long index, ASIOBool /*directProcess*/) {
    const SwitchTurn turn(index);
    if (!turn.Granted()) return;
    AsioDriverState& state = asioDriverInfo;
    const int p = PlayedPair(state);
    const Source source = SourceFor<int32_t>(p, state);
    if (p >= 0) {
        FillFrom<int32_t>(source, state.scratch, nullptr,
                          static_cast<unsigned>(state.preferredSize));
        void* left = Half(state, 2 * p, index);
        void* right = Half(state, 2 * p + 1, index);
        switch (state.channelMode.load(std::memory_order_relaxed)) {
        case kChannelLeft:
            WriteScratchToChannels(left, right, state);
            ClearHalf(right);
            break;
        case kChannelRight:
            WriteScratchToChannels(right, left, state);
            ClearHalf(left);
            break;
        default:
            WriteScratchToChannels(left, right, state);
            break;
        }
    }
    FinishSwitch(state, index, source == Source::kSilence);
}

void sampleRateDidChangeCallback(ASIOSampleRate /*rate*/) {
    // The engine learns rates only through its own queries.
}
