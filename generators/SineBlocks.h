// The sine source's blocks, shared by the tone and the sweep: phases are
// computed sample by sample, their correctly rounded sines a block at a
// time (a sine does not depend on how it is grouped), and the phases of
// the next block before the sines of this one, so that their chain of
// additions (each waits for the one before) runs while the processor works
// through the sines. Nothing here allocates: the blocks are on the stack.
#pragma once

#include <algorithm>

#include "ExactMath.h"

// Samples whose sines (and a sweep's powers of two) are evaluated per
// kernel call: enough to amortise the call, small enough for the stack of
// the driver's thread.
constexpr unsigned kSineBlock = 64;

// count samples in blocks of up to kSineBlock: phases(out, n) writes the
// phases of the next n samples (n is 0 after the last block),
// use(offset, sines, n) takes the sines of samples offset .. offset + n - 1.
template <typename Phases, typename Use> void SinesInBlocks(unsigned count, Phases phases, Use use) {
    double blocks[2][kSineBlock];
    unsigned n = std::min(count, kSineBlock);
    phases(blocks[0], n);
    for (unsigned done = 0, b = 0; n != 0; b ^= 1) {
        const unsigned next = std::min(count - done - n, kSineBlock);
        phases(blocks[b ^ 1], next);
        exactmath::SinBlock(blocks[b], blocks[b], n);
        use(done, blocks[b], n);
        done += n;
        n = next;
    }
}
