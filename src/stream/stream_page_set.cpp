/*
 * Holds stream bytes as a list of pages laid end to end, the _nStart of a page being the sum of
 * the sizes before it. While the position is below _nSize, _pCurrent is the page that holds it;
 * reads and overwrites take the rest of that page from _GetPage and move on with _Advance. New
 * bytes join the list through _AppendSized, after which the set owns the page and the position is
 * the end. Large blocks of dropped pages go to _cache, from which _MakePage serves later writes.
 */
#include "stream/stream_page_set.h"
#include "frame/exception.h"
#include "util/zel_scope.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {
const unsigned kScratch = 256;  // delimiter tests up to this length need no heap
}  // namespace

CZelStreamPageSet::CZelStreamPageSet()
    : _pCurrent(nullptr),
      _nPosition(0),
      _nSize(0),
      _pages(0),
      _pCurData(nullptr),
      _nCurStart(0),
      _nCurLen(0),
      _nCacheRoom(0) {
    // The view is a member of the set, so it is marked held: WritePage then refuses it and callers
    // may not delete it.
    _view._bHeld = 1;
}

CZelStreamPageSet::~CZelStreamPageSet() {
    size_t heapBytes = 0;
    for (_ZELPOS* pos = _pages.HeadPos(); pos; pos = _Next(pos)) {
        CZelStreamPage& page = _At(pos);
        heapBytes += page._HeapBytes();
        CZelStreamPage::DeletePage(&page);
    }
    _pages.Empty();
    ZelPageBytesFreed(heapBytes);
}

void CZelStreamPageSet::Seek(long offset, int origin) {
    unsigned base = origin == 0 ? 0 : origin == 2 ? _nSize : _nPosition;
    long long target = ZelOffsetTarget(base, offset);
    if (target < 0 || target > INT_MAX) ZelRaise(ZEL_E_INVALID_SEEK, "CZelStreamPageSet::Seek");
    _SeekTo(static_cast<unsigned>(target), "CZelStreamPageSet::Seek");
}

void CZelStreamPageSet::_SeekFar(unsigned target, const char* function) {
    if (target == _nSize) {
        _nPosition = _nSize;
        _SetCurrent(nullptr);
    } else if (target < _nSize) {
        _Locate(target);
    } else {
        // Past the end: the gap becomes zero bytes and the position the end.
        // A target is a signed 32-bit value.
        if (target > static_cast<unsigned>(INT_MAX)) ZelRaise(ZEL_E_INVALID_SEEK, function);
        // NewPage rather than _MakePage, whose cached blocks may still hold old bytes. With size
        // 10 and target 25 the page has 15 zero bytes. The unique_ptr owns it until _AppendSized
        // has returned, so a raise there does not leak it.
        std::unique_ptr<CZelStreamPage> zeros(CZelStreamPage::NewPage(target - _nSize, 1));
        _AppendSized(*zeros, zeros->_nSize, function);
        zeros.release();
    }
}

// Needs a target below _nSize, so that some page holds it and the walk at the end stops. Empty
// pages fail the size test and are stepped over.
void CZelStreamPageSet::_Locate(unsigned target) {
    // Sequential access stays in the current page or moves to the next.
    if (_pCurrent) {
        const CZelStreamPage& page = _At(_pCurrent);
        if (target >= page._nStart) {
            if (target - page._nStart < page._nSize) {
                _nPosition = target;
                return;
            }
            _ZELPOS* next = _Next(_pCurrent);
            if (next && target >= _At(next)._nStart && target - _At(next)._nStart < _At(next)._nSize) {
                _SetCurrent(next);
                _nPosition = target;
                return;
            }
        }
    }
    // Otherwise start from whichever of the first, the last and the current page
    // begins nearest to the target.
    _ZELPOS* pos = _pages.HeadPos();
    // The first page starts at 0, so its distance is the target itself. For target 900, a last
    // page starting at 1000 is 100 away and a current page starting at 850 is 50 away, so the walk
    // begins at the current page.
    unsigned best = target;
    _ZELPOS* tail = _pages.TailPos();
    unsigned tailStart = _At(tail)._nStart;
    unsigned d = target > tailStart ? target - tailStart : tailStart - target;
    if (d < best) {
        best = d;
        pos = tail;
    }
    if (_pCurrent) {
        unsigned s = _At(_pCurrent)._nStart;
        d = target > s ? target - s : s - target;
        if (d < best) pos = _pCurrent;
    }
    for (;;) {
        const CZelStreamPage& page = _At(pos);
        if (target < page._nStart) {
            pos = _Prev(pos);
        } else if (target - page._nStart < page._nSize) {
            break;
        } else {
            pos = _Next(pos);
        }
    }
    _SetCurrent(pos);
    _nPosition = target;
}

