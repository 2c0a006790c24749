#ifndef ZEL_STREAM_STREAM_PAGE_SET_H
#define ZEL_STREAM_STREAM_PAGE_SET_H

#include "stream/stream_delimiters.h"
#include "stream/stream_page.h"
#include "stream/stream_page_bytes.h"
#include "util/zel_list.h"

// An ordered chain of pages that behaves as one positioned byte sequence:
// the memory part of a stream. The pages are contiguous (each starts where
// the one before ends) and the set owns every page in it. Bytes stay in the
// pages they arrived in: one page per Write at the end, one per WritePage;
// only SetSize shortens a page. Locating a position walks from the nearest
// of the first, the last and the current page, so sequential access costs
// one step per page.
//
// Positions are unsigned 32-bit; a seek target is taken as a signed 32-bit
// value and anything outside 0 .. 2^31 - 1 is refused (-30), and no write may
// take the size past 2^32 - 1 (-9): nothing wraps.
//
// The blocks of pages that SetSize lets go of may be kept for the next pages
// (see CZelPageBlockCache) while the set's bytes and the kept blocks stay
// within the room its stream allows (its limit); a set without a stream keeps
// none. Everything is freed with the set, which also has malloc give back
// what a great many small pages leave in its heap (see ZelPageBytesFreed).
class CZelStreamPageSet {
public:
    CZelStreamPageSet();
    ~CZelStreamPageSet();
    CZelStreamPageSet(const CZelStreamPageSet&) = delete;
    CZelStreamPageSet& operator=(const CZelStreamPageSet&) = delete;

    void Seek(long offset, int origin);
    unsigned Tell() const { return _nPosition; }
    unsigned GetSize() const { return _nSize; }
    int IsEof() const { return _nPosition >= _nSize; }
    // The rest of the current page from the position (only below the size).
    CZelStreamPage& _GetPage();
    // Appends `page` at the end; the set owns it from then on.
    void _Append(CZelStreamPage& page);
    unsigned Write(const void* data, unsigned count);
    // Appends the page itself, cut to `used` bytes unless `used` is -1; a
    // `used` above the page's size is refused (-9) and the page stays the
    // caller's, as it does when the set cannot take it.
    void WritePage(CZelStreamPage& page, unsigned used);
    unsigned Read(void* buffer, unsigned count);
    // The rest of the current page, valid until the next operation on the set.
    CZelStreamPage& ReadPage();
    void SetSize(unsigned newSize);
    unsigned GetDelimitedLength(const char** delimiters, const int* lengths, int& matchIndex);

    // --- for the stream ---

    // Seek to an absolute position (growing the set with zero bytes).
    void _SeekTo(unsigned target, const char* function) {
        if (target - _nCurStart < _nCurLen)
            _nPosition = target;  // within the current page
        else
            _SeekFar(target, function);
    }
    // Moves the position by `offset` when the target lies in the current
    // page; false, changing nothing, otherwise.
    ZEL_STREAM_INLINE bool _StepInPage(long offset) {
        unsigned long long target = static_cast<unsigned long long>(ZelOffsetTarget(_nPosition, offset));
        if (ZEL_STREAM_UNLIKELY(target - _nCurStart >= _nCurLen)) return false;
        _nPosition = static_cast<unsigned>(target);
        return true;
    }
    unsigned _Scan(const CZelDelimiterSet& set, int& matchIndex) {
        if (_nPosition >= _nSize) return 0;
        unsigned length;
        if (_ScanInPage(set, matchIndex, length)) return length;
        return _ScanPages(set, matchIndex);
    }
    // The usual case of _Scan, kept inline: the delimiter lies in the rest
    // of the current page and its test needs no byte beyond it. False
    // (nothing stored) at the end and when the search has to go on.
    ZEL_STREAM_INLINE bool _ScanInPage(const CZelDelimiterSet& set, int& matchIndex, unsigned& length) const {
        if (ZEL_STREAM_UNLIKELY(_nPosition >= _nSize)) return false;
        return set.FindQuick(_pCurData + (_nPosition - _nCurStart), _pCurData + _nCurLen, length, matchIndex);
    }
    // The bytes of the current page and its offset in the set; false when
    // there is none (at the end).
    ZEL_STREAM_INLINE bool _CurrentBytes(const unsigned char*& data, unsigned& start, unsigned& length) const {
        if (ZEL_STREAM_UNLIKELY(_nPosition >= _nSize)) return false;
        data = _pCurData;
        start = _nCurStart;
        length = _nCurLen;
        return true;
    }
    // Copies the first bytes of the set (at most `count`).
    unsigned _Peek(void* buffer, unsigned count) const;
    unsigned GetPageCount() const { return _pages.GetCount(); }
    // The most bytes that the set's pages and its kept blocks may hold
    // together (0, the start: keep none); a smaller room frees kept blocks.
    void _SetCacheRoom(unsigned room);
    // An owned page of `size` bytes, content undefined, on a kept block
    // when one fits (as CZelStreamPage::NewPage otherwise).
    CZelStreamPage* _MakePage(unsigned size);
    // Deletes a page that nobody holds, keeping its block when there is room.
    void _DropPage(CZelStreamPage* page) { _DropPage(page, _nSize); }
    size_t _GetCachedBytes() const { return _cache.GetBytes(); }
    // Calls `f(const CZelStreamPage&)` for every page in order.
    template <class F>
    void _ForEachPage(F&& f) const {
        for (_ZELPOS* pos = _pages.HeadPos(); pos; pos = _Next(pos)) f(_At(pos));
    }

private:
    // Positions held by the set are always its own: walked without checks.
    typedef CZelList<CZelStreamPage*>::Node Node;
    static CZelStreamPage& _At(_ZELPOS* pos) { return *Node::FromPos(pos)->m_element; }
    static _ZELPOS* _Next(_ZELPOS* pos) { return Node::PosOf(Node::FromPos(pos)->Next()); }
    static _ZELPOS* _Prev(_ZELPOS* pos) { return Node::PosOf(Node::FromPos(pos)->Prev()); }
    void _AppendSized(CZelStreamPage& page, unsigned size, const char* function);
    void _DropPage(CZelStreamPage* page, unsigned sizeAfter);
    size_t _CacheRoom(unsigned size) const { return size < _nCacheRoom ? _nCacheRoom - size : 0; }
    void _Locate(unsigned target);
    void _SeekFar(unsigned target, const char* function);
    void _SetCurrent(_ZELPOS* pos);
    unsigned _ScanPages(const CZelDelimiterSet& set, int& matchIndex);
    void _Advance(unsigned count);
    int _MatchAcross(const CZelDelimiterSet& set, _ZELPOS* pos, unsigned offset) const;

    _ZELPOS* _pCurrent;               // page holding the byte at the position, or null
    unsigned _nPosition;              // 0 <= position <= size
    unsigned _nSize;                  // bytes in all pages
    CZelList<CZelStreamPage*> _pages; // in offset order, owned; no lock: one user at a time
    CZelStreamPage _view;             // the rest of the current page; never owning
    // The current page's bytes and offsets, copied so that sequential access
    // reads them without following the list (null and 0 without one, so
    // that no position lies in it).
    const unsigned char* _pCurData;
    unsigned _nCurStart;
    unsigned _nCurLen;
    CZelPageBlockCache _cache;  // emptied blocks for the next pages
    unsigned _nCacheRoom;       // most bytes of pages and kept blocks together
};

#endif
