#ifndef ZEL_MAP_MAP_EVENT_H
#define ZEL_MAP_MAP_EVENT_H

// The pause/continue event of maps (manual reset, made signalled) and the
// per-thread state-control value through which the maps made on one thread
// share one event.
//
// An event is counted: every map that uses it and every thread whose
// state-control value names it holds one use; the event is closed when the
// last use goes. So a map that borrowed its thread's event never holds a
// closed one, whichever map is destroyed first and on whatever thread.

#include <atomic>

#include "zel/zel_frame.h"
#include "zel/zel_sys.h"

class CZelMapEvent {
public:
    // A new event with one use: -10 when it cannot be made.
    static CZelMapEvent* Create();
    CZelMapEvent(const CZelMapEvent&) = delete;
    CZelMapEvent& operator=(const CZelMapEvent&) = delete;

    void AddRef() { _nUsers.fetch_add(1, std::memory_order_relaxed); }
    // Drops one use; the last closes the event and deletes this object.
    void Release() noexcept;
    ZELEVENT Handle() const { return _event; }
    long Users() const { return _nUsers.load(); }

private:
    explicit CZelMapEvent(ZELEVENT event) : _event(event), _nUsers(1) {}
    ~CZelMapEvent();

    ZELEVENT _event;
    std::atomic<long> _nUsers;
};

// The state-control slot (created by zelInitAPI, destroyed by zelTermAPI).
// Each thread's value is a CZelMapEvent* holding one use, given back when
// the value is replaced or cleared or the thread ends.
//
// Creates the slot when there is none and stores null as the calling
// thread's value; false when the slot cannot be made or the store is refused.
bool ZelStateControlCreate() noexcept;
// Gives back the calling thread's use and destroys the slot. Values that
// other living threads still hold are not reachable any more and stay
// allocated (one small event per such thread).
void ZelStateControlDestroy() noexcept;
bool ZelStateControlExists() noexcept;
// The calling thread's event with one more use taken for the caller, or null.
CZelMapEvent* ZelStateControlTake() noexcept;
// Makes `event` (may be null) the calling thread's value; does nothing
// without the slot.
void ZelStateControlSet(CZelMapEvent* event) noexcept;
// Clears the calling thread's value when it is `event`.
void ZelStateControlClear(CZelMapEvent* event) noexcept;

#endif