void CZelStreamPageSet::_Advance(unsigned count) {
    _nPosition += count;
    if (_nPosition >= _nSize) {
        _SetCurrent(nullptr);
        return;
    }
    if (_nPosition - _nCurStart < _nCurLen) return;
    // Pages may be empty, so more than one step can be needed; with the position below _nSize, a
    // later page holds it.
    _ZELPOS* pos = _Next(_pCurrent);
    while (_nPosition - _At(pos)._nStart >= _At(pos)._nSize) pos = _Next(pos);
    _SetCurrent(pos);
}

// Keeps copies of the page's pointer, start and length, so code that changes the size of a page
// must call this afterwards, as _AppendSized and SetSize do.
void CZelStreamPageSet::_SetCurrent(_ZELPOS* pos) {
    _pCurrent = pos;
    if (pos) {
        const CZelStreamPage& page = _At(pos);
        _pCurData = static_cast<const unsigned char*>(page._pData);
        _nCurStart = page._nStart;
        _nCurLen = page._nSize;
    } else {
        _pCurData = nullptr;
        _nCurStart = _nCurLen = 0;
    }
}

// Returns the one shared view, which the next call overwrites. For a page of 50 bytes starting at
// 100 and position 120 it covers the last 30 bytes. The position must be below _nSize, as
// _pCurrent may be null at the end.
CZelStreamPage& CZelStreamPageSet::_GetPage() {
    CZelStreamPage& page = _At(_pCurrent);
    unsigned d = _nPosition - page._nStart;
    _view._pData = static_cast<unsigned char*>(page._pData) + d;
    _view._nSize = page._nSize - d;
    return _view;
}

void CZelStreamPageSet::_AppendSized(CZelStreamPage& page, unsigned size, const char* function) {
    // Comes before the page or the set is touched, so after this raise the page is still the
    // caller's.
    if (static_cast<uint64_t>(_nSize) + size > UINT_MAX) ZelRaise(ZEL_E_INVALID_ARGUMENT, function);
    _pages.NewTail() = &page;
    page._nSize = size;
    page._nStart = _nSize;
    page._bHeld = 1;
    _nSize += size;
    _nPosition = _nSize;
    _SetCurrent(_pages.TailPos());
    // Growing bytes push kept blocks out rather than past the room.
    if (_cache.GetBytes() > _CacheRoom(_nSize)) _cache.Release(_CacheRoom(_nSize));
}

void CZelStreamPageSet::_SetCacheRoom(unsigned room) {
    _nCacheRoom = room;
    _cache.Release(_CacheRoom(_nSize));
}

CZelStreamPage* CZelStreamPageSet::_MakePage(unsigned size) {
    size_t capacity = 0;
    void* block = size ? _cache.Take(size, capacity) : nullptr;
    if (!block) return CZelStreamPage::NewPage(size, 0);
    CZelStreamPage* page = new (std::nothrow) CZelStreamPage(block, capacity, size);
    if (!page) {
        // The block has left the cache and no page owns it yet, so it has to be freed here.
        ZelFreePageBytes(block, capacity);
        ZelRaise(ZEL_E_NO_MEMORY, "CZelStreamPage::NewPage");
    }
    return page;
}

