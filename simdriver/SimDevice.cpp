// The simulated device and its driver objects.
//
// Threads: the host calls a driver object's methods from its own threads
// (user interface, workers); the streaming thread of a started driver object
// calls the host's bufferSwitch and asioMessage. The device's mutex guards
// its records and the message queue; it is never held while the host's
// callbacks run, so a host may call back into the driver (outputReady,
// getSamplePosition) from inside them.
//
// Promise kept towards the host: no bufferSwitch after stop() has returned,
// because stop() joins the streaming thread (or, when stop() is called from
// that thread inside a callback, the loop ends as the callback returns).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "SimDevice.h"
#include "SimForeignThread.h"
#include "SimWav.h"

namespace parvexsim {

// Simulates an ASIO audio device for tests and hosts. One SimDevice per class id is created on
// first install or lookup and is never destroyed. Its Impl holds the settings, the event and
// violation logs, counters, switch timings and a message queue. Each COM instance is a SimDriver
// that checks the host's calls (init, createBuffers, start, stop, disposeBuffers, Release), gives
// each channel buffer halves ringed by guard bytes, and runs a streaming thread. That thread paces
// bufferSwitch calls by buffer size and rate, delivers queued host messages between switches and
// can record output halves to a WAV file. ClassFactory hands out driver objects through COM.
class SimDriver;

namespace {

// Counts class factories, server locks and every driver object ever created. Drivers are never
// subtracted, because a released driver stays in memory, so a count above zero keeps the server
// loaded.
std::atomic<long> g_liveComObjects{0};

// 2^18 = 262144 timing samples. AddTime writes at n % capacity, so after more switches than that
// the oldest samples are overwritten and Timings sees only the last 262144.
const size_t kTimingCapacity = size_t(1) << 18;

// Fills the guard bytes after every half; a host that writes past a half
// changes some of them.
const std::uint8_t kGuardByte = 0xFD;

// Lives on the stack of SendHostMessage while the queue holds its address. The streaming thread
// sets answer and done under the device's mutex. StopStream sets only done, so answer stays -1.
struct PendingMessage {
    long selector;
    long value;
    long answer = -1;
    bool done = false;
};

// "%.15g" drops trailing zeros, so 48000.0 prints as "48000" and 44100.5 as "44100.5", keeping
// event lines short and exact.
std::string RateText(double r) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", r);
    return buf;
}

// Byte comparison of two GUIDs. QueryInterface uses it to test a requested IID against the
// device's class id.
bool SameClsid(const CLSID& a, const CLSID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Byte-wise order for the device map. The map only needs lookups, so any strict order over the 16
// bytes will do.
struct ClsidLess {
    bool operator()(const CLSID& a, const CLSID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

}  // namespace

// State shared by a device and all its driver objects. mu guards settings, events, violations,
// drivers, nextObject, recordFiles, withCallbacks, handedCallbacks and messages; the atomics are
// read without it, by host and streaming threads alike.
struct SimDevice::Impl {
    CLSID clsid{};
    mutable std::mutex mu;
    std::condition_variable cv;
    DeviceSettings settings;
    // Atomic so getSampleRate and the streaming thread's pacing can read it without the lock while
    // setSampleRate changes it.
    std::atomic<double> rate{48000.0};
    std::vector<std::string> events;
    std::vector<std::string> violations;
    // Released driver objects stay here (never freed) so that late calls are
    // caught as violations rather than use of freed memory.
    std::vector<std::unique_ptr<SimDriver>> drivers;
    // Ids start at 1 again after each ResetState and lead every event line, as in "1 start".
    int nextObject = 1;
    // Recordings opened since the last reset; the second and later ones get "-n" before the file's
    // extension.
    int recordFiles = 0;
    SimDriver* withCallbacks = nullptr;  // the object whose buffers exist
    const ASIOCallbacks* handedCallbacks = nullptr;  // the record createBuffers was last given
    std::deque<PendingMessage*> messages;
    // Incremented under mu (see Switch) so that WaitForSwitches cannot test its predicate between
    // the increment and the notify.
    std::atomic<long> switchCount{0};
    std::atomic<long> startCalls{0};  // numbers the start calls for refusedStarts
    std::atomic<long> floodRequests{0};
    std::atomic<long> periodicMessages{0};
    std::atomic<long> badIndexSwitches{0};
    std::atomic<long> outputReadyCount{0};
    // Driver objects created minus those finally released.
    std::atomic<long> live{0};
    std::atomic<bool> outputReadySupported{true};
    // Auto-reset event: each signal from outside yields exactly one reset request, sent at the
    // streaming thread's next DeliverMessages.
    HANDLE resetEvent = nullptr;
    std::unique_ptr<std::atomic<float>[]> times{new std::atomic<float>[kTimingCapacity]};
    std::atomic<std::uint64_t> timeCount{0};
    std::atomic<float> timeMax{0};

    // Appends "<object> <what>" to the log. With eventLogPath set it also appends the line to that
    // file, opened and closed per line. The file write happens under the lock, so lines from
    // different threads never interleave.
    void Event(int object, const std::string& what) {
        std::string line = std::to_string(object) + " " + what;
        std::lock_guard<std::mutex> lock(mu);
        events.push_back(line);
        if (!settings.eventLogPath.empty()) {
            if (std::FILE* f = std::fopen(settings.eventLogPath.c_str(), "ab")) {
                std::fprintf(f, "%s\n", line.c_str());
                std::fclose(f);
            }
        }
    }
    // The lock is released before calling Event, which takes the same non-recursive mutex itself;
    // holding it would deadlock.
    void Violation(int object, const std::string& what) {
        std::string line = std::to_string(object) + " " + what;
        {
            std::lock_guard<std::mutex> lock(mu);
            violations.push_back(line);
        }
        Event(object, "violation: " + what);
    }
    // Every driver call works on its own copy, so a ResetState during the call cannot change
    // settings halfway through it.
    DeviceSettings Snapshot() const {
        std::lock_guard<std::mutex> lock(mu);
        return settings;
    }
    // The load-then-store of timeCount assumes one thread runs Switch at a time. The release store
    // publishes the sample before the new count that Timings reads with acquire. timeMax is
    // likewise a plain compare then store.
    void AddTime(float us) {
        std::uint64_t n = timeCount.load(std::memory_order_relaxed);
        times[n % kTimingCapacity].store(us, std::memory_order_relaxed);
        timeCount.store(n + 1, std::memory_order_release);
        if (us > timeMax.load(std::memory_order_relaxed)) timeMax.store(us, std::memory_order_relaxed);
    }
};

// One driver object. Towards the host it checks what a careful real driver
// checks: pointers and channel numbers (ASE_InvalidParameter), buffer sizes
// against min, max and granularity (ASE_InvalidMode), init before use
// (ASE_NotPresent). Calls out of order are served as well as they can be
// and written to the device's Violations(), so tests see them; a released
// object answers every call with a violation and ASE_InvalidMode.
class SimDriver final : public IASIO {
public:
    // Manual-reset event, not signalled. StopStream sets it to cut short the streaming thread's
    // pacing wait, and start resets it.
    SimDriver(SimDevice::Impl* dev, int id) : dev_(dev), id_(id) {
        stopEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    // Driver objects are owned by Impl::drivers and never removed, so this runs only if the Impl
    // itself goes.
    ~SimDriver() {
        StopStream();
        if (stopEvent_) CloseHandle(stopEvent_);
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        // Serves IUnknown and the device's own class id, which ASIO hosts pass as the interface
        // id. After a final release it logs a violation and answers E_UNEXPECTED.
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (Released("QueryInterface")) return E_UNEXPECTED;
        if (IsEqualIID(riid, IID_IUnknown) || SameClsid(riid, dev_->clsid)) {
            AddRef();
            *ppv = static_cast<IASIO*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // After a final release the count no longer moves: 0 is returned and the call is logged as a
    // violation.
    ULONG STDMETHODCALLTYPE AddRef() override {
        if (Released("AddRef")) return 0;
        return static_cast<ULONG>(++refs_);
    }
    // refs_ starts at 1. Reaching 0 runs FinalRelease, which marks the object released but does
    // not delete it.
    ULONG STDMETHODCALLTYPE Release() override {
        if (Released("Release")) return 0;
        long left = --refs_;
        if (left == 0) FinalRelease();
        return static_cast<ULONG>(left);
    }

    // IASIO
    ASIOBool init(void*) override {
        if (Released("init")) return ASIOFalse;
        DeviceSettings s = dev_->Snapshot();
        initOk_ = !s.initFails;
        dev_->Event(id_, initOk_ ? "init" : "init failed");
        return initOk_ ? ASIOTrue : ASIOFalse;
    }
    void getDriverName(char* name) override {
        if (Released("getDriverName") || !name) return;
        // At most 31 characters plus the zero byte, 32 bytes in all.
        std::string n = dev_->Snapshot().name.substr(0, 31);
        std::memcpy(name, n.c_str(), n.size() + 1);
    }
    long getDriverVersion() override {
        if (Released("getDriverVersion")) return 0;
        return dev_->Snapshot().version;
    }
    void getErrorMessage(char* text) override {
        if (Released("getErrorMessage") || !text) return;
        // At most 123 characters plus the zero byte, 124 bytes in all.
        std::string t = dev_->Snapshot().errorText.substr(0, 123);
        std::memcpy(text, t.c_str(), t.size() + 1);
    }
    // Checks run in a fixed order: release, init, buffers, startError, refusedStarts.
    // refusedStarts lists 1-based numbers of start calls that reach that check, counted over all
    // objects of the device since the last reset. With {2}, the first such call starts, the second
    // fails with ASE_HWMalfunction and the third starts.
    ASIOError start() override {
        if (Released("start")) return ASE_InvalidMode;
        if (!initOk_) {
            dev_->Violation(id_, "start before init");
            return ASE_NotPresent;
        }
        if (buffers_.empty()) {
            dev_->Violation(id_, "start without buffers");
            return ASE_InvalidMode;
        }
        DeviceSettings s = dev_->Snapshot();
        if (s.startError != ASE_OK) {
            dev_->Event(id_, "start failed");
            return s.startError;
        }
        const long call = dev_->startCalls.fetch_add(1) + 1;
        if (std::find(s.refusedStarts.begin(), s.refusedStarts.end(), call) != s.refusedStarts.end()) {
            dev_->Event(id_, "start failed");
            return ASE_HWMalfunction;
        }
        dev_->Event(id_, "start");
        // A second start while running answers OK without a second thread; the event is still
        // logged.
        if (running_.load()) return ASE_OK;
        // Stopped from inside one of its own callbacks: that thread ends as the callback returns;
        // a restart waits for it, so that two streaming threads never run at once. A restart on
        // that same thread is refused, because waiting for itself would never return.
        if (thread_) {
            // Stopped from inside one of its own callbacks: that thread ends
            // as the callback returns; a restart waits for it, so that two
            // streaming threads never run at once.
            if (GetCurrentThreadId() == threadId_) return ASE_InvalidMode;
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
        }
        // The stream's settings are copied here, so the streaming thread reads them without the
        // lock and a change takes effect only at the next start.
        fast_ = s.fast;
        switchLimit_ = s.switchLimit;
        resetFlood_ = s.resetFlood;
        messageSelector_ = s.messageSelector;
        messageEvery_ = s.messageEvery;
        messageCount_ = s.messageCount;
        badIndexes_ = s.badSwitchIndexes;
        nextBadIndex_ = 0;
        stopReturned_.store(false);
        stopRequested_.store(false);
        ResetEvent(stopEvent_);
        // Set before the switch in start, so that getSamplePosition answers during it and a stop
        // from inside it finds the stream running. That stop leaves thread_ null, so no thread is
        // created afterwards.
        running_.store(true);
        nextIndex_ = 0;
        if (s.switchInStart) {
            // switchInStart: one switch on the host's calling thread, with direct false, before
            // the streaming thread exists.
            Switch(ASIOFalse);
            if (stopRequested_.load()) return ASE_OK;  // the host stopped inside that switch
        }
        // On failure, running_ is cleared again, so getSamplePosition and stop see no stream.
        thread_ = CreateThread(nullptr, 0, &SimDriver::ThreadMain, this, 0, &threadId_);
        if (!thread_) {
            running_.store(false);
            return ASE_HWMalfunction;
        }
        SetThreadPriority(thread_, THREAD_PRIORITY_TIME_CRITICAL);
        return ASE_OK;
    }
    // With switchAfterStop, one stray switch follows on the caller's thread after the stream has
    // ended. It is logged as an event.
    ASIOError stop() override {
        if (Released("stop")) return ASE_InvalidMode;
        dev_->Event(id_, "stop");
        StopStream();
        if (!buffers_.empty() && dev_->Snapshot().switchAfterStop)
            StraySwitch("bufferSwitch after stop");
        return ASE_OK;
    }
    ASIOError getChannels(long* in, long* out) override {
        if (Released("getChannels")) return ASE_InvalidMode;
        if (!initOk_) return ASE_NotPresent;
        if (!in || !out) return ASE_InvalidParameter;
        DeviceSettings s = dev_->Snapshot();
        *in = static_cast<long>(s.inputs.size());
        *out = s.outputCountAnswer != kActualCount ? s.outputCountAnswer
                                                   : static_cast<long>(s.outputs.size());
        return ASE_OK;
    }
    ASIOError getLatencies(long* in, long* out) override {
        if (Released("getLatencies")) return ASE_InvalidMode;
        if (!initOk_) return ASE_NotPresent;
        if (!in || !out) return ASE_InvalidParameter;
        DeviceSettings s = dev_->Snapshot();
        // The created buffer size, or the preferred size for the current rate when there are no
        // buffers. With negative configured latencies and preferred 256, input is 256 and output
        // 512.
        long size = bufferSize_ ? bufferSize_ : Preferred(s);
        *in = s.inputLatency >= 0 ? s.inputLatency : size;
        *out = s.outputLatency >= 0 ? s.outputLatency : 2 * size;
        return ASE_OK;
    }
    // preferred depends on the current rate through preferredSizeByRate, so it can change after
    // setSampleRate.
    ASIOError getBufferSize(long* minSize, long* maxSize, long* preferred, long* granularity) override {
        if (Released("getBufferSize")) return ASE_InvalidMode;
        if (!initOk_) return ASE_NotPresent;
        if (!minSize || !maxSize || !preferred || !granularity) return ASE_InvalidParameter;
        DeviceSettings s = dev_->Snapshot();
        *minSize = s.minSize;
        *maxSize = s.maxSize;
        *preferred = Preferred(s);
        *granularity = s.granularity;
        return ASE_OK;
    }
    ASIOError canSampleRate(ASIOSampleRate r) override {
        if (Released("canSampleRate")) return ASE_InvalidMode;
        if (!initOk_) return ASE_NotPresent;
        DeviceSettings s = dev_->Snapshot();
        return Supported(s, r) ? ASE_OK : s.canSampleRateRefusal;
    }
    ASIOError getSampleRate(ASIOSampleRate* r) override {
        if (Released("getSampleRate")) return ASE_InvalidMode;
        if (!initOk_) return ASE_NotPresent;
        DeviceSettings s = dev_->Snapshot();
        // A configured error comes before the null check, so it is returned even for a null
        // pointer.
        if (s.getSampleRateError != ASE_OK) return s.getSampleRateError;
        if (!r) return ASE_InvalidParameter;
        *r = dev_->rate.load();
        return ASE_OK;
    }
    ASIOError setSampleRate(ASIOSampleRate r) override {
        if (Released("setSampleRate")) return ASE_InvalidMode;
        if (!initOk_) return ASE_NotPresent;
        DeviceSettings s = dev_->Snapshot();
        // setSampleRateError wins over the support check. The event line is written either way,
        // and only success stores the rate, which the streaming thread uses from its next period.
        ASIOError rc = s.setSampleRateError != ASE_OK ? s.setSampleRateError
                       : Supported(s, r)              ? ASE_OK
                                                      : s.canSampleRateRefusal;
        dev_->Event(id_, "setSampleRate " + RateText(r) + (rc == ASE_OK ? "" : " failed"));
        if (rc == ASE_OK) dev_->rate.store(r);
        return rc;
    }
    // One clock source, "Internal". The record is filled only when the caller offers room for one,
    // and the count is set to 1 in every case. This does not require init.
    ASIOError getClockSources(ASIOClockSource* clocks, long* count) override {
        if (Released("getClockSources")) return ASE_InvalidMode;
        if (!clocks || !count) return ASE_InvalidParameter;
        if (*count >= 1) {
            std::memset(clocks, 0, sizeof *clocks);
            clocks->associatedChannel = -1;
            clocks->associatedGroup = -1;
            clocks->isCurrentSource = ASIOTrue;
            std::strcpy(clocks->name, "Internal");
        }
        *count = 1;
        return ASE_OK;
    }
    ASIOError setClockSource(long reference) override {
        if (Released("setClockSource")) return ASE_InvalidMode;
        return reference == 0 ? ASE_OK : ASE_InvalidParameter;
    }
    // samplePos_ grows by one buffer per counted switch; the stamp is in nanoseconds from the
    // counter at the start of the last switch. Each 64-bit value is split into 32-bit halves:
    // 0x100000100 gives hi 1, lo 0x100.
    ASIOError getSamplePosition(ASIOSamples* pos, ASIOTimeStamp* stamp) override {
        if (Released("getSamplePosition")) return ASE_InvalidMode;
        if (!pos || !stamp) return ASE_InvalidParameter;
        if (!running_.load()) return ASE_SPNotAdvancing;
        std::uint64_t p = samplePos_.load();
        std::uint64_t ns = stampNs_.load();
        pos->hi = static_cast<unsigned long>(p >> 32);
        pos->lo = static_cast<unsigned long>(p & 0xFFFFFFFFu);
        stamp->hi = static_cast<unsigned long>(ns >> 32);
        stamp->lo = static_cast<unsigned long>(ns & 0xFFFFFFFFu);
        return ASE_OK;
    }
    ASIOError getChannelInfo(ASIOChannelInfo* info) override {
        if (Released("getChannelInfo")) return ASE_InvalidMode;
        if (!initOk_) return ASE_NotPresent;
        if (!info) return ASE_InvalidParameter;
        DeviceSettings s = dev_->Snapshot();
        const auto& side = info->isInput ? s.inputs : s.outputs;
        if (info->channel < 0 || info->channel >= static_cast<long>(side.size()))
            return ASE_InvalidParameter;
        const ChannelSettings& c = side[static_cast<size_t>(info->channel)];
        // As drivers do: active means "has buffers", unless told otherwise.
        info->isActive = (c.active && HasBuffer(info->isInput != ASIOFalse, info->channel))
                             ? ASIOTrue
                             : ASIOFalse;
        info->channelGroup = c.group;
        info->type = c.type;
        // Zero-filled, then at most size - 1 bytes copied, so the name always ends in a zero byte.
        std::memset(info->name, 0, sizeof info->name);
        std::strncpy(info->name, c.name.c_str(), sizeof info->name - 1);
        return ASE_OK;
    }
    // A configured createBuffersError applies only to an otherwise valid request, so bad
    // parameters still get their own code. Each info gets its own guarded Buffer. The output
    // channel named by nullBufferChannel receives null pointers, but its buffer is still allocated
    // and guard-checked.
    ASIOError createBuffers(ASIOBufferInfo* infos, long n, long size, ASIOCallbacks* cb) override {
        if (Released("createBuffers")) return ASE_InvalidMode;
        if (!initOk_) {
            dev_->Violation(id_, "createBuffers before init");
            return ASE_NotPresent;
        }
        if (!buffers_.empty()) {
            dev_->Violation(id_, "createBuffers with buffers");
            return ASE_InvalidMode;
        }
        DeviceSettings s = dev_->Snapshot();
        ASIOError rc = CheckCreate(s, infos, n, size, cb);
        if (rc == ASE_OK && s.createBuffersError != ASE_OK) rc = s.createBuffersError;
        if (rc != ASE_OK) {
            dev_->Event(id_, "createBuffers failed");
            return rc;
        }
        for (long i = 0; i < n; ++i) {
            Buffer b;
            b.isInput = infos[i].isInput != ASIOFalse;
            b.channel = infos[i].channelNum;
            const auto& side = b.isInput ? s.inputs : s.outputs;
            b.type = side[static_cast<size_t>(b.channel)].type;
            b.Allocate(size);
            const bool leftNull = !b.isInput && b.channel == s.nullBufferChannel;
            infos[i].buffers[0] = leftNull ? nullptr : b.Half(0);
            infos[i].buffers[1] = leftNull ? nullptr : b.Half(1);
            // Moving a Buffer moves its memory vector's storage, so the half pointers just given
            // to the host stay valid when buffers_ grows.
            buffers_.push_back(std::move(b));
        }
        bufferSize_ = size;
        // The callbacks are copied, and the host's pointer is kept under the lock as
        // handedCallbacks, so tests can compare it with the record the host passed.
        callbacks_ = *cb;
        foreignMessages_ = s.foreignMessages;
        // Needs bufferSize_ set above, since the recorder is opened with it.
        OpenRecording(s);
        {
            std::lock_guard<std::mutex> lock(dev_->mu);
            dev_->withCallbacks = this;
            dev_->handedCallbacks = cb;
        }
        dev_->Event(id_, "createBuffers");
        if (s.switchBeforeStart) StraySwitch("bufferSwitch before start");
        // Configured messages are sent right away on the caller's thread, inside createBuffers,
        // and each answer is logged.
        for (const auto& m : s.createBuffersMessages) {
            const long answer = CallHost(m.first, m.second);
            dev_->Event(id_, "message " + std::to_string(m.first) + " " + std::to_string(m.second) +
                                 " -> " + std::to_string(answer));
        }
        return ASE_OK;
    }
    ASIOError disposeBuffers() override {
        if (Released("disposeBuffers")) return ASE_InvalidMode;
        // Disposing while running is logged as a violation, then the stream is stopped so the
        // buffers are not freed under it.
        if (running_.load()) {
            dev_->Violation(id_, "disposeBuffers while running");
            StopStream();
        }
        if (buffers_.empty()) {
            dev_->Event(id_, "disposeBuffers failed");
            return ASE_InvalidMode;
        }
        FreeBuffers();
        dev_->Event(id_, "disposeBuffers");
        return ASE_OK;
    }
    ASIOError controlPanel() override {
        if (Released("controlPanel")) return ASE_InvalidMode;
        return ASE_OK;
    }
    // Every selector is answered ASE_InvalidParameter.
    ASIOError future(long, void*) override {
        if (Released("future")) return ASE_InvalidMode;
        return ASE_InvalidParameter;
    }
    ASIOError outputReady() override {
        if (Released("outputReady")) return ASE_InvalidMode;
        // Called from inside the host's buffer switch, which is being timed:
        // atomics only, as a real driver's outputReady is a register write.
        dev_->outputReadyCount.fetch_add(1);
        return dev_->outputReadySupported.load() ? ASE_OK : ASE_NotPresent;
    }

    // Read by SimDevice from other threads, hence the atomics.
    bool released() const { return released_.load(); }
    bool running() const { return running_.load(); }
    // Calls the host's asioMessage on this thread; for the device's message requests.
    long CallHost(long selector, long value) {
        // No callbacks exist before createBuffers or after FreeBuffers; then -1, the same "no
        // answer" SendHostMessage returns. With foreignMessages set at createBuffers, the call
        // goes through CallAsForeignThread instead.
        if (!callbacks_.asioMessage) return -1;
        if (foreignMessages_)
            return CallAsForeignThread(callbacks_.asioMessage, selector, value);
        return callbacks_.asioMessage(selector, value, nullptr, nullptr);
    }

private:
    // Both halves of one channel, each followed by guard bytes: as many as
    // a whole half of 32-bit samples, so that a half written at the wrong
    // width lands in the guard, not in the next allocation.
    struct Buffer {
        bool isInput = false;
        long channel = 0;
        ASIOSampleType type = 0;
        size_t halfBytes = 0;
        size_t guardBytes = 0;
        bool overrun = false;              // reported once
        // Halves are zeroed and guards filled with kGuardByte. For 256 frames of 2-byte samples:
        // half 512 bytes, guard 64 + 4*256 = 1088, memory 2*(512+1088) = 3200 bytes.
        std::vector<std::uint8_t> memory;  // half 0, guard, half 1, guard

        // A size of 0 or less (only a broken host asks for it) makes empty halves.
        void Allocate(long frames) {
            const size_t n = frames > 0 ? static_cast<size_t>(frames) : 0;
            halfBytes = n * static_cast<size_t>(SampleBytes(type));
            guardBytes = 64 + 4 * n;
            memory.assign(2 * (halfBytes + guardBytes), kGuardByte);
            std::fill_n(Half(0), halfBytes, std::uint8_t(0));
            std::fill_n(Half(1), halfBytes, std::uint8_t(0));
        }
        // Half 0 starts at offset 0, half 1 after half 0 and its guard.
        std::uint8_t* Half(long index) {
            return memory.data() + (index ? halfBytes + guardBytes : 0);
        }
        // The half (0 or 1) whose guard was written, or -1.
        int OverrunHalf() {
            for (long h = 0; h < 2; ++h) {
                const std::uint8_t* guard = Half(h) + halfBytes;
                for (size_t k = 0; k < guardBytes; ++k)
                    if (guard[k] != kGuardByte) return static_cast<int>(h);
            }
            return -1;
        }
    };

    // Each buffer is reported at most once per allocation, so a host that writes past a half at
    // every switch gives one violation, not thousands.
    void CheckGuards() {
        for (Buffer& b : buffers_) {
            if (b.overrun) continue;
            const int h = b.OverrunHalf();
            if (h < 0) continue;
            b.overrun = true;
            dev_->Violation(id_, std::string("write past ") + (b.isInput ? "input " : "output ") +
                                     std::to_string(b.channel) + " half " + std::to_string(h));
        }
    }

    // A switch outside the stream, as broken drivers make them: not counted
    // and not recorded, but guard-checked.
    void StraySwitch(const char* what) {
        // Index 0 and direct false. No timing, position or switch count is changed.
        callbacks_.bufferSwitch(0, ASIOFalse);
        CheckGuards();
        dev_->Event(id_, what);
    }

    // One per calling thread. The vector holding them is never resized after it is filled, so each
    // thread's pointer stays valid until the join.
    struct StrayCaller {
        SimDriver* driver;
        HANDLE go;
        long index;
        long count;
    };
    static DWORD WINAPI StrayMain(void* arg) {
        StrayCaller* c = static_cast<StrayCaller*>(arg);
        // All threads wait on the manual-reset event so they call bufferSwitch together. Each
        // starts at its own parity and then alternates halves.
        WaitForSingleObject(c->go, INFINITE);
        for (long k = 0; k < c->count; ++k)
            c->driver->callbacks_.bufferSwitch((c->index + k) & 1, ASIOTrue);
        return 0;
    }

public:
    // Calls the host's bufferSwitch from several threads at once, then checks the guards. The
    // thread limit is MAXIMUM_WAIT_OBJECTS because one WaitForMultipleObjects waits on all of
    // them. Returns started threads times each, e.g. 3 × 100 = 300; threads that failed to start
    // are left out. Returns -1 without buffers or with a bad thread count.
    long SwitchFromThreads(int threads, long each) {
        if (buffers_.empty() || threads < 1 || threads > MAXIMUM_WAIT_OBJECTS) return -1;
        HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::vector<StrayCaller> callers(static_cast<size_t>(threads));
        std::vector<HANDLE> handles;
        for (int t = 0; t < threads; ++t) {
            StrayCaller& caller = callers[static_cast<size_t>(t)];
            caller = StrayCaller{this, go, t & 1, each};
            if (HANDLE h = CreateThread(nullptr, 0, &SimDriver::StrayMain, &caller, 0, nullptr))
                handles.push_back(h);
        }
        SetEvent(go);
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, INFINITE);
        for (HANDLE h : handles) CloseHandle(h);
        CloseHandle(go);
        CheckGuards();
        dev_->Event(id_, "bufferSwitch from " + std::to_string(handles.size()) + " threads");
        return static_cast<long>(handles.size()) * each;
    }

private:
    // Rates are matched exactly as doubles; a rate missing from preferredSizeByRate gets
    // preferredSize.
    static long Preferred(const DeviceSettings& s, double rate) {
        for (const auto& p : s.preferredSizeByRate)
            if (p.first == rate) return p.second;
        return s.preferredSize;
    }
    long Preferred(const DeviceSettings& s) const { return Preferred(s, dev_->rate.load()); }

    static bool Supported(const DeviceSettings& s, double r) {
        // An empty list accepts any positive rate; NaN and negatives fail r > 0.
        if (s.supportedRates.empty()) return r > 0;
        return std::find(s.supportedRates.begin(), s.supportedRates.end(), r) != s.supportedRates.end();
    }

    static ASIOError CheckCreate(const DeviceSettings& s, ASIOBufferInfo* infos, long n, long size,
                                 ASIOCallbacks* cb) {
        if (!infos || n <= 0 || !cb || !cb->bufferSwitch) return ASE_InvalidParameter;
        bool sizeOk = size >= s.minSize && size <= s.maxSize;
        // granularity -1: powers of two only (256 passes, 384 fails). 0: only the preferred size.
        // Positive: steps from minSize, so with min 64 and granularity 32, 96 passes and 100
        // fails. Other negatives add no check.
        if (s.granularity == -1)
            sizeOk = sizeOk && (size & (size - 1)) == 0;
        else if (s.granularity == 0)
            sizeOk = sizeOk && size == s.preferredSize;
        else if (s.granularity > 0)
            sizeOk = sizeOk && (static_cast<long long>(size) - s.minSize) % s.granularity == 0;
        if (!sizeOk) return ASE_InvalidMode;
        for (long i = 0; i < n; ++i) {
            const auto& side = infos[i].isInput ? s.inputs : s.outputs;
            if (infos[i].channelNum < 0 || infos[i].channelNum >= static_cast<long>(side.size()))
                return ASE_InvalidParameter;
            // The same channel twice on the same side is refused; an input and an output may share
            // a number.
            for (long j = 0; j < i; ++j)
                if ((infos[j].isInput != ASIOFalse) == (infos[i].isInput != ASIOFalse) &&
                    infos[j].channelNum == infos[i].channelNum)
                    return ASE_InvalidParameter;
        }
        return ASE_OK;
    }

    bool HasBuffer(bool isInput, long channel) const {
        for (const Buffer& b : buffers_)
            if (b.isInput == isInput && b.channel == channel) return true;
        return false;
    }

    // Each call made after the final release goes through here and is logged as "<call> after
    // release".
    bool Released(const char* call) {
        if (!released_.load()) return false;
        dev_->Violation(id_, std::string(call) + " after release");
        return true;
    }

    // Collects output buffers in the order recordChannels lists them. The first one found fixes
    // the sample type, and buffers of any other type are left out.
    void OpenRecording(const DeviceSettings& s) {
        recordHalves_.clear();
        recordIndex_.clear();
        if (s.recordPath.empty() || s.recordChannels.empty()) return;
        ASIOSampleType type = -1;
        for (long ch : s.recordChannels) {
            for (size_t i = 0; i < buffers_.size(); ++i) {
                if (buffers_[i].isInput || buffers_[i].channel != ch) continue;
                if (type == -1) type = buffers_[i].type;
                if (buffers_[i].type == type) recordIndex_.push_back(i);
            }
        }
        if (recordIndex_.empty() || !Recordable(type)) {
            dev_->Event(id_, "record refused");
            recordIndex_.clear();
            return;
        }
        int n;
        {
            std::lock_guard<std::mutex> lock(dev_->mu);
            n = ++dev_->recordFiles;
        }
        std::string path = s.recordPath;
        // Only a dot after the last slash starts an extension. With n = 2, "out.wav" becomes
        // "out-2.wav" and "dir.x/out" becomes "dir.x/out-2".
        if (n > 1) {
            size_t dot = path.find_last_of('.');
            size_t slash = path.find_last_of("/\\");
            std::string ext;
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
                ext = path.substr(dot);
                path.erase(dot);
            }
            path += "-" + std::to_string(n) + ext;
        }
        recordHalves_.assign(recordIndex_.size(), nullptr);
        if (!recorder_.Open(path, type, static_cast<int>(recordIndex_.size()),
                            static_cast<std::uint32_t>(std::lround(dev_->rate.load())), bufferSize_,
                            s.recordMaxFrames)) {
            dev_->Event(id_, "record refused");
            recordIndex_.clear();
        }
    }

    void FreeBuffers() {
        // A last guard check before the memory goes, so a write past a half since the last switch
        // is still reported.
        CheckGuards();
        recorder_.Close();
        recordIndex_.clear();
        buffers_.clear();
        bufferSize_ = 0;
        // Cleared callbacks make CallHost answer -1. withCallbacks is cleared only when it still
        // names this object.
        callbacks_ = ASIOCallbacks{};
        std::lock_guard<std::mutex> lock(dev_->mu);
        if (dev_->withCallbacks == this) dev_->withCallbacks = nullptr;
    }

    void FinalRelease() {
        if (running_.load()) {
            dev_->Violation(id_, "release while running");
            StopStream();
        }
        if (!buffers_.empty()) {
            dev_->Violation(id_, "release with buffers");
            FreeBuffers();
        }
        dev_->Event(id_, "release");
        // From here on, every call hits Released and becomes a violation; the memory itself stays.
        released_.store(true);
        // g_liveComObjects keeps counting it: the object stays in memory to
        // catch late calls, so the server must not be unloaded under it.
        dev_->live.fetch_sub(1);
    }

    // The event ends a pacing wait at once. On the streaming thread itself, a stop from inside a
    // callback, there is no join: thread_ stays set, so the next start waits for that thread.
    // stopReturned_ makes any later Switch a violation. Queued messages are marked done, so
    // waiting senders return -1 at once instead of after 2 s.
    void StopStream() {
        if (!running_.load()) return;
        stopRequested_.store(true);
        SetEvent(stopEvent_);
        if (thread_ && GetCurrentThreadId() != threadId_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
        }
        running_.store(false);
        stopReturned_.store(true);
        recorder_.Flush();
        // The messages no thread will deliver now get the "no answer" value.
        std::lock_guard<std::mutex> lock(dev_->mu);
        for (PendingMessage* m : dev_->messages) m->done = true;
        dev_->messages.clear();
        dev_->cv.notify_all();
    }

    // A switch with a half index that is neither 0 nor 1 (badSwitchIndexes),
    // ahead of a switch of the stream: not counted and not recorded, but
    // guard-checked.
    void BadIndexSwitch() {
        // One bad-index switch before each stream switch, cycling through badSwitchIndexes in
        // order.
        if (badIndexes_.empty()) return;
        const long index = badIndexes_[nextBadIndex_];
        nextBadIndex_ = (nextBadIndex_ + 1) % badIndexes_.size();
        callbacks_.bufferSwitch(index, ASIOTrue);
        CheckGuards();
        dev_->badIndexSwitches.fetch_add(1);
    }

    // One buffer switch: the host fills half nextIndex_, we record what it wrote.
    void Switch(ASIOBool direct) {
        // The host's bufferSwitch is timed in microseconds: 5000 ticks at a 10 MHz counter give
        // 500 µs. The position advances after the call, and recording takes the half the host has
        // just filled, before nextIndex_ flips.
        if (stopReturned_.load()) dev_->Violation(id_, "bufferSwitch after stop");
        LARGE_INTEGER t0, t1, freq;
        QueryPerformanceFrequency(&freq);
        QueryPerformanceCounter(&t0);
        callbacks_.bufferSwitch(nextIndex_, direct);
        QueryPerformanceCounter(&t1);
        CheckGuards();
        dev_->AddTime(static_cast<float>(static_cast<double>(t1.QuadPart - t0.QuadPart) * 1e6 /
                                         static_cast<double>(freq.QuadPart)));
        stampNs_.store(static_cast<std::uint64_t>(static_cast<double>(t0.QuadPart) * 1e9 /
                                                  static_cast<double>(freq.QuadPart)));
        samplePos_.fetch_add(static_cast<std::uint64_t>(bufferSize_));
        if (!recordIndex_.empty()) {
            for (size_t i = 0; i < recordIndex_.size(); ++i) {
                Buffer& b = buffers_[recordIndex_[i]];
                recordHalves_[i] = b.Half(nextIndex_);
            }
            recorder_.Write(recordHalves_.data());
        }
        nextIndex_ ^= 1;
        ++switchesThisRun_;
        {
            // Under the lock, so that WaitForSwitches cannot miss the wake-up.
            std::lock_guard<std::mutex> lock(dev_->mu);
            dev_->switchCount.fetch_add(1);
        }
        dev_->cv.notify_all();
    }

    // messageEvery: right after every so many switches of this stream, until
    // the device has sent messageCount.
    void SendPeriodicMessage() {
        // With messageEvery 100 and messageCount 3, messages follow switches 100, 200 and 300, and
        // the event is logged after the third. The count is per device since the reset; a negative
        // count sends without end.
        if (messageEvery_ <= 0 || switchesThisRun_ % messageEvery_ != 0) return;
        if (messageCount_ >= 0 && dev_->periodicMessages.load() >= messageCount_) return;
        CallHost(messageSelector_, 0);
        const long sent = dev_->periodicMessages.fetch_add(1) + 1;
        if (sent == messageCount_)
            dev_->Event(id_, "message " + std::to_string(messageSelector_) + " sent " + std::to_string(sent) +
                                 " times");
    }

    void DeliverMessages() {
        // Polled with a zero timeout, so a reset request costs the stream no wait.
        if (dev_->resetEvent && WaitForSingleObject(dev_->resetEvent, 0) == WAIT_OBJECT_0) {
            long answer = CallHost(kAsioResetRequest, 0);
            dev_->Event(id_, "message 3 0 -> " + std::to_string(answer));
        }
        std::deque<PendingMessage*> pending;
        {
            std::lock_guard<std::mutex> lock(dev_->mu);
            // The queue is swapped out under the lock, so host callbacks run without mu held. Each
            // answer is then stored under the lock and waiters are woken.
            pending.swap(dev_->messages);
        }
        for (PendingMessage* m : pending) {
            long answer = CallHost(m->selector, m->value);
            dev_->Event(id_, "message " + std::to_string(m->selector) + " " +
                                 std::to_string(m->value) + " -> " + std::to_string(answer));
            std::lock_guard<std::mutex> lock(dev_->mu);
            m->answer = answer;
            m->done = true;
            dev_->cv.notify_all();
        }
    }

    // The rate the stream keeps time by: the device's own, or 48000 Hz for a
    // rate no clock runs at (a test's 0, negative, NaN or infinite rate), so
    // that such a device streams on as a driver that misreports its rate does.
    static double PacingRate(double rate) { return rate > 0 && std::isfinite(rate) ? rate : 48000.0; }

    static DWORD WINAPI ThreadMain(void* self) {
        static_cast<SimDriver*>(self)->Stream();
        return 0;
    }

    // One period is bufferSize × counter frequency / rate ticks: 256 frames at 48000 Hz with a 10
    // MHz counter gives 53333.3 ticks, 5.33 ms. The rate is read each loop, so a rate change
    // alters the pace mid-stream. Fast mode skips the wait. Once switchLimit is reached, the loop
    // still paces and delivers messages but makes no more switches.
    void Stream() {
        LARGE_INTEGER freq, now;
        QueryPerformanceFrequency(&freq);
        QueryPerformanceCounter(&now);
        double next = static_cast<double>(now.QuadPart);
        switchesThisRun_ = 0;
        const long limit = switchLimit_;
        while (!stopRequested_.load()) {
            double period = static_cast<double>(bufferSize_) * static_cast<double>(freq.QuadPart) /
                            PacingRate(dev_->rate.load());
            next += period;
            QueryPerformanceCounter(&now);
            double t = static_cast<double>(now.QuadPart);
            // More than four periods late resets the deadline to now instead of making up the
            // missed switches at once.
            if (t > next + 4 * period) next = t;  // after a stall, no burst of catch-up switches
            if (resetFlood_) {
                // Reset requests without pause until the switch is due.
                do {
                    CallHost(kAsioResetRequest, 0);
                    dev_->floodRequests.fetch_add(1);
                    QueryPerformanceCounter(&now);
                    t = static_cast<double>(now.QuadPart);
                } while (!stopRequested_.load() && t < next);
            }
            if (!fast_ && t < next) {
                // Absolute deadlines: each wait may end up to a tick late, the pace stays exact.
                DWORD ms = static_cast<DWORD>(std::ceil((next - t) * 1000.0 /
                                                        static_cast<double>(freq.QuadPart)));
                if (WaitForSingleObject(stopEvent_, ms) == WAIT_OBJECT_0) break;
            }
            if (stopRequested_.load()) break;
            DeliverMessages();
            if (limit >= 0 && switchesThisRun_ >= limit) {
                // In fast mode nothing else waits, so the 1 ms wait keeps the loop from spinning
                // once the limit is reached.
                if (fast_) WaitForSingleObject(stopEvent_, 1);
                continue;
            }
            BadIndexSwitch();
            Switch(ASIOTrue);
            SendPeriodicMessage();
        }
    }

    SimDevice::Impl* dev_;
    const int id_;
    // Starts at 1 for the reference CreateDriver hands back.
    std::atomic<long> refs_{1};
    std::atomic<bool> released_{false};
    bool initOk_ = false;
    std::vector<Buffer> buffers_;
    long bufferSize_ = 0;
    ASIOCallbacks callbacks_{};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> stopReturned_{false};
    // These stream settings are copied from the settings at each start.
    bool fast_ = false;
    long switchLimit_ = -1;
    bool resetFlood_ = false;
    long messageSelector_ = 0;
    long messageEvery_ = 0;
    long messageCount_ = -1;
    std::vector<long> badIndexes_;
    size_t nextBadIndex_ = 0;
    bool foreignMessages_ = false;
    // Reset when the streaming thread begins; counts the switches of this stream for switchLimit
    // and messageEvery.
    long switchesThisRun_ = 0;
    long nextIndex_ = 0;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    HANDLE stopEvent_ = nullptr;
    // Atomics because getSamplePosition reads them from host threads while the streaming thread
    // writes them.
    std::atomic<std::uint64_t> samplePos_{0};
    std::atomic<std::uint64_t> stampNs_{0};
    WavRecorder recorder_;
    std::vector<size_t> recordIndex_;
    std::vector<void*> recordHalves_;

    // Lets SimDevice reach id_ and the callbacks when it sends messages itself.
    friend class SimDevice;
};

namespace {

// Devices live until the process ends and are never destroyed: a host may
// still hold (or wrongly call) their driver objects during static destruction.
std::mutex& MapMutex() {
    // Allocated once and never deleted.
    static std::mutex* m = new std::mutex;
    return *m;
}
std::map<CLSID, std::shared_ptr<SimDevice>, ClsidLess>& Devices() {
    static auto* m = new std::map<CLSID, std::shared_ptr<SimDevice>, ClsidLess>;
    return *m;
}

// Replaces the settings and clears logs, counters and timings, and numbers objects from 1 again.
// Driver objects, queued messages and withCallbacks are kept.
void ResetState(SimDevice::Impl* d, const DeviceSettings& s) {
    std::lock_guard<std::mutex> lock(d->mu);
    d->settings = s;
    d->rate.store(s.sampleRate);
    d->outputReadySupported.store(s.outputReadySupported);
    d->events.clear();
    d->violations.clear();
    d->recordFiles = 0;
    d->nextObject = 1;
    d->switchCount.store(0);
    d->startCalls.store(0);
    d->floodRequests.store(0);
    d->periodicMessages.store(0);
    d->badIndexSwitches.store(0);
    d->outputReadyCount.store(0);
    d->timeCount.store(0);
    d->timeMax.store(0);
}

// A device loaded from the registry (the one a host such as Parvex.exe uses)
// listens on the machine-wide name; an installed one on a name of its own
// process, so that test programs running side by side with the same class id
// cannot take each other's reset requests.
std::shared_ptr<SimDevice> MakeDevice(const CLSID& clsid, const DeviceSettings& s, bool installed) {
    // The reset event is auto-reset and named through ResetEventName.
    auto impl = std::make_unique<SimDevice::Impl>();
    impl->clsid = clsid;
    impl->resetEvent = CreateEventA(nullptr, FALSE, FALSE, ResetEventName(clsid, installed).c_str());
    ResetState(impl.get(), s);
    return std::make_shared<SimDevice>(std::move(impl));
}

}  // namespace

SimDevice::SimDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SimDevice::~SimDevice() = default;

// Installing a class id again resets the existing device instead of replacing it, so shared
// pointers and driver objects held from before stay the same device.
std::shared_ptr<SimDevice> SimDevice::Install(const CLSID& clsid, const DeviceSettings& s) {
    std::lock_guard<std::mutex> lock(MapMutex());
    auto& map = Devices();
    auto it = map.find(clsid);
    if (it != map.end()) {
        ResetState(it->second->impl(), s);
        return it->second;
    }
    auto dev = MakeDevice(clsid, s, true);
    map[clsid] = dev;
    return dev;
}

// The map lock is released while LoadSettings runs, then the slot is checked again. If another
// thread made the device meanwhile, that one is kept and this load is dropped.
std::shared_ptr<SimDevice> SimDevice::Find(const CLSID& clsid) {
    {
        std::lock_guard<std::mutex> lock(MapMutex());
        auto it = Devices().find(clsid);
        if (it != Devices().end()) return it->second;
    }
    DeviceSettings s;
    if (!LoadSettings(clsid, &s)) return nullptr;
    std::lock_guard<std::mutex> lock(MapMutex());
    auto& slot = Devices()[clsid];
    if (!slot) slot = MakeDevice(clsid, s, false);
    return slot;
}

// Id and object are made under the lock; the pointer stays valid because the vector's entries are
// never removed. The object comes back holding one reference.
IASIO* SimDevice::CreateDriver() {
    int id;
    SimDriver* drv;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        id = impl_->nextObject++;
        impl_->drivers.push_back(std::make_unique<SimDriver>(impl_.get(), id));
        drv = impl_->drivers.back().get();
    }
    impl_->live.fetch_add(1);
    g_liveComObjects.fetch_add(1);
    impl_->Event(id, "create");
    return drv;
}

const CLSID& SimDevice::Clsid() const { return impl_->clsid; }
DeviceSettings SimDevice::Settings() const { return impl_->Snapshot(); }
double SimDevice::CurrentRate() const { return impl_->rate.load(); }

std::vector<std::string> SimDevice::Events() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->events;
}
std::vector<std::string> SimDevice::Violations() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->violations;
}
long SimDevice::SwitchCount() const { return impl_->switchCount.load(); }
long SimDevice::FloodRequests() const { return impl_->floodRequests.load(); }
long SimDevice::PeriodicMessages() const { return impl_->periodicMessages.load(); }
long SimDevice::BadIndexSwitches() const { return impl_->badIndexSwitches.load(); }
long SimDevice::OutputReadyCount() const { return impl_->outputReadyCount.load(); }
long SimDevice::LiveDrivers() const { return impl_->live.load(); }

const ASIOCallbacks* SimDevice::HandedCallbacks() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->handedCallbacks;
}

