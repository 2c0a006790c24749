/*
 * Counts the uses of a shared pause event and keeps one such event per thread in a slot held in an
 * atomic. Create starts an event at one use; Take and Set add uses and Release drops them.
 * ZelStateControlCreate must have made the slot first, since Take returns null and Set does
 * nothing without it.
 */
#include "map/map_event.h"

#include <new>

#include "frame/exception.h"

namespace {
// Written by zelInitAPI and zelTermAPI, read by every map constructor and run.
std::atomic<ZELTLS> htlsStateControlContext{nullptr};

// Slot destructor: a thread that ends gives back the use its value held.
void ReleaseThreadValue(void* value) {
    if (value) static_cast<CZelMapEvent*>(value)->Release();
}
}  // namespace

CZelMapEvent* CZelMapEvent::Create() {
    ZELEVENT event = zelEventCreate(nullptr, 1, 1);
    if (!event) ZelRaise(ZEL_E_NO_MEMORY, "CZelMapEvent::Create");
    CZelMapEvent* made = new (std::nothrow) CZelMapEvent(event);
    if (!made) {
        zelEventClose(event);
        ZelRaise(ZEL_E_NO_MEMORY, "CZelMapEvent::Create");
    }
    return made;
}

CZelMapEvent::~CZelMapEvent() { zelEventClose(_event); }

void CZelMapEvent::Release() noexcept {
    // fetch_sub returns the count before the drop, so 1 means this was the last use.
    if (_nUsers.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool ZelStateControlCreate() noexcept {
    ZELTLS slot = htlsStateControlContext.load();
    if (!slot) {
        slot = zelTlsCreate(ReleaseThreadValue);
        if (!slot) return false;
        ZELTLS expected = nullptr;
        // When two threads race here, the loser destroys its own slot and goes on with the
        // winner's, which the failed exchange left in `expected`.
        if (!htlsStateControlContext.compare_exchange_strong(expected, slot)) {
            zelTlsDestroy(slot);
            slot = expected;
        }
    }
    ZelStateControlSet(nullptr);
    // Set reports no refusal, so reading the value back is the check.
    return zelTlsGetValue(slot) == nullptr;
}

void ZelStateControlDestroy() noexcept {
    // Has to come before the exchange, because Set finds the slot through the global.
    ZelStateControlSet(nullptr);
    ZELTLS slot = htlsStateControlContext.exchange(nullptr);
    zelTlsDestroy(slot);
}

bool ZelStateControlExists() noexcept { return htlsStateControlContext.load() != nullptr; }

CZelMapEvent* ZelStateControlTake() noexcept {
    ZELTLS slot = htlsStateControlContext.load();
    auto* event = slot ? static_cast<CZelMapEvent*>(zelTlsGetValue(slot)) : nullptr;
    if (event) event->AddRef();
    return event;
}

void ZelStateControlSet(CZelMapEvent* event) noexcept {
    ZELTLS slot = htlsStateControlContext.load();
    if (!slot) return;
    auto* old = static_cast<CZelMapEvent*>(zelTlsGetValue(slot));
    if (old == event) return;
    if (event) event->AddRef();
    if (!zelTlsSetValue(slot, event)) {
        // The store was refused, so the use just added is given back and the old one is not
        // released.
        if (event) event->Release();
        return;
    }
    if (old) old->Release();
}

void ZelStateControlClear(CZelMapEvent* event) noexcept {
    ZELTLS slot = htlsStateControlContext.load();
    if (slot && event && zelTlsGetValue(slot) == event) ZelStateControlSet(nullptr);
}