void CZelStreamPageSet::_DropPage(CZelStreamPage* page, unsigned sizeAfter) {
    if (!page) return;
    size_t capacity = 0;
    // _nCapacity is 0 for a page that owns nothing, so only owned, mapped blocks are offered to
    // the cache. The room is taken from sizeAfter because SetSize updates _nSize only after its
    // pages are dropped.
    if (ZelIsMappedBlock(page->_nCapacity)) {
        void* block = page->_ReleaseBlock(capacity);
        if (!_cache.Keep(block, capacity, _CacheRoom(sizeAfter))) ZelFreePageBytes(block, capacity);
    }
    CZelStreamPage::DeletePage(page);
}

void CZelStreamPageSet::_Append(CZelStreamPage& page) { _AppendSized(page, page._nSize, "CZelStreamPageSet::_Append"); }

unsigned CZelStreamPageSet::Write(const void* data, unsigned count) {
    if (count == 0) return 0;
    if (static_cast<uint64_t>(_nPosition) + count > UINT_MAX) ZelRaise(ZEL_E_INVALID_ARGUMENT, "CZelStreamPageSet::Write");
    const unsigned char* src = static_cast<const unsigned char*>(data);
    // With position 8, size 10 and 5 bytes to write, 2 overwrite existing bytes and 3 go into a
    // new page.
    unsigned overlap = _nPosition < _nSize ? (count < _nSize - _nPosition ? count : _nSize - _nPosition) : 0;
    // The page for the bytes past the end is made first, so that running out
    // of memory changes nothing.
    std::unique_ptr<CZelStreamPage> tail(overlap < count ? _MakePage(count - overlap) : nullptr);
    if (tail) std::memcpy(tail->_pData, src + overlap, count - overlap);
    unsigned left = overlap;
    while (left) {
        CZelStreamPage& view = _GetPage();
        unsigned n = left < view._nSize ? left : view._nSize;
        std::memcpy(view._pData, src, n);
        src += n;
        left -= n;
        _Advance(n);
    }
    if (tail) {
        _AppendSized(*tail, tail->_nSize, "CZelStreamPageSet::Write");
        tail.release();
    }
    return count;
}

// On success the set owns the page and will delete it. A `used` of -1 takes the whole page; a
// count below its size appends just the leading bytes.
void CZelStreamPageSet::WritePage(CZelStreamPage& page, unsigned used) {
    if (page._bHeld) ZelRaise(ZEL_E_ILLEGAL_CALL, "CZelStreamPageSet::WritePage");
    unsigned size = page._nSize;
    if (used != static_cast<unsigned>(-1)) {
        if (used > size) ZelRaise(ZEL_E_INVALID_ARGUMENT, "CZelStreamPageSet::WritePage");
        size = used;
    }
    _AppendSized(page, size, "CZelStreamPageSet::WritePage");
}

unsigned CZelStreamPageSet::Read(void* buffer, unsigned count) {
    if (_nPosition >= _nSize) {
        // At the end only a read of 0 bytes passes; a read that meets the end on its way returns
        // fewer bytes than asked.
        if (count == 0) return 0;
        ZelRaise(ZEL_E_EOF, "CZelStreamPageSet::Read");
    }
    unsigned char* dst = static_cast<unsigned char*>(buffer);
    unsigned done = 0;
    while (done < count && _nPosition < _nSize) {
        CZelStreamPage& view = _GetPage();
        unsigned n = count - done < view._nSize ? count - done : view._nSize;
        std::memcpy(dst + done, view._pData, n);
        done += n;
        _Advance(n);
    }
    return done;
}

CZelStreamPage& CZelStreamPageSet::ReadPage() {
    if (_nPosition >= _nSize) ZelRaise(ZEL_E_EOF, "CZelStreamPageSet::ReadPage");
    CZelStreamPage& view = _GetPage();
    // _Advance does not touch _view, so the view still describes the bytes just passed.
    _Advance(view._nSize);
    return view;
}

