/*
 * Numbers each object from a shared counter at construction and traces its creation and
 * destruction with type, address and number.
 */
#include "frame/base.h"
#include "frame/simple_trace.h"
#include "sys/atomic.h"

long CZelBase::s_lIDCount = 0;

CZelBase::CZelBase(int type)
    : m_pBinding(nullptr), m_pfnDestroy(nullptr), _type(type), _id(ZelAtomicIncrement(&s_lIDCount)) {
    if (vrsg_pTrace) vrsg_pTrace->Printf("+ %04x 0x%p %ld", static_cast<unsigned>(_type), static_cast<void*>(this), _id);
}

CZelBase::~CZelBase() noexcept(false) {
    if (vrsg_pTrace) vrsg_pTrace->Printf("- %04x 0x%p %ld", static_cast<unsigned>(_type), static_cast<void*>(this), _id);
    // Derived destructors have already run, so the hook finds only the CZelBase part left.
    if (m_pfnDestroy) (this->*m_pfnDestroy)();
}