// True while any driver object of this device streams.
bool SimDevice::Streaming() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    for (const auto& d : impl_->drivers)
        if (d->running()) return true;
    return false;
}

// Counts switches of all objects of the device since the last reset. False when the count is not
// reached within the timeout.
bool SimDevice::WaitForSwitches(long count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(impl_->mu);
    return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return impl_->switchCount.load() >= count; });
}

// Nearest-rank percentiles: k = ceil(p × kept), and the sample at k - 1. With 1000 kept, p99 is
// v[989]; with 10 kept, p999 gives ceil(9.99) = 10, so v[9], the largest. max covers every switch
// timed, also those whose samples were overwritten.
SwitchTimes SimDevice::Timings() const {
    SwitchTimes t;
    std::uint64_t n = impl_->timeCount.load(std::memory_order_acquire);
    t.count = n;
    size_t kept = static_cast<size_t>(std::min<std::uint64_t>(n, kTimingCapacity));
    if (kept == 0) return t;
    std::vector<float> v(kept);
    double sum = 0;
    for (size_t i = 0; i < kept; ++i) {
        v[i] = impl_->times[i].load(std::memory_order_relaxed);
        sum += v[i];
    }
    std::sort(v.begin(), v.end());
    auto pct = [&](double p) {
        size_t k = static_cast<size_t>(std::ceil(p * static_cast<double>(kept))) ;
        return static_cast<double>(v[k == 0 ? 0 : std::min(k, kept) - 1]);
    };
    t.mean = sum / static_cast<double>(kept);
    t.p50 = pct(0.50);
    t.p90 = pct(0.90);
    t.p99 = pct(0.99);
    t.p999 = pct(0.999);
    t.max = impl_->timeMax.load();
    return t;
}

