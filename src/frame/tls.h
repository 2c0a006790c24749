#ifndef ZEL_FRAME_TLS_H
#define ZEL_FRAME_TLS_H

#include "frame/exception.h"
#include "sys/tls_slot.h"
#include <new>

// What a thread's slot points to; deleted through the virtual destructor when
// the thread exits.
class CZelTlsValueBase {
public:
    virtual ~CZelTlsValueBase() = default;
};

template <class T>
class CZelTlsValue : public CZelTlsValueBase {
public:
    explicit CZelTlsValue(const T& v) : value(v) {}
    T value;
};

// Slot destructor callback: deletes a thread's value.
void CZelTls_free(void* p);

// One value of type T per thread, with a default that every thread sees until
// it stores its own. No lock: each thread touches only its own value.
template <class T, class ARG = const T&>
class CZelTls {
public:
    explicit CZelTls(ARG initial) : _slot(nullptr), _default(initial) {
        _slot = ZelTlsSlotCreate(CZelTls_free);
        if (!_slot) throw CZelException(ZEL_E_THIRD_PARTY, "CZelTls::_init");
    }
    // The thread that ends the slot gives back its own value (a slot made
    // anew after it may not see it again); other threads give back theirs
    // when they end while the slot lives.
    ~CZelTls() {
        CZelTls_free(ZelTlsSlotGet(_slot));
        ZelTlsSlotSet(_slot, nullptr);
        ZelTlsSlotDestroy(_slot);
    }
    CZelTls(const CZelTls&) = delete;
    CZelTls& operator=(const CZelTls&) = delete;

    T* GetValue() {
        auto* held = static_cast<CZelTlsValue<T>*>(static_cast<CZelTlsValueBase*>(ZelTlsSlotGet(_slot)));
        if (!held) {
            held = new (std::nothrow) CZelTlsValue<T>(_default);
            if (!held) throw CZelException(ZEL_E_NO_MEMORY, "CZelTls::GetValue");
            ZelTlsSlotSet(_slot, static_cast<CZelTlsValueBase*>(held));
        }
        return &held->value;
    }
    CZelTls& operator=(ARG value) {
        *GetValue() = value;
        return *this;
    }

private:
    ZELTLS _slot;
    T _default;
};

// The per-thread last error; exists from library start-up to shut-down.
extern CZelTls<CZelException, const CZelException&>* g_pTlsException;

#endif
