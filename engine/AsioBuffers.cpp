// The host object: driver facts, output pairs, the buffer set and the start
// of the stream.
//
// The buffer switches rely on this object to keep the host's side of their
// gate (BufferSwitchGate.h) around the buffer set it builds and frees.
//
// The driver's answers are checked here, where they come in, against what
// any real device can answer: the output channel count (constructor), the
// buffer size and the buffers themselves (CreatePrimaryBuffer). A device
// outside them is refused with one log line, as a failed init or buffer
// creation; a pair is usable only when both its channels are active outputs
// of the output sample type, so that every half the switches write holds
// preferredSize samples of that type.
//
// Pair indexes. Pair k is output channels 2k and 2k + 1, and the pair flags
// have one slot per whole pair (PairSlotCount). The output list offers only
// the pairs whose second channel has a playable type, so a list position is
// not always a pair index: every entry carries its pair index as item data
// (OutputPairOfListItem).
#include <cstdio>
#include <cstring>
#include <new>

#include "AsioEngine.h"
#include "AsioNames.h"
#include "BufferSwitchGate.h"
#include "DbgLog.h"
#include "PinkNoiseGenerator.h"
#include "SineGenerator.h"
#include "WhiteNoiseGenerator.h"

namespace {

int BytesPerSample(int type) {
    switch (type) {
    case ASIOSTInt16LSB: return 2;
    case ASIOSTInt24LSB: return 3;
    default: return 4;  // 18, 19 and 27; other types never get this far
    }
}

SampleFormat SampleFormatOf(int type) {
    switch (type) {
    case ASIOSTInt16LSB: return 0;
    case ASIOSTInt24LSB:
    case ASIOSTInt32LSB24: return 1;
    default: return 2;
    }
}

// Drivers keep the record that createBuffers hands them, and some call
// through it after disposeBuffers (a notification thread's asioMessage). The
// driver object can outlive the host object (a failed build or a reset's
// failed rebuild leave the driver open), so the driver gets a record of the
// program's lifetime, one per buffer switch, equal to the host's `callbacks`.
ASIOCallbacks* LastingCallbacks(const ASIOCallbacks& current) {
    static ASIOCallbacks records[] = {
        {bufferSwitchInt16, sampleRateDidChangeCallback, asioMessages, nullptr},
        {bufferSwitchInt24, sampleRateDidChangeCallback, asioMessages, nullptr},
        {bufferSwitchInt32, sampleRateDidChangeCallback, asioMessages, nullptr},
        {bufferSwitchFloat32, sampleRateDidChangeCallback, asioMessages, nullptr},
    };
    for (ASIOCallbacks& record : records) {
        if (record.bufferSwitch == current.bufferSwitch) return &record;
    }
    return &records[3];  // the constructor only ever chooses one of the four
}

// Takes the driver's buffer sizes into the record and logs them after
// `heading`.
void RecordBufferSize(AsioDriverState& info, const char* heading, long minSize, long maxSize,
                      long preferredSize, long granularity) {
    info.minSize = minSize;
    info.maxSize = maxSize;
    info.preferredSize = preferredSize;
    info.granularity = granularity;
    DbgLog(heading);
    DbgLogIntPair("preferredSize", "granularity", info.preferredSize, info.granularity);
    DbgLogIntPair("minSize", "maxSize", info.minSize, info.maxSize);
}

}  // namespace

void (*BufferSwitchFor(int type))(long, ASIOBool) {
    switch (type) {
    case ASIOSTInt16LSB: return bufferSwitchInt16;
    case ASIOSTInt24LSB:
    case ASIOSTInt32LSB24: return bufferSwitchInt24;
    case ASIOSTInt32LSB: return bufferSwitchInt32;
    default: return bufferSwitchFloat32;
    }
}

void LogSampleType(int type) {
    DbgLogText("ASIO sample type: ");
    DbgLog(AsioSampleTypeName(type));
}