// Later samples start again from slot 0.
void SimDevice::ResetTimings() {
    impl_->timeCount.store(0);
    impl_->timeMax.store(0);
}

// Aimed at the object whose buffers exist; -1 when there is none.
long SimDevice::SwitchFromThreads(int threads, long switchesEach) {
    SimDriver* target;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        target = impl_->withCallbacks;
    }
    return target ? target->SwitchFromThreads(threads, switchesEach) : -1;
}

// Without buffers the answer is -1. Without a stream, the call is made at once on the caller's
// thread. While streaming, m's address is queued and the caller waits up to 2 s for the streaming
// thread's next DeliverMessages. On timeout m is taken out of the queue and -1 returned. A stop
// meanwhile marks it done with answer -1.
long SimDevice::SendHostMessage(long selector, long value) {
    SimDriver* target = nullptr;
    bool streaming = false;
    PendingMessage m;
    m.selector = selector;
    m.value = value;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        target = impl_->withCallbacks;
        if (target && target->running()) {
            streaming = true;
            impl_->messages.push_back(&m);
        }
    }
    if (!target) return -1;
    if (!streaming) {
        long answer = target->CallHost(selector, value);
        impl_->Event(target->id_, "message " + std::to_string(selector) + " " +
                                      std::to_string(value) + " -> " + std::to_string(answer));
        return answer;
    }
    std::unique_lock<std::mutex> lock(impl_->mu);
    if (!impl_->cv.wait_for(lock, std::chrono::seconds(2), [&] { return m.done; })) {
        auto& q = impl_->messages;
        q.erase(std::remove(q.begin(), q.end(), &m), q.end());
        return -1;
    }
    return m.answer;
}

