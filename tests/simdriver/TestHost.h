// A minimal host for the simulated device's own tests: plain callbacks over
// process-wide state (ASIO callbacks carry no context), one device at a time.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AsioDriverInterface.h"

namespace testhost {

struct State {
    std::vector<ASIOBufferInfo> infos;
    std::vector<ASIOSampleType> types;  // per info
    long frames = 0;
    IASIO* driver = nullptr;
    bool callOutputReady = false;
    // Filled by the callbacks.
    std::atomic<long> switches{0};
    std::vector<long> indexes;          // first 64 switch indexes
    std::atomic<DWORD> switchThread{0};
    std::atomic<DWORD> firstSwitchThread{0};
    std::atomic<long> messages{0};
    std::atomic<long> lastSelector{0};
    std::atomic<long> lastValue{0};
    std::atomic<DWORD> messageThread{0};
    std::atomic<long> busyMicroseconds{0};
    std::atomic<long> stopAtSwitch{-1};  // the host calls stop() inside that switch
};

inline State& S() {
    static State s;
    return s;
}

// The byte pattern the host writes: sample k of channel c in switch n
// (k counts the frames of the half), one byte value per byte position.
inline std::uint8_t PatternByte(long n, long c, long k, int b) {
    return static_cast<std::uint8_t>(n * 37 + c * 101 + k * 7 + b * 59 + 1);
}

inline int Bytes(ASIOSampleType t) { return t == 16 ? 2 : t == 17 ? 3 : 4; }

inline void BufferSwitch(long index, ASIOBool) {
    State& s = S();
    long n = s.switches.load();
    if (n == 0) s.firstSwitchThread = GetCurrentThreadId();
    s.switchThread = GetCurrentThreadId();
    if (n < 64) s.indexes.push_back(index);
    for (size_t c = 0; c < s.infos.size(); ++c) {
        if (s.infos[c].isInput) continue;
        auto* half = static_cast<std::uint8_t*>(s.infos[c].buffers[index]);
        int w = Bytes(s.types[c]);
        for (long k = 0; k < s.frames; ++k)
            for (int b = 0; b < w; ++b)
                half[k * w + b] = PatternByte(n, s.infos[c].channelNum, k, b);
    }
    if (long us = s.busyMicroseconds.load()) {
        LARGE_INTEGER f, t0, t;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&t0);
        do QueryPerformanceCounter(&t);
        while ((t.QuadPart - t0.QuadPart) * 1000000 / f.QuadPart < us);
    }
    if (s.callOutputReady && s.driver) s.driver->outputReady();
    if (s.switches.fetch_add(1) + 1 == s.stopAtSwitch.load() && s.driver) s.driver->stop();
}

inline void RateChanged(double) {}

inline long Message(long selector, long value, void*, double*) {
    State& s = S();
    s.lastSelector = selector;
    s.lastValue = value;
    s.messageThread = GetCurrentThreadId();
    s.messages.fetch_add(1);
    return selector == kAsioResetRequest ? 1 : 0;
}

inline ASIOCallbacks Callbacks() { return ASIOCallbacks{&BufferSwitch, &RateChanged, &Message, nullptr}; }

// Clears the state and asks `driver` for buffers on the given output channels.
inline ASIOError CreateBuffers(IASIO* driver, const std::vector<long>& outputs, long frames,
                               ASIOCallbacks* cb) {
    State& s = S();
    s.infos.clear();
    s.types.clear();
    s.indexes.clear();
    s.indexes.reserve(64);
    s.switches = 0;
    s.messages = 0;
    s.firstSwitchThread = 0;
    s.frames = frames;
    s.driver = driver;
    for (long ch : outputs) {
        ASIOBufferInfo bi{};
        bi.isInput = ASIOFalse;
        bi.channelNum = ch;
        s.infos.push_back(bi);
        ASIOChannelInfo ci{};
        ci.channel = ch;
        driver->getChannelInfo(&ci);
        s.types.push_back(ci.type);
    }
    return driver->createBuffers(s.infos.data(), static_cast<long>(s.infos.size()), frames, cb);
}

}  // namespace testhost
