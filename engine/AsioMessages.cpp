// The driver's messages: asioMessages answers them, and a thread of the
// engine writes their log lines and forwards reset requests to the dialog.
//
// A driver may call asioMessage on any of its threads, including one that the
// system does not know (a bridge to an audio server calls it from the
// server's notification thread, which has no Windows thread block). There a
// mutex, a file write, PostMessage, formatted printing or anything else that
// touches the thread block kills the process. So asioMessages answers from
// its table and only records, with atomics in static memory: its log line
// goes to the log's deferred record (DbgLogDefer), a reset request sets a
// flag. The delivery thread, a Windows thread of Parvex, looks every
// kDeliveryIntervalMs (it cannot be woken: that would be a system call): it
// has the log write the recorded lines (and the counts of a flood of them
// that is over, so that they need no line of the dialog's own to come out)
// and then posts WM_ASIO_RESET.
//
// Reset floods. A driver may ask for resets in a tight loop. Requests that
// arrive while a posted WM_ASIO_RESET has not yet led to a rebuild merge
// into it (that rebuild comes after them), so at most one is ever queued;
// the dialog acknowledges it as the rebuild begins.
#include <atomic>

#include "AsioEngine.h"
#include "AsioHost.h"
#include "DbgLog.h"

namespace {

constexpr DWORD kDeliveryIntervalMs = 10;

// Plain loads and stores, no lock: the only kind of call asioMessages may make.
static_assert(std::atomic<HWND>::is_always_lock_free, "the dialog's handle is read on any thread");

// Set by asioMessages after its line is recorded; taken by the delivery.
std::atomic<bool> resetRequested{false};
std::atomic<HWND> resetTarget{nullptr};
// A WM_ASIO_RESET was posted and its rebuild has not begun yet.
std::atomic<bool> resetQueued{false};

// Started and stopped under the engine lock (InitAsioDriver, ExitAsio).
HANDLE deliveryThread;
HANDLE deliveryStop;

DWORD WINAPI DeliveryThreadProc(LPVOID) {
    while (WaitForSingleObject(deliveryStop, kDeliveryIntervalMs) == WAIT_TIMEOUT) {
        DeliverAsioMessages();
    }
    return 0;
}

}  // namespace

// Answers from the table; records and returns. Nothing in here may call the
// system or the C runtime (see the top of this file).
long asioMessages(long selector, long value, void* /*message*/, double* /*opt*/) {
    switch (selector) {
    case kAsioSelectorSupported: {
        DbgLogDefer("asioMessages: kAsioSelectorSupported");
        // Bits 2, 3, 5, 6, 7, 8 and 10: the selectors answered below, plus
        // the time info, time code and input monitor that are reported but
        // answered 0 when asked directly.
        const unsigned long asked = static_cast<unsigned long>(value);
        return asked <= 10 && ((0x5ECul >> asked) & 1u) ? 1 : 0;
    }
    case kAsioEngineVersion:
        DbgLogDefer("asioMessages: kAsioEngineVersion");
        return 2;
    case kAsioResetRequest:
        // The dialog releases the driver and rebuilds the engine on its own
        // threads; here the request is only noted, after its line.
        DbgLogDefer("asioMessages: kAsioResetRequest received - triggering complete reset");
        // The handle is all that is read through it, so no order is needed.
        resetTarget.store(asioDriverInfo.hwndDialog.load(std::memory_order_relaxed),
                          std::memory_order_relaxed);
        resetRequested.store(true, std::memory_order_release);
        return 1;
    case kAsioResyncRequest:
        DbgLogDefer("asioMessages: kAsioResyncRequest");
        return 1;
    case kAsioLatenciesChanged:
        DbgLogDefer("asioMessages: kAsioLatenciesChanged");
        return 1;
    case kAsioSupportsTimeInfo:
        // 0 keeps the driver on the plain bufferSwitch.
        DbgLogDefer("asioMessages: kAsioSupportsTimeInfo");
        return 0;
    case kAsioSupportsTimeCode:
        DbgLogDefer("asioMessages: kAsioSupportsTimeCode");
        return 0;
    default:  // kAsioBufferSizeChange, and everything outside 1 to 8
        return 0;
    }
}

void DeliverAsioMessages() {
    const bool reset = resetRequested.exchange(false, std::memory_order_acquire);
    // The request's line goes to the log before the dialog's line about it
    // (the dialog's writer writes what is recorded first).
    DbgLogWriteDeferred();
    if (!reset || resetQueued.exchange(true)) return;
    const HWND target = resetTarget.load(std::memory_order_relaxed);
    // A failed post loses the request, and nothing retries.
    if (target == nullptr || !PostMessageA(target, WM_ASIO_RESET, 0, 0)) {
        resetQueued.store(false);
    }
}

void AcknowledgeAsioReset() {
    resetQueued.store(false);
}

void StartAsioMessageDelivery() {
    if (deliveryThread != nullptr) return;
    deliveryStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (deliveryStop == nullptr) return;
    deliveryThread = CreateThread(nullptr, 0, DeliveryThreadProc, nullptr, 0, nullptr);
    if (deliveryThread == nullptr) {
        CloseHandle(deliveryStop);
        deliveryStop = nullptr;
    }
}

void StopAsioMessageDelivery() {
    if (deliveryThread == nullptr) return;
    SetEvent(deliveryStop);
    WaitForSingleObject(deliveryThread, INFINITE);
    CloseHandle(deliveryThread);
    CloseHandle(deliveryStop);
    deliveryThread = nullptr;
    deliveryStop = nullptr;
}