namespace {

// Counted in g_liveComObjects while it exists, and deletes itself on its last Release.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(const CLSID& clsid) : clsid_(clsid) { g_liveComObjects.fetch_add(1); }
    ~ClassFactory() { g_liveComObjects.fetch_sub(1); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            AddRef();
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        long left = --refs_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    // Each call makes a new driver object. The construction reference is dropped after
    // QueryInterface, so an unsupported interface takes the count to zero: the object is then
    // finally released and logged, though it stays in memory.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        std::shared_ptr<SimDevice> dev = SimDevice::Find(clsid_);
        if (!dev) return CLASS_E_CLASSNOTAVAILABLE;
        IASIO* drv = dev->CreateDriver();
        HRESULT hr = drv->QueryInterface(riid, ppv);
        drv->Release();
        return hr;
    }
    // Each lock adds one and each unlock subtracts one from the same count the objects keep.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            g_liveComObjects.fetch_add(1);
        else
            g_liveComObjects.fetch_sub(1);
        return S_OK;
    }

private:
    CLSID clsid_;
    std::atomic<long> refs_{1};
};

}  // namespace

// Null when the class id has no installed device and no loadable settings.
IClassFactory* NewClassFactory(const CLSID& clsid) {
    if (!SimDevice::Find(clsid)) return nullptr;
    return new ClassFactory(clsid);
}

long LiveComObjects() { return g_liveComObjects.load(); }

DWORD RegisterClassObject(const CLSID& clsid) {
    IClassFactory* f = NewClassFactory(clsid);
    if (!f) return 0;
    DWORD cookie = 0;
    // Once registered, COM holds its own reference, so the factory's initial one is dropped here.
    // 0 stands for failure, and RevokeClassObject ignores it.
    HRESULT hr = CoRegisterClassObject(clsid, f, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    f->Release();
    return SUCCEEDED(hr) ? cookie : 0;
}

void RevokeClassObject(DWORD cookie) {
    if (cookie) CoRevokeClassObject(cookie);
}

}  // namespace parvexsim
