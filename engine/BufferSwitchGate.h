// The buffer switches' gate: whether a buffer switch may do its work.
//
// Drivers do not always keep their side: some call a switch before start,
// after stop, from several threads at once, or with a half index other than
// 0 or 1. Every buffer switch therefore first takes its turn (SwitchTurn) and
// works only when it is granted one: for half 0 or 1, between
// AllowBufferSwitches and RefuseBufferSwitches, and never while another
// switch is at work. A switch without a turn writes nothing, counts nothing
// and returns. Taking and giving back a turn are a few atomic operations on
// static memory: no allocation, lock, wait or system call, on whatever
// thread the driver calls the switch.
//
// The host object keeps the other side, on its own thread, never from a
// switch:
// - AllowBufferSwitches only once everything a switch uses exists (the
//   buffer set: both record arrays, both pair-flag arrays, the scratch for
//   the 24-bit types, the discard half and all three generators), just
//   before the driver's start (a driver may run the first switch inside
//   start);
// - RefuseBufferSwitches when start is refused and before stop;
// - WaitForBufferSwitch after stop and before anything a switch uses is
//   freed: it returns once a switch that took its turn before the gate
//   closed has finished its half.
// Hence a switch with a turn finds the buffer set complete and an index that
// picks one of the two halves; the switches rely on this and test neither.
#pragma once

void AllowBufferSwitches();
void RefuseBufferSwitches();
void WaitForBufferSwitch();

// Held by a buffer switch for its whole run, first thing.
class SwitchTurn {
public:
    explicit SwitchTurn(long index);
    ~SwitchTurn();
    SwitchTurn(const SwitchTurn&) = delete;
    SwitchTurn& operator=(const SwitchTurn&) = delete;
    bool Granted() const { return mine_; }

private:
    bool mine_;
};
