// The adapter kit: how a long adapter call learns that its run was aborted.
//
// The engine asks whether to go on between calls; while a call of the
// adapter runs (a query that finds no row for minutes, a wait on a server)
// only the adapter can stop it. An abort (zelMapAbort: a host's Abort,
// zelrun's --timeout, SIGINT or SIGTERM) sets a flag on the card's map that
// zelMapIsAborted reads without waiting, from any thread. Two ways to use it:
//
// - Polling, for a call that has a hook or a loop of its own (SQLite's
//   progress handler, a poll(2) loop with a timeout):
//
//       zelkit::AbortWatch watch(adapter);       // on the call's thread
//       ... if (watch.Aborted()) stop the work and fail the call ...
//
// - A watcher, for a call that blocks and can be cancelled from another
//   thread (sqlite3_interrupt, PQcancel):
//
//       zelkit::AbortCall cancel(adapter, [&] { sqlite3_interrupt(db); });
//       ... the blocking call ...              // `cancel` ends with the scope
//
// Fail an aborted call with ZEL_E_RUN_MAP (-26, AbortedStatus) and a
// ProviderMsg that says so (AbortedMessage); the run then ends as aborted and
// rolls back. An abort of one map reaches only the adapters of its cards.
#ifndef ZEL_KIT_ABORT_HPP
#define ZEL_KIT_ABORT_HPP

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "zel.h"
#include "zel/kit/properties.hpp"

namespace zelkit {

// The status of a call that stopped because the run was aborted.
inline constexpr int kAbortedStatus = ZEL_E_RUN_MAP;

// "<name>: stopped, the run was aborted"
inline std::string AbortedMessage(const std::string& name) { return name + ": stopped, the run was aborted"; }

class AbortWatch {
public:
    // Finds the map of the adapter's card. Make it on the thread of the call
    // (it reads the adapter's and the card's properties); Aborted may then be
    // asked from any thread for as long as the call lasts.
    explicit AbortWatch(ZELOBJ* adapter) {
        ZELOBJ* card = nullptr;
        if (!adapter || zelAdaptGetCardObject(adapter, &card) != 0 || !card) return;
        ZELOBJ* parent = ObjectProperty(card, ZEL_PROP_PARENT);
        int type = 0;
        if (parent && zelObjectGetType(parent, &type) == 0 && type == ZEL_TYPE_MAP) map_ = parent;
    }

    // True once the run has been aborted. Never waits (also not while the
    // map is paused) and costs about as much as a property read: fine to ask
    // every few milliseconds of work.
    bool Aborted() const {
        int aborted = 0;
        return map_ && zelMapIsAborted(map_, &aborted) == 0 && aborted != 0;
    }

    // The map of the adapter's card, null when it has none.
    ZELOBJ* Map() const { return map_; }

private:
    ZELOBJ* map_ = nullptr;
};

// Watches for an abort on a thread of its own while it exists and calls
// `onAbort` once, on that thread, when the run is aborted. The function must
// be safe to call from another thread while the call it stops is running.
// The watcher thread ends (and is joined) when the object goes, within one
// interval.
class AbortCall {
public:
    AbortCall(ZELOBJ* adapter, std::function<void()> onAbort,
              std::chrono::milliseconds interval = std::chrono::milliseconds(20))
        : watch_(adapter), onAbort_(std::move(onAbort)), interval_(interval) {
        if (watch_.Map()) thread_ = std::thread([this] { Watch(); });
    }
    ~AbortCall() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    AbortCall(const AbortCall&) = delete;
    AbortCall& operator=(const AbortCall&) = delete;

    // True when `onAbort` was called. Read it after the call it stopped.
    bool Fired() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return fired_;
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> hold(mutex_);
        while (!stop_) {
            if (wake_.wait_for(hold, interval_, [this] { return stop_; })) break;
            if (watch_.Aborted()) {
                fired_ = true;
                hold.unlock();
                try {
                    onAbort_();
                } catch (...) {
                    // Nothing leaves the watcher thread; the call ends on its own.
                }
                return;
            }
        }
    }

    AbortWatch watch_;
    std::function<void()> onAbort_;
    std::chrono::milliseconds interval_;
    mutable std::mutex mutex_;  // guards stop_ and fired_
    std::condition_variable wake_;
    bool stop_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace zelkit

#endif