void CZelStreamPageSet::SetSize(unsigned newSize) {
    if (newSize >= _nSize) {
        _SeekTo(newSize, "CZelStreamPageSet::SetSize");
        return;
    }
    // Every page that begins at or after the new end goes; the page in which
    // the end falls is shortened.
    for (;;) {
        // With pages of 100 bytes at 0, 100 and 200, a new size of 150 drops the third and
        // shortens the second to 50.
        _ZELPOS* tail = _pages.TailPos();
        if (!tail) break;
        CZelStreamPage& page = _At(tail);
        if (page._nStart < newSize) {
            if (newSize - page._nStart < page._nSize) page._nSize = newSize - page._nStart;
            break;
        }
        _pages.DelNode(tail, 1);
        _DropPage(&page, newSize);
    }
    _nSize = newSize;
    _nPosition = newSize;
    _SetCurrent(nullptr);
}

int CZelStreamPageSet::_MatchAcross(const CZelDelimiterSet& set, _ZELPOS* pos, unsigned offset) const {
    unsigned maxLen = set.MaxLength();
    CZelScratch<unsigned char, kScratch> room(maxLen, "CZelStreamPageSet::GetDelimitedLength", true);
    unsigned char* scratch = room.Get();
    unsigned got = 0;
    // `offset` counts in the first page only; the copy goes on through as many pages as maxLen
    // needs and may end short after the last.
    for (; pos && got < maxLen; pos = _Next(pos), offset = 0) {
        const CZelStreamPage& page = _At(pos);
        unsigned n = page._nSize - offset;
        if (n > maxLen - got) n = maxLen - got;
        if (n) std::memcpy(scratch + got, static_cast<const unsigned char*>(page._pData) + offset, n);
        got += n;
    }
    return set.MatchAt(scratch, got);
}

unsigned CZelStreamPageSet::_ScanPages(const CZelDelimiterSet& set, int& matchIndex) {
    _ZELPOS* pos = _pCurrent;
    unsigned offset = _nPosition - _At(pos)._nStart;
    unsigned total = 0;
    for (; pos; pos = _Next(pos), offset = 0) {
        const CZelStreamPage& page = _At(pos);
        unsigned n = page._nSize - offset;
        if (n == 0) continue;
        const unsigned char* data = static_cast<const unsigned char*>(page._pData) + offset;
        // Compared by position, so a page followed only by empty ones counts as last too.
        bool last = page._nStart + page._nSize == _nSize;
        auto across = [&](size_t i) { return _MatchAcross(set, pos, offset + static_cast<unsigned>(i)); };
        size_t found;
        int index;
        if (set.Find(data, n, n, last, across, found, index)) {
            matchIndex = index;
            // `total` holds the bytes already passed: 30 left in the first page and a match 5
            // bytes into the second give 35.
            return total + static_cast<unsigned>(found);
        }
        total += n;
    }
    return total;
}

unsigned CZelStreamPageSet::GetDelimitedLength(const char** delimiters, const int* lengths, int& matchIndex) {
    CZelDelimiterSet set(delimiters, lengths, "CZelStreamPageSet::GetDelimitedLength");
    return _Scan(set, matchIndex);
}

// Starts at the first page whatever the position is, and leaves the position alone.
unsigned CZelStreamPageSet::_Peek(void* buffer, unsigned count) const {
    unsigned got = 0;
    for (_ZELPOS* pos = _pages.HeadPos(); pos && got < count; pos = _Next(pos)) {
        const CZelStreamPage& page = _At(pos);
        unsigned n = page._nSize < count - got ? page._nSize : count - got;
        if (n) std::memcpy(static_cast<unsigned char*>(buffer) + got, page._pData, n);
        got += n;
    }
    return got;
}
