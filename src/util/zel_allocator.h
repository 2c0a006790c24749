#ifndef ZEL_UTIL_ZEL_ALLOCATOR_H
#define ZEL_UTIL_ZEL_ALLOCATOR_H

// CZelAllocator<T>: the element buffer under every string and byte array.
//
// Allocation moves in steps of a per-object grow-by amount computed in
// unsigned 32-bit arithmetic; an attached buffer belongs to the caller and
// never grows.

#include <cstdint>
#include <utility>

#include "frame/exception.h"
#include "util/zel_element_traits.h"

// ---------------------------------------------------------------------------
// CZelAllocator<T>
// ---------------------------------------------------------------------------

template <class T>
class CZelAllocator {
public:
    CZelAllocator() : _nAllocated(0), _nUsed(0), _nGrowBy(1), _bZeroFill(0), _bAttached(0), _pData(nullptr) {}

    CZelAllocator(unsigned size, unsigned growBy, int zeroFill)
        : _nAllocated(0), _nUsed(0), _nGrowBy(growBy), _bZeroFill(zeroFill ? 1 : 0), _bAttached(0), _pData(nullptr) {
        SetSize(size, nullptr);
    }

    CZelAllocator(const CZelAllocator& other)
        : _nAllocated(0), _nUsed(0), _nGrowBy(other._nGrowBy), _bZeroFill(other._bZeroFill), _bAttached(0),
          _pData(nullptr) {
        SetSize(other._nUsed, nullptr);
        _zelbcpy(_pData, other._pData, other._nUsed);
    }

    // Takes the other's block when it owns one; an attached block is copied.
    CZelAllocator(CZelAllocator&& other) noexcept(false)
        : _nAllocated(0), _nUsed(0), _nGrowBy(other._nGrowBy), _bZeroFill(other._bZeroFill), _bAttached(0),
          _pData(nullptr) {
        if (other._bAttached) {
            SetSize(other._nUsed, nullptr);
            _zelbcpy(_pData, other._pData, other._nUsed);
        } else {
            std::swap(_nAllocated, other._nAllocated);
            std::swap(_nUsed, other._nUsed);
            std::swap(_pData, other._pData);
        }
    }

    // Keeps its own step and flags; an attached target may refuse with -25.
    CZelAllocator& operator=(const CZelAllocator& other) {
        if (this != &other) {
            SetSize(other._nUsed, nullptr);
            _zelbcpy(_pData, other._pData, other._nUsed);
        }
        return *this;
    }

    ~CZelAllocator() {
        DetachBuffer();
        _zelfree(_pData);
    }

    // Sizes the buffer for `n` elements (the used count becomes `n`) and
    // returns the block, or `inside` moved with the block when given.
    T* SetSize(unsigned n, const T* inside) {
        if (_bAttached) {
            if (n > _nAllocated) ZelRaise(ZEL_E_NOT_RESIZABLE, "CZelAllocator<>::Alloc");
            _nUsed = n;
            return inside ? const_cast<T*>(inside) : _pData;
        }
        if (_nGrowBy == 0) _nGrowBy = 1;
        uint32_t d = static_cast<uint32_t>(n) - static_cast<uint32_t>(_nAllocated);
        uint32_t k = d / _nGrowBy + (d % _nGrowBy ? 1u : 0u);
        uint32_t newCount = static_cast<uint32_t>(_nAllocated) + k * static_cast<uint32_t>(_nGrowBy);
        // A step that would carry the count past 2^32 cannot hold `n`.
        if (newCount < n) ZelRaise(ZEL_E_NO_MEMORY, "CZelAllocator<>::Alloc");
        T* old = _pData;
        if (newCount != _nAllocated) {
            if (newCount != 0) {
                T* block = _zelrealloc(_pData, _nAllocated, newCount);
                if (!block) ZelRaise(ZEL_E_NO_MEMORY, "CZelAllocator<>::Alloc");
                if (_bZeroFill && newCount > _nAllocated)
                    _zelset(block + _nAllocated, _zelzero<T>(), newCount - _nAllocated);
                _pData = block;
            } else {
                _zelfree(_pData);
                _pData = nullptr;
            }
            _nAllocated = newCount;
        }
        _nUsed = n;
        if (inside && newCount != 0) return _pData + (inside - old);
        return _pData;
    }

    void SetGrowBy(unsigned growBy) { _nGrowBy = growBy; }
    unsigned GetGrowBy() const { return _nGrowBy; }
    T* GetData() const { return _pData; }
    unsigned GetSizeAllocated() const { return _nAllocated; }
    unsigned GetSizeUsed() const { return _nUsed; }
    bool IsAttached() const { return _bAttached != 0; }
    bool IsZeroFill() const { return _bZeroFill != 0; }

    // The caller's block of `capacity` elements becomes the buffer; an owned
    // block is freed first. The buffer can then never grow past `capacity`.
    void AttachBuffer(T* buffer, unsigned capacity) {
        if (!_bAttached) _zelfree(_pData);
        _bAttached = 1;
        _pData = buffer;
        _nAllocated = capacity;
        _nUsed = 0;
    }

    // Lets go of an attached block (leaving the caller's memory untouched).
    void DetachBuffer() {
        if (!_bAttached) return;
        _bAttached = 0;
        _pData = nullptr;
        _nAllocated = 0;
        _nUsed = 0;
    }

    // True when `p` points into the block (so it moves when the block does).
    bool _Contains(const void* p) const {
        auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(_pData);
        return _pData && a >= b && a < b + static_cast<uintptr_t>(_nAllocated) * sizeof(T);
    }

private:
    unsigned _nAllocated;
    unsigned _nUsed;
    unsigned _nGrowBy;
    unsigned _bZeroFill : 1;
    unsigned _bAttached : 1;
    T* _pData;
};

#endif