void BuildPairLabel(char (&label)[128], const char* first, const char* second) {
    const size_t n = std::strlen(first);
    const char last = n >= 2 ? first[n - 1] : '\0';
    if (n >= 2 && last >= '0' && last <= '9' && first[n - 2] == ' ') {
        if (last == '9') {
            std::snprintf(label, sizeof label, "%s / 10", first);
        } else {
            std::snprintf(label, sizeof label, "%s / %c", first, last + 1);
        }
    } else {
        std::snprintf(label, sizeof label, "%s / %s", first, second);
    }
}

int OutputPairOfListItem(HWND outputList, int position) {
    const LRESULT data = SendMessageA(outputList, CB_GETITEMDATA, static_cast<WPARAM>(position), 0);
    return data == CB_ERR ? CB_ERR : static_cast<int>(data);
}

ASIOBuffers::ASIOBuffers(IASIO* driver, HWND sysRefIn, HWND outputList)
    : bInitSuccess(false),
      started(false),
      errorText(),
      driverName(),
      sysRef(sysRefIn),
      driverVersion(0),
      channelQuery(),
      callbacks(),
      buffersCreated(false) {
    // The previous host object has freed its buffer set; forget it.
    asioDriverInfo.scratch = nullptr;
    asioDriverInfo.discard = nullptr;
    asioDriverInfo.bufferInfos = nullptr;
    asioDriverInfo.channelInfos = nullptr;
    asioDriverInfo.pairSelected = nullptr;
    asioDriverInfo.pairUsable = nullptr;
    pSineGenerator = nullptr;
    pPinkNoiseGenerator = nullptr;
    pWhiteNoiseGenerator = nullptr;
    ptrHostASIO = driver;
    dwCountBuffers.store(0);
    dwBufferSizeBytes = 0;

    if (driver->init(sysRef) == ASIOFalse) {
        driver->getErrorMessage(errorText);
        errorText[sizeof errorText - 1] = '\0';
        return;
    }

    driver->getDriverName(driverName);
    driverName[sizeof driverName - 1] = '\0';
    driverVersion = driver->getDriverVersion();
    DbgLog(driverName);
    DbgLogInt("Driver Vers", driverVersion);

    // A fresh record for the new driver; the dialog sets the channel mode
    // again right after the construction.
    AsioDriverState& info = asioDriverInfo;
    info.Clear();

    // The drivers' result codes are not examined: whatever they wrote, or
    // the zeroes that stood there, is recorded and logged. Only the output
    // count is bounded here, before the per-channel loop relies on it; the
    // buffer size is checked where buffers are made from it.
    long inputs = 0, outputs = 0;
    driver->getChannels(&inputs, &outputs);
    info.numInputChannels = inputs;
    info.numOutputChannels = outputs;
    DbgLogIntPair("numInputChannels", "numOutputChannels", info.numInputChannels,
                  info.numOutputChannels);
    if (info.numOutputChannels < 0 || info.numOutputChannels > kMaxOutputChannels) {
        DbgLogInt("Device refused - output channel count out of range", info.numOutputChannels);
        return;
    }

    long inLatency = 0, outLatency = 0;
    driver->getLatencies(&inLatency, &outLatency);
    info.inputLatency = inLatency;
    info.outputLatency = outLatency;
    DbgLogIntPair("inputLatency", "outputLatency", info.inputLatency, info.outputLatency);

    long minSize = 0, maxSize = 0, preferredSize = 0, granularity = 0;
    driver->getBufferSize(&minSize, &maxSize, &preferredSize, &granularity);
    RecordBufferSize(info, "Buffer size...", minSize, maxSize, preferredSize, granularity);

    double rate = 0.0;
    driver->getSampleRate(&rate);
    info.sampleRate = rate;
    DbgLogInt("sampleRate", WholeHertz(info.sampleRate));

    DbgLog("Channels available...");
    info.numOutputPairs = 0;
    int firstListedPair = -1;
    char firstName[32] = "";
    ASIOSampleType firstType = 0;
    for (int i = 0; i < info.numOutputChannels; ++i) {
        channelQuery = ASIOChannelInfo();
        channelQuery.channel = i;
        channelQuery.isInput = ASIOFalse;
        driver->getChannelInfo(&channelQuery);
        channelQuery.name[sizeof channelQuery.name - 1] = '\0';
        if (i == 0) info.sampleType = channelQuery.type;
        if (i % 2 == 0) {
            std::memcpy(firstName, channelQuery.name, sizeof firstName);
            firstType = channelQuery.type;
        } else if (IsPlayableSampleType(channelQuery.type) && firstType == info.sampleType &&
                   channelQuery.type == info.sampleType) {
            // Only a pair whose two channels both carry the output sample
            // type can ever be played (a half of another type has another
            // size); offering any other would play silence under "Stop".
            const int pair = (i - 1) / 2;
            if (outputList) {
                char label[128];
                BuildPairLabel(label, firstName, channelQuery.name);
                const LRESULT position =
                    SendMessageA(outputList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
                if (position >= 0) {
                    SendMessageA(outputList, CB_SETITEMDATA, static_cast<WPARAM>(position),
                                 static_cast<LPARAM>(pair));
                }
            }
            if (firstListedPair < 0) firstListedPair = pair;
            ++info.numOutputPairs;
        }
        DbgLogIntDash("Channel", i);
        DbgLogIntDash("Group", channelQuery.channelGroup);
        DbgLogText(channelQuery.name);
        DbgLogText(", ");
        LogSampleType(channelQuery.type);
    }
    if (outputList) SendMessageA(outputList, CB_SETCURSEL, 0, 0);
    // The build plays the pair of the list's first entry, which the list
    // shows selected: pair 0 unless pair 0 was left out; none (-1) when the
    // device offers no pair.
    info.selectedPair.store(firstListedPair);

    if (!IsPlayableSampleType(info.sampleType)) {
        DbgLog("Can't support sound card's internal format!");
        return;
    }

    bInitSuccess = true;
    info.bOutputReady = driver->outputReady() == ASE_OK;
    DbgLog(info.bOutputReady ? "bOutputReady = true" : "bOutputReady = false");

    callbacks.bufferSwitch = BufferSwitchFor(info.sampleType);
    callbacks.sampleRateDidChange = sampleRateDidChangeCallback;
    callbacks.asioMessage = asioMessages;
    callbacks.bufferSwitchTimeInfo = nullptr;

    info.hwndDialog.store(sysRef);
}

ASIOBuffers::~ASIOBuffers() {
    ReleaseBuffers();
}

bool ASIOBuffers::CreatePrimaryBuffer(IASIO* newDriver) {
    AsioDriverState& info = asioDriverInfo;
    const bool rebuild = newDriver != nullptr;
    if (rebuild) ptrHostASIO = newDriver;

    const int channels = info.numOutputChannels;  // 0 to kMaxOutputChannels (constructor)
    const int slots = PairSlotCount(info);
    info.bufferInfos = new (std::nothrow) ASIOBufferInfo[channels]();
    info.channelInfos = new (std::nothrow) ASIOChannelInfo[channels]();
    info.pairSelected = new (std::nothrow) std::atomic<bool>[slots];
    info.pairUsable = new (std::nothrow) bool[slots]();
    if (!info.bufferInfos || !info.channelInfos || !info.pairSelected || !info.pairUsable) {
        return false;  // ReleaseBuffers frees what was made
    }
    for (int j = 0; j < slots; ++j) info.pairSelected[j].store(false);

    if (!rebuild) DbgLogInt("outputBuffers to activate", info.numOutputChannels);

    for (int i = 0; i < channels; ++i) {
        info.bufferInfos[i].isInput = ASIOFalse;
        info.bufferInfos[i].channelNum = i;
        info.bufferInfos[i].buffers[0] = nullptr;
        info.bufferInfos[i].buffers[1] = nullptr;
    }

    long minSize = info.minSize, maxSize = info.maxSize;
    long preferredSize = info.preferredSize, granularity = info.granularity;
    if (ptrHostASIO->getBufferSize(&minSize, &maxSize, &preferredSize, &granularity) != ASE_OK) {
        return false;
    }
    if (preferredSize != info.preferredSize) {
        RecordBufferSize(info, "New buffer size at this sample rate!", minSize, maxSize,
                         preferredSize, granularity);
    }
    if (info.preferredSize < 1 || info.preferredSize > kMaxBufferFrames) {
        DbgLogInt("Device refused - buffer size out of range", info.preferredSize);
        return false;
    }

    if (ptrHostASIO->createBuffers(info.bufferInfos, info.numOutputChannels, info.preferredSize,
                                   LastingCallbacks(callbacks)) != ASE_OK) {
        DbgLog("ptrASIO->createBuffers failed!");
        return false;
    }
    // The driver holds buffers now, whatever it made of them: dispose them.
    buffersCreated = true;
    for (int i = 0; i < channels; ++i) {
        if (!info.bufferInfos[i].buffers[0] || !info.bufferInfos[i].buffers[1]) {
            DbgLogInt("Device refused - createBuffers left no buffer for output channel", i);
            return false;
        }
    }

    const int frames = info.preferredSize;
    if (info.sampleType == ASIOSTInt24LSB || info.sampleType == ASIOSTInt32LSB24) {
        info.scratch = new (std::nothrow) int32_t[frames]();
        if (!info.scratch) return false;  // the 24-bit switch cannot run without it
    }
    info.discard = ::operator new(static_cast<size_t>(frames) * 4, std::nothrow);
    if (!info.discard) return false;  // the switches rely on it as on the halves

    int activated = 0;
    bool evenChannelPlayable = false;
    for (int i = 0; i < channels; ++i) {
        const bool playable = QueryOutputChannel(i);
        if (playable) ++activated;
        // A pair is usable only when both its channels are playable: a half
        // of another sample type has another size. An odd channel i <
        // channels always has its pair slot (i - 1) / 2 < channels / 2, also
        // for pairs that the output list left out.
        if (i % 2 == 1) info.pairUsable[(i - 1) / 2] = evenChannelPlayable && playable;
        evenChannelPlayable = playable;
    }
    if (activated != info.numOutputChannels) {
        DbgLog("We failed to create the buffers we asked for, there was some problem.");
        DbgLogInt("outputBuffers", activated);
    }

    dwBufferSizeBytes = info.preferredSize * BytesPerSample(info.sampleType);
    const SampleFormat format = SampleFormatOf(info.sampleType);
    pSineGenerator = new (std::nothrow) SineGenerator(static_cast<unsigned>(frames), format);
    pPinkNoiseGenerator = new (std::nothrow) PinkNoiseGenerator(format);
    pWhiteNoiseGenerator = new (std::nothrow) WhiteNoiseGenerator(format);
    if (!pSineGenerator) {
        DbgLog("Failed creating SineGenerator.");
        return false;
    }
    if (!pPinkNoiseGenerator) {
        DbgLog("Failed creating PinkNoiseGenerator.");
        return false;
    }
    if (!pWhiteNoiseGenerator) {
        DbgLog("Failed creating WhiteNoiseGenerator.");
        return false;
    }

    info.inputLatency = 0;
    info.outputLatency = 0;
    long inLatency = 0, outLatency = 0;
    const ASIOError latencies = ptrHostASIO->getLatencies(&inLatency, &outLatency);
    info.inputLatency = inLatency;
    info.outputLatency = outLatency;
    if (latencies == ASE_OK) {
        DbgLogIntPair("asioDriverInfo.inputLatency", "asioDriverInfo.outputLatency",
                      info.inputLatency, info.outputLatency);
    }

    // The first build plays the pair of the list's first entry; a rebuild
    // keeps the pair that was played, so the engine and the list agree.
    SelectOutputPair(info.selectedPair.load());

    DbgLogInt("dwBufferSizeBytes", dwBufferSizeBytes);

    for (int j = 0; j < slots; ++j) {
        if (!info.pairUsable[j]) continue;
        for (int c = 2 * j; c <= 2 * j + 1; ++c) {
            std::memset(info.bufferInfos[c].buffers[0], 0, static_cast<size_t>(dwBufferSizeBytes));
            std::memset(info.bufferInfos[c].buffers[1], 0, static_cast<size_t>(dwBufferSizeBytes));
        }
    }

    if (!StartStream()) {
        DbgLog("Can't start!");
        return true;
    }
    if (rebuild) return true;

    DbgLog("OK - we are now playing silence.");
    DbgLog("Going to sleep for 500 ms to see if count_buffers_played increments");
    Sleep(500);
    const int played = dwCountBuffers.load();
    DbgLogInt("dwCountBuffers", played);
    DbgLog(played != 0 ? "OK - Very encouraging - we played some buffers of silence."
                       : "Hmmm... No buffers played. Now what are we going to do?");
    return true;
}

bool ASIOBuffers::QueryOutputChannel(int i) {
    AsioDriverState& info = asioDriverInfo;
    ASIOChannelInfo& channel = info.channelInfos[i];
    channel = ASIOChannelInfo();
    channel.channel = info.bufferInfos[i].channelNum;
    channel.isInput = info.bufferInfos[i].isInput;
    // A channel that failed or is not active is left as the driver reported it.
    if (ptrHostASIO->getChannelInfo(&channel) != ASE_OK) return false;
    channel.name[sizeof channel.name - 1] = '\0';
    if (channel.isActive != ASIOTrue) return false;
    if (channel.isInput == ASIOTrue || channel.type != info.sampleType) {
        channel.isActive = ASIOFalse;
        return false;
    }
    return true;
}

bool ASIOBuffers::StartStream() {
    // The gate opens first: a driver may run the first switch inside start.
    AllowBufferSwitches();
    if (ptrHostASIO->start() != ASE_OK) {
        RefuseBufferSwitches();
        return false;
    }
    started = true;
    return true;
}

void ASIOBuffers::SelectOutputPair(int p) {
    AsioDriverState& info = asioDriverInfo;
    // Without a buffer set (released by a failed rate change) only the choice
    // is kept, for the next build to select.
    if (!info.pairSelected || !info.channelInfos) {
        info.selectedPair.store(p);
        return;
    }
    const int slots = PairSlotCount(info);
    const int previous = info.selectedPair.load();
    if (previous >= 0 && previous < slots) info.pairSelected[previous].store(false);
    info.selectedPair.store(p);
    if (p < 0 || p >= slots) return;  // no such pair: nothing is played
    info.pairSelected[p].store(true);
    DbgLogText("Using: ");
    DbgLogText(info.channelInfos[2 * p].name);
    DbgLogText(" / ");
    DbgLog(info.channelInfos[2 * p + 1].name);
}

void ASIOBuffers::ReleaseBuffers() {
    AsioDriverState& info = asioDriverInfo;
    // Close the gate and stop, then let a switch that was already at work
    // finish: from here on no switch touches anything below, whatever thread
    // the driver calls it on.
    RefuseBufferSwitches();
    if (ptrHostASIO) ptrHostASIO->stop();
    WaitForBufferSwitch();
    if (buffersCreated) {
        ptrHostASIO->disposeBuffers();
        buffersCreated = false;
    }
    delete[] info.bufferInfos;
    info.bufferInfos = nullptr;
    delete[] info.channelInfos;
    info.channelInfos = nullptr;
    delete[] info.pairSelected;
    info.pairSelected = nullptr;
    delete[] info.pairUsable;
    info.pairUsable = nullptr;
    delete pSineGenerator;
    pSineGenerator = nullptr;
    delete pPinkNoiseGenerator;
    pPinkNoiseGenerator = nullptr;
    delete pWhiteNoiseGenerator;
    pWhiteNoiseGenerator = nullptr;
    delete[] info.scratch;
    info.scratch = nullptr;
    ::operator delete(info.discard);
    info.discard = nullptr;
}
