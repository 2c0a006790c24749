#include "stream/stream.h"
#include "frame/exception.h"
#include "sys/files.h"
#include "util/zel_scope.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
const unsigned kFilePageMax = 4u << 20;  // most bytes one ReadPage takes from the file part
const unsigned kCopyBlock = 1u << 20;    // ToFile copies the file part in blocks of this size
const unsigned kLocalBlocks = 64;        // pages a spill gathers without the heap
const unsigned kScratch = 256;

unsigned Min(unsigned a, unsigned b) { return a < b ? a : b; }
}  // namespace

long long _GetAbsolutePosSlow(int) { ZelRaise(ZEL_E_INVALID_ARGUMENT, "_GetAbsolutePos"); }

CZelStream::CZelStream(unsigned limit, const char* directory, const char* name, int keep)
    : CZelBase(ZEL_TYPE_STREAM),
      _file(directory, name, keep),
      _pFilePage(nullptr),
      _nPosition(0),
      _nLimit(limit),
      _nPageMode(0) {
    _mem._SetCacheRoom(limit);
}

CZelStream::~CZelStream() {
    CZelStreamPage::DeletePage(_pFilePage);
    std::free(_pCandMask);
}

void CZelStream::_SeekElsewhere(long offset, int origin) {
    long long target = _GetAbsolutePos(offset, origin, _nPosition, GetSize());
    if (target < 0 || target > 0xFFFFFFFFll) _Raise(ZEL_E_INVALID_SEEK, "CZelStream::Seek");
    unsigned t = static_cast<unsigned>(target), f = _file.GetSize();
    // Only the memory part can fail (growing past its end), so it goes first.
    if (t < f) {
        if (_mem.Tell() != 0) _mem._SeekTo(0, "CZelStream::Seek");
        _file._SetPosition(t);
    } else {
        _mem._SeekTo(t - f, "CZelStream::Seek");
        _file._SetPosition(f);
    }
    _nPosition = t;
}

void CZelStream::_Place() {
    unsigned f = _file.GetSize();
    if (_nPosition < f) {
        _file._SetPosition(_nPosition);
        if (_mem.Tell() != 0) _mem._SeekTo(0, "CZelStream::Seek");
    } else {
        _file._SetPosition(f);
        if (_mem.Tell() != _nPosition - f) _mem._SeekTo(_nPosition - f, "CZelStream::Seek");
    }
}

unsigned CZelStream::Write(const void* data, unsigned count) {
    if (count == 0) return 0;
    _ForgetCandidates();
    if (static_cast<uint64_t>(_nPosition) + count > UINT_MAX) ZelRaise(ZEL_E_INVALID_ARGUMENT, "CZelStream::Write");
    const unsigned char* src = static_cast<const unsigned char*>(data);
    unsigned left = count;
    // Bytes inside the file part overwrite it.
    unsigned f = _file.GetSize();
    if (_nPosition < f) {
        unsigned n = Min(left, f - _nPosition);
        _file._WriteAt(_nPosition, src, n);
        _nPosition += n;
        src += n;
        left -= n;
        _file._SetPosition(_nPosition);
        if (left == 0) return count;
    }
    // The whole request length decides, so a write never leaves the memory
    // part above the limit.
    if (static_cast<uint64_t>(_mem.GetSize()) + count <= _nLimit) {
        _mem.Write(src, left);
        _nPosition += left;
        return count;
    }
    Flush();
    f = _file.GetSize();
    if (_nPosition < f) {
        unsigned n = Min(left, f - _nPosition);
        _file._WriteAt(_nPosition, src, n);
        _nPosition += n;
        src += n;
        left -= n;
    }
    if (left) {
        // A request larger than the limit never enters memory.
        if (count <= _nLimit) _mem.Write(src, left);
        else _file._WriteAt(_nPosition, src, left);
        _nPosition += left;
    }
    _Place();
    return count;
}

void CZelStream::WritePage(CZelStreamPage& page, unsigned used) {
    if (page.IsHeld()) ZelRaise(ZEL_E_ILLEGAL_CALL, "CZelStream::WritePage");
    _ForgetCandidates();
    unsigned n = page.GetSize();
    if (used != static_cast<unsigned>(-1)) {
        if (used > n) ZelRaise(ZEL_E_INVALID_ARGUMENT, "CZelStream::WritePage");
        n = used;
    }
    if (static_cast<uint64_t>(GetSize()) + n > UINT_MAX) ZelRaise(ZEL_E_INVALID_ARGUMENT, "CZelStream::WritePage");
    if (static_cast<uint64_t>(_mem.GetSize()) + n > _nLimit) {
        Flush();
        if (n > _nLimit) {
            unsigned f = _file.GetSize();
            _file._WriteAt(f, page.GetData(), n);
            _mem._DropPage(&page);
            _nPosition = GetSize();
            _Place();
            return;
        }
    }
    _mem.WritePage(page, used);
    _nPosition = GetSize();
    _file._SetPosition(_file.GetSize());
}

