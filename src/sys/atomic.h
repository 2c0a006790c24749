#ifndef ZEL_SYS_ATOMIC_H
#define ZEL_SYS_ATOMIC_H

// Atomic counters. They count as two's complement does: one past LONG_MAX
// is LONG_MIN and one below LONG_MIN is LONG_MAX, never undefined.

inline long ZelAtomicAdd(long* value, long step) noexcept {
    // Unsigned arithmetic wraps by definition; the same object may be read
    // through its unsigned type.
    unsigned long after = __atomic_add_fetch(reinterpret_cast<unsigned long*>(value),
                                             static_cast<unsigned long>(step), __ATOMIC_SEQ_CST);
    return static_cast<long>(after);
}

inline long ZelAtomicIncrement(long* value) noexcept { return ZelAtomicAdd(value, 1); }
inline long ZelAtomicDecrement(long* value) noexcept { return ZelAtomicAdd(value, -1); }

#endif
