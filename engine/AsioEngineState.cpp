// The engine's process-wide single instances. All of them are plain static
// data that start zeroed, except bFirstInit, which starts set.
#include "AsioEngine.h"

AsioDriverState asioDriverInfo;
ASIOBuffers* pASIOBuffers;

IASIO* ptrHostASIO;
int dwBufferSizeBytes;
std::atomic<int> dwCountBuffers;
SineGenerator* pSineGenerator;
PinkNoiseGenerator* pPinkNoiseGenerator;
WhiteNoiseGenerator* pWhiteNoiseGenerator;

IASIO* ptrASIO;
AsioDriverList* pAsioDriverList;
HWND hwndSysRef;
int nCurrentDrvNum;
int nRequestedDrvNum;
int lnumDevs;
bool bDrvUnavailable[16];
int bFirstInit = 1;

void AsioDriverState::Clear() {
    numOutputPairs = 0;
    numInputChannels = 0;
    numOutputChannels = 0;
    minSize = 0;
    maxSize = 0;
    preferredSize = 0;
    granularity = 0;
    sampleType = 0;
    sampleRate = 0.0;
    bOutputReady = false;
    inputLatency = 0;
    outputLatency = 0;
    bufferInfos = nullptr;
    channelInfos = nullptr;
    pairSelected = nullptr;
    pairUsable = nullptr;
    scratch = nullptr;
    discard = nullptr;
    selectedPair.store(0);
    channelMode.store(0);
    hwndDialog.store(nullptr);
}