unsigned CZelStream::Read(void* buffer, unsigned count) {
    unsigned char* dst = static_cast<unsigned char*>(buffer);
    unsigned done = 0;
    unsigned f = _file.GetSize();
    if (_nPosition < f && count) {
        unsigned n = Min(count, f - _nPosition);
        unsigned got = _file._ReadAt(_nPosition, dst, n);
        _nPosition += got;
        done = got;
        _file._SetPosition(_nPosition);
        // Short of the logical size means the file lost bytes behind our back.
        if (got < n) ZelRaise(ZEL_E_FILE_READ, "CZelStream::Read");
        if (_nPosition < f) return done;
    }
    if (done < count && !_mem.IsEof()) {
        unsigned got = _mem.Read(dst + done, count - done);
        _nPosition += got;
        done += got;
    }
    return done;
}

CZelStreamPage& CZelStream::ReadPage() {
    unsigned f = _file.GetSize();
    if (_nPosition >= f) {
        if (IsEnd()) ZelRaise(ZEL_E_EOF, "CZelStream::ReadPage");
        CZelStreamPage& view = _mem.ReadPage();
        _nPosition += view.GetSize();
        return view;
    }
    unsigned n = Min(f - _nPosition, kFilePageMax);
    // The previous file page is no longer the caller's: its block may serve
    // this one.
    _mem._DropPage(_pFilePage);
    _pFilePage = nullptr;
    std::unique_ptr<CZelStreamPage> made(_mem._MakePage(n));
    unsigned got = _file._ReadAt(_nPosition, made->GetData(), n);
    if (got == 0) ZelRaise(ZEL_E_FILE_READ, "CZelStream::ReadPage");
    CZelStreamPage* page = made.release();
    page->_nSize = got;
    page->_bHeld = 1;
    _pFilePage = page;
    _nPosition += got;
    _Place();
    return *page;
}

void CZelStream::_Raise(int status, const char* function) { ZelRaise(status, function); }

void CZelStream::SetSize(unsigned newSize) {
    _ForgetCandidates();
    unsigned f = _file.GetSize();
    if (newSize > f) {
        _mem.SetSize(newSize - f);
    } else {
        _file.SetSize(newSize);
        _mem.SetSize(0);
    }
    if (newSize == 0) _nPageMode = 0;
    if (_nPosition > newSize) _nPosition = newSize;
    _Place();
}

void CZelStream::Flush() {
    unsigned m = _mem.GetSize();
    if (m == 0) return;
    // Every page is written before the memory part lets go of any, so a
    // failing file leaves the memory part whole and F where it was.
    CZelScratch<struct iovec, kLocalBlocks> scratch(_mem.GetPageCount(), "CZelStream::Flush");
    struct iovec* blocks = scratch.Get();
    int n = 0;
    _mem._ForEachPage([&](const CZelStreamPage& page) {
        if (page.GetSize() == 0) return;
        blocks[n].iov_base = page.GetData();
        blocks[n].iov_len = page.GetSize();
        ++n;
    });
    _file._AppendBlocks(blocks, n, m);
    _mem.SetSize(0);
    _Place();
}

CZelStreamPage* CZelStream::NewPage(unsigned size) {
    if (_nPageMode == 2) ZelRaise(ZEL_E_ILLEGAL_CALL, "CZelStream::NewPage");
    CZelStreamPage* page = _mem._MakePage(size);
    _nPageMode = 1;
    return page;
}

CZelStreamPage* CZelStream::NewPage(const void* data, unsigned size, int copy) {
    if (_nPageMode == (copy ? 2 : 1)) ZelRaise(ZEL_E_ILLEGAL_CALL, "CZelStream::NewPage");
    CZelStreamPage* page;
    if (copy) {
        page = _mem._MakePage(size);
        if (size) std::memcpy(page->GetData(), data, size);
        _nPageMode = 1;
    } else {
        page = CZelStreamPage::NewPage(data, size, 0);
        if (_nPageMode == 0) _SetLimit(0xFFFFFFFFu);
        _nPageMode = 2;
    }
    return page;
}

