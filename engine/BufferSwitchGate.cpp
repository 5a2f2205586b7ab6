// The gate (its contract: BufferSwitchGate.h).
//
// A half index other than 0 or 1 would address a pointer beside the two of a
// channel's buffer record: such a switch is refused before it takes a turn.
// streamRunning: the host has started the stream and not yet begun to stop
// it. switchAtWork: a switch holds its turn. A switch takes its turn with one
// exchange, then looks at streamRunning; the host clears streamRunning, then
// (after stop) waits for switchAtWork to clear. Both sides use sequentially
// consistent operations, so either the host sees the switch at work and
// waits for it, or the switch sees the stream stopped and leaves at once.
#include "BufferSwitchGate.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<bool> streamRunning{false};
std::atomic<bool> switchAtWork{false};

}  // namespace

SwitchTurn::SwitchTurn(long index)
    : mine_((index == 0 || index == 1) && !switchAtWork.exchange(true)) {
    if (mine_ && !streamRunning.load()) {
        switchAtWork.store(false);
        mine_ = false;
    }
}

SwitchTurn::~SwitchTurn() {
    if (mine_) switchAtWork.store(false);
}

void AllowBufferSwitches() {
    streamRunning.store(true);
}

void RefuseBufferSwitches() {
    streamRunning.store(false);
}

void WaitForBufferSwitch() {
    // A switch's half is a fraction of a millisecond of work.
    while (switchAtWork.load()) Sleep(1);
}
