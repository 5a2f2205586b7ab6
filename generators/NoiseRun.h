// The run of a noise generator: whether it plays, how many samples it still
// owes, whether it plays until stopped, and the stop request. The pink and
// the white noise each own one and add only their samples; the rules of a
// run (what a start refuses, when it arms, how a stop and a timed run end,
// how one buffer is walked and padded) live here once.
//
// Threads, with no lock:
// - Start runs on the user-interface thread; Stop on any thread, at any time;
//   Fill on the driver's thread inside the buffer switch, and only while
//   bActive is set (the engine loads it with acquire before each fill).
// - bActive (atomic) hands the run from one side to the other. Start writes
//   the whole plan (the fields below and the generator's own part) and only
//   then sets bActive with a release store, so a fill that sees it set sees
//   the plan. Fill clears it with a release store as its very last action
//   after the run's final buffer; Start loads it with acquire and refuses
//   while it is set, so a start never touches state a fill is still using.
// - bStopRequest (atomic): Stop sets it with a release store, Fill loads it
//   with acquire. Start clears it (relaxed: the release of bActive orders it).
// - sampleRate, samplesLeft and bContinuous are plain: Start writes them
//   only while bActive is clear, Fill only while it is set.
// Fill never allocates, frees, locks, logs or waits.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "StartOutcome.h"

class NoiseRun {
public:
    // A run until stopped is planned as this long, but its count is never
    // taken down.
    static constexpr double kContinuousPlanSeconds = 100;

    // UI thread. seconds < 0: until stopped. Refused, with nothing changed,
    // while active (kBusy), without the generator's random state (kNoState:
    // such a generator never runs) and when the run would hold no sample, a
    // rate of 0 (kTooFewSamples). Otherwise plans the run, calls plan() for
    // the generator's own part (its amplitude, its reseeding), and arms.
    template <typename Plan>
    StartOutcome Start(unsigned rate, double seconds, bool hasState, Plan plan) {
        if (bActive.load(std::memory_order_acquire)) {
            return StartOutcome::kBusy;
        }
        if (!hasState) {
            return StartOutcome::kNoState;
        }
        const bool continuous = seconds < 0;
        const unsigned count = SampleCount(rate, continuous ? kContinuousPlanSeconds : seconds);
        // A noise of no sample would end in its first buffer having written nothing.
        if (count == 0) {
            return StartOutcome::kTooFewSamples;
        }
        bContinuous = continuous;
        bStopRequest.store(false, std::memory_order_relaxed);
        sampleRate = rate;
        samplesLeft = count;
        plan();
        bActive.store(true, std::memory_order_release);
        return StartOutcome::kArmed;
    }

    // Any thread, any time: the next fill writes one more full buffer and
    // ends the run. While idle it only leaves the request, which the next
    // start clears.
    void Stop() { bStopRequest.store(true, std::memory_order_release); }

    // Driver's thread: one buffer of `frames` samples of 2 (16-bit) or 3 and
    // more (32-bit) bytes. write(out, n) computes the run's next n samples
    // into an int16_t or int32_t buffer; what follows them up to `frames` is
    // zeros (the padded last buffer of a timed run). 0 or 1 bytes end the run
    // without writing, the count already taken. Without the generator's
    // random state (it never started; only a stray fill gets here) write is
    // not called and the buffer is silence.
    template <typename Write>
    void Fill(void* buffer, unsigned frames, unsigned short bytesPerSample, bool hasState,
              Write write) {
        bool last = false;
        unsigned n = TakeBuffer(frames, last);
        if (bytesPerSample < 2) {
            bActive.store(false, std::memory_order_release);
            return;
        }
        if (!hasState) {
            n = 0;
            last = true;
        }
        if (bytesPerSample == 2) {
            WritePadded(static_cast<int16_t*>(buffer), frames, n, write);
        } else {
            WritePadded(static_cast<int32_t*>(buffer), frames, n, write);
        }
        if (last) {
            bActive.store(false, std::memory_order_release);
        }
    }

    std::atomic<bool> bActive{false};  // the run plays; see the top of this file
    unsigned sampleRate = 0;           // the rate given to Start; nothing else reads it
    unsigned samplesLeft = 0;          // samples still owed
    bool bContinuous = false;          // until stopped: samplesLeft is not counted down
    std::atomic<bool> bStopRequest{false};

private:
    // floor(rate * seconds) as an unsigned count. Durations have no upper
    // limit, so a count beyond 32 bits saturates instead of wrapping to a
    // short noise (a plain double-to-unsigned conversion would be undefined
    // there).
    static unsigned SampleCount(unsigned rate, double seconds) {
        double count = std::floor(rate * seconds);
        if (!(count > 0.0)) {
            return 0;
        }
        if (count >= 4294967295.0) {
            return 0xFFFFFFFFu;
        }
        return static_cast<unsigned>(count);
    }

    // The samples this buffer carries, taken off the count. A stop request
    // turns what is left into one full buffer; the buffer that holds the rest
    // is the last.
    unsigned TakeBuffer(unsigned frames, bool& last) {
        if (bStopRequest.load(std::memory_order_acquire) && samplesLeft != 0) {
            samplesLeft = frames;
        }
        unsigned n = samplesLeft;
        if (n > frames) {
            if (!bContinuous) {
                samplesLeft -= frames;
            }
            return frames;
        }
        samplesLeft = 0;
        last = true;
        return n;
    }

    template <typename Sample, typename Write>
    static void WritePadded(Sample* out, unsigned frames, unsigned n, Write& write) {
        std::memset(out + n, 0, (frames - n) * sizeof *out);
        if (n != 0) {
            write(out, n);
        }
    }
};