void CZelStream::DeletePage(CZelStreamPage& page) {
    if (page.IsHeld()) ZelRaise(ZEL_E_ILLEGAL_CALL, "CZelStream::DeletePage");
    _mem._DropPage(&page);
}

void CZelStream::Modify(unsigned limit, const char* directory, const char* name, int keep) {
    if (_nPageMode != 0) ZelRaise(ZEL_E_ILLEGAL_CALL, "CZelStream::Modify");
    _file.Modify(directory, name, keep);
    _SetLimit(limit);
}

unsigned CZelStream::_DelimitedRest(const char** delimiters, const int* lengths, int& matchIndex) {
    if (!_delims.Holds(delimiters, lengths)) {
        _ForgetCandidates();
        _delims.Prepare(delimiters, lengths, "CZelStream::GetDelimitedLength");
    }
    unsigned length;
    if (ZEL_STREAM_LIKELY(_FindByCandidates(matchIndex, length))) return length;
    // The current memory page or read-ahead block alone, then the rest.
    if (ZEL_STREAM_LIKELY(_nPosition >= _file.GetSize())) {
        if (ZEL_STREAM_LIKELY(_mem._ScanInPage(_delims, matchIndex, length))) return length;
    } else if (ZEL_STREAM_LIKELY(_file._ScanInBlock(_delims, matchIndex, length))) {
        return length;
    }
    return _DelimitedSlow(matchIndex);
}

void CZelStream::_DelimitedRestTo(const char** delimiters, const int* lengths, int* matchIndex, unsigned* length) {
    int index;
    unsigned n = _DelimitedRest(delimiters, lengths, index);
    *length = n;
    *matchIndex = index;
}

bool CZelStream::_FindByCandidates(int& matchIndex, unsigned& length) {
    if (ZEL_STREAM_UNLIKELY(_nPageMode == 2 || !_delims.HasCandidateMask())) return false;
    // The contiguous bytes around the position, at stream offsets
    // [base, base + n).
    const unsigned char* data;
    unsigned base, n;
    const unsigned f = _file.GetSize();
    if (ZEL_STREAM_LIKELY(_nPosition >= f)) {
        if (ZEL_STREAM_UNLIKELY(!_mem._CurrentBytes(data, base, n))) return false;
        base += f;
    } else if (ZEL_STREAM_UNLIKELY(!_file._BlockBytes(data, base, n))) {
        return false;
    }
    const unsigned end = base + n;
    const bool oneByte = _delims.IsOneByte();
    const unsigned maxLength = _delims.MaxLength();
    unsigned pos = _nPosition;
    for (int fresh = 0; fresh < 2; ++fresh) {
        unsigned off = pos - _nCandStart;
        if (off < _nCandLen) {
            const unsigned words = (_nCandLen + 63) / 64;
            unsigned w = off / 64;
            unsigned bit0 = pos;  // the offset of bit 0 of m
            uint64_t m = _pCandMask[w] >> (off % 64);
            for (;;) {
                for (; m; m &= m - 1) {
                    unsigned c = bit0 + static_cast<unsigned>(__builtin_ctzll(m));
                    if (ZEL_STREAM_LIKELY(oneByte)) {
                        matchIndex = 0;
                        length = c - _nPosition;
                        return true;
                    }
                    const unsigned rel = c - _nCandStart;
                    if ((_pCandMask[kCandidateWords + rel / 64] >> (rel % 64)) & 1) {
                        matchIndex = _delims.SureIndex();
                        length = c - _nPosition;
                        return true;
                    }
                    // The test must find its bytes in this buffer.
                    if (ZEL_STREAM_UNLIKELY(c - base >= n || end - c < maxLength)) return false;
                    int j = _delims.MatchAt(data + (c - base), end - c);
                    if (j >= 0) {
                        matchIndex = j;
                        length = c - _nPosition;
                        return true;
                    }
                }
                if (++w >= words) break;
                bit0 = _nCandStart + 64 * w;
                m = _pCandMask[w];
            }
            pos = _nCandStart + _nCandLen;
        }
        if (pos - base >= n) return false;  // the search goes on past this buffer
        // The masks of the next bytes of this buffer.
        unsigned len = end - pos < kCandidateBytes ? end - pos : kCandidateBytes;
        const unsigned char* p = data + (pos - base);
        if (!_pCandMask) {
            // Made at the first search; without it the searches scan.
            _pCandMask = static_cast<uint64_t*>(std::malloc(2 * kCandidateWords * sizeof(uint64_t)));
            if (!_pCandMask) break;
        }
        uint64_t* sure = _pCandMask + kCandidateWords;
        _delims.CandidateMasks(p, len, _pCandMask, oneByte ? nullptr : sure);
        if (!oneByte && _delims.SureIndex() < 0) std::memset(sure, 0, kCandidateWords * sizeof(uint64_t));
        // The bytes of the next masks, for the searches to fetch meanwhile.
        const unsigned next = end - (pos + len) < kCandidateBytes ? end - (pos + len) : kCandidateBytes;
        _pAhead = p + len;
        _pAheadEnd = _pAhead + next;
        _nCandStart = pos;
        _nCandLen = len;
    }
    // A long stretch without delimiters: a plain scan of the rest.
    unsigned rest;
    if (!_delims.FindQuick(data + (pos - base), data + n, rest, matchIndex)) return false;
    length = pos - _nPosition + rest;
    return true;
}

