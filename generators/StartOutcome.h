// What a generator's start operation made of a request. Only kArmed means
// that the buffer switches will write the signal; every other outcome leaves
// the generator as it was, and says why.
#pragma once

enum class StartOutcome {
    // Armed: the generator plays from the next buffer switch on. A sweep
    // start that asks the running sweep to start over counts as armed.
    kArmed,
    // The generator is still writing its previous signal (a stopped tone's
    // fade-out included); a start is refused until its last buffer.
    kBusy,
    // A tone of fewer than two whole cycles (after rounding half up).
    kTooFewCycles,
    // Fewer samples than the signal needs: a tone whose samples fit in one
    // buffer, or a noise of no sample at all.
    kTooFewSamples,
    // A tone that fits in one buffer once its decay is placed.
    kDecayUnplaceable,
    // A sweep of fewer than two buffers after rounding half up (less than
    // 1.5 buffers).
    kSweepTooShort,
    // The memory the generator plays from (the noise's random state, the
    // sweep's fade table) could not be allocated when it was made.
    kNoState,
};