unsigned CZelStream::_DelimitedSlow(int& matchIndex) {
    // The caller has tried the current memory page or read-ahead block alone.
    const CZelDelimiterSet& set = _delims;
    matchIndex = -1;
    if (_nPosition >= _file.GetSize()) return _mem._Scan(set, matchIndex);
    // A delimiter may begin in the file part and end in the memory part: the
    // file part's search sees the first bytes of the memory part.
    unsigned want = set.MaxLength() > 1 ? set.MaxLength() - 1 : 0;
    CZelScratch<unsigned char, kScratch> scratch(want, "CZelStream::GetDelimitedLength");
    unsigned char* after = scratch.Get();
    unsigned afterCount = want && _mem.GetSize() ? _mem._Peek(after, want) : 0;
    unsigned result = _file._ScanBlocks(set, matchIndex, after, afterCount);
    if (matchIndex >= 0) return result;
    // Nothing up to F: the memory part (positioned at 0) goes on from there.
    return result + _mem._Scan(set, matchIndex);
}

void CZelStream::ToFile(const char* path, int append) {
    if (!path) ZelRaise(ZEL_E_NULL_ARGUMENT, "CZelStream::ToFile");
    // Opening the spill file itself for the copy would destroy the bytes
    // being copied.
    if (_file._IsSameFile(path)) ZelRaise(ZEL_E_INVALID_ARGUMENT, "CZelStream::ToFile");
    // A copy that replaces a file is written beside it and put in its place
    // only once complete, so a failure leaves the old file as it was; an
    // appended copy goes to the end of the file itself.
    std::unique_ptr<CZelBinaryFile> appended;
    CZelFileReplacement replacement;
    if (append) appended.reset(FOPEN(path, "ab"));
    if (append ? !appended : !replacement.Open(path)) ZelRaise(ZEL_E_FILE_OPEN, "CZelStream::ToFile");
    uint64_t at = 0;
    auto put = [&](const void* data, unsigned n) {
        bool ok = appended ? appended->WriteAt(at, data, n) : replacement.Write(data, n);
        at += n;
        return ok;
    };
    unsigned f = _file.GetSize();
    if (f) {
        CZelMallocPtr<unsigned char> block(static_cast<unsigned char*>(std::malloc(Min(f, kCopyBlock))));
        if (!block) ZelRaise(ZEL_E_NO_MEMORY, "CZelStream::ToFile");
        for (unsigned done = 0; done < f;) {
            unsigned got = _file._ReadAt(done, block.get(), Min(f - done, kCopyBlock));
            if (got == 0) ZelRaise(ZEL_E_FILE_READ, "CZelStream::ToFile");
            if (!put(block.get(), got)) ZelRaise(ZEL_E_FILE_WRITE, "CZelStream::ToFile");
            done += got;
        }
    }
    bool ok = true;
    _mem._ForEachPage([&](const CZelStreamPage& page) {
        if (!ok || page.GetSize() == 0) return;
        ok = put(page.GetData(), page.GetSize());
    });
    // An incomplete copy is never put in the old file's place.
    if (!ok || !(appended ? appended->Close() : replacement.Commit()))
        ZelRaise(ZEL_E_FILE_WRITE, "CZelStream::ToFile");
}

int CZelStream::DelimiterMatch(const char* buffer, const char** delimiters, const int* lengths, int& matchIndex) {
    matchIndex = -1;
    for (int j = 0; delimiters[j]; ++j) {
        if (buffer[0] != delimiters[j][0]) continue;
        if (lengths[j] <= 1 || std::strncmp(buffer, delimiters[j], static_cast<size_t>(lengths[j])) == 0) {
            matchIndex = j;
            break;
        }
    }
    return matchIndex != -1;
}
