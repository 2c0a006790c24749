/*
 * Writes trace lines to a named file or the standard output, each with a prefix and an indent that
 * shows how deep the calling thread is nested. Users share one object through an open count, and
 * the last Close ends it for good. Text is formatted first, then _WriteLine builds and writes the
 * line under the file's lock, and the stream is flushed. Nesting levels live in a per-thread list
 * set up by StartLevels; without it lines come out unindented.
 */
#include "trace/trace_file.h"

#include "frame/simple_trace.h"
#include "frame/tls.h"
#include "sys/file_calls.h"
#include "util/zel_scope.h"
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

const unsigned kRowBytes = 16;

// A thread's levels above 0, by file id; a file at level 0 has no entry, so
// the list holds only the files the thread is inside of.
typedef std::vector<std::pair<unsigned long long, int>> CZelTraceLevels;
// Made at start-up, before any trace file; each thread touches only its own.
CZelTls<CZelTraceLevels>* s_pLevels = nullptr;
unsigned long long s_lastFileId = 0;  // changed only atomically

}  // namespace

void CZelTraceFile::StartLevels() {
    // Without the slot, tracing goes on with every level 0.
    try {
        s_pLevels = new CZelTls<CZelTraceLevels>(CZelTraceLevels());
    } catch (...) {
        s_pLevels = nullptr;
    }
}

void CZelTraceFile::StopLevels() {
    delete s_pLevels;
    s_pLevels = nullptr;
}

// _openCount is -1 before the first Open, positive while in use and 0 after the last Close. Ids
// count up and are not taken from the address, so a level left over from a destroyed file cannot
// match a new object in the same memory.
CZelTraceFile::CZelTraceFile()
    : _file(nullptr), _id(__atomic_add_fetch(&s_lastFileId, 1, __ATOMIC_RELAXED)), _openCount(-1) {
    _name[0] = '\0';
}

CZelTraceFile::~CZelTraceFile() { _CloseFile(); }

FILE* CZelTraceFile::_OpenFile(const char* mode) { return ZelSysFileCalls().fopen(_name, mode); }

void CZelTraceFile::_CloseFile() {
    // The standard output is never closed.
    if (_name[0] && _file) ZelSysFileCalls().fclose(_file);
    _file = nullptr;
}

int CZelTraceFile::Open(const char* name, int append) {
    CZelLockGuard guard(_lock);
    // A finished object refuses to open again; CZelTrace::Open then goes on searching and finally
    // adds a new one.
    if (_openCount == 0) return 0;
    if (_openCount < 0) {
        snprintf(_name, sizeof _name, "%s", name ? name : "");
        _file = _name[0] ? _OpenFile(append ? "a" : "w") : stdout;
        // Counted as open even when the stream could not be opened: _file is then null and the
        // writers drop their output.
        _openCount = 1;
        return 1;
    }
    // A later Open ignores `name` and keeps the stored one. Without `append` it reopens with "w",
    // which empties the file for everyone sharing it.
    if (_name[0]) {
        if (append) {
            // A file that could not be opened before is tried again, for
            // appending as asked.
            if (!_file) _file = _OpenFile("a");
        } else {
            _CloseFile();
            _file = _OpenFile("w");
        }
    }
    if (_openCount < INT_MAX) ++_openCount;
    return 1;
}

int CZelTraceFile::Close() {
    CZelLockGuard guard(_lock);
    if (_openCount <= 0) return 0;
    // Only the call that takes the count from 1 to 0 returns 1, and on that result
    // CZelTrace::Close removes the list node.
    if (--_openCount > 0) return 0;
    _CloseFile();
    return 1;
}

int CZelTraceFile::GetOpenCount() {
    CZelLockGuard guard(_lock);
    return _openCount;
}

bool CZelTraceFile::IsOpen() {
    CZelLockGuard guard(_lock);
    return _file != nullptr;
}

bool CZelTraceFile::IsFile(const struct stat64& st) {
    CZelLockGuard guard(_lock);
    // With no stream or no name there is nothing to compare, so the caller's match by name
    // decides; the same holds when fstat fails.
    if (!_name[0] || !_file) return true;
    struct stat64 open;
    if (ZelSysFileCalls().fstat(fileno(_file), &open) != 0) return true;
    // Device and inode identify the file itself: after a log is renamed and its path made anew,
    // the name still matches but the inode differs.
    return open.st_dev == st.st_dev && open.st_ino == st.st_ino;
}

int CZelTraceFile::_tab() {
    // -1 stands for no slot or no entry; _Indent treats both as level 0.
    if (!s_pLevels) return -1;
    for (const auto& entry : *s_pLevels->GetValue())
        if (entry.first == _id) return entry.second;
    return -1;
}

void CZelTraceFile::_SetTab(int level) {
    if (!s_pLevels) return;
    CZelTraceLevels& levels = *s_pLevels->GetValue();
    for (size_t i = 0; i < levels.size(); ++i) {
        if (levels[i].first != _id) continue;
        if (level < 1) {
            // The order of entries has no meaning, so the last one fills the gap. The return below
            // ends the loop before the shortened list is indexed again.
            levels[i] = levels.back();
            levels.pop_back();
        } else {
            levels[i].second = level;
        }
        return;
    }
    if (level >= 1) levels.emplace_back(_id, level);
}

// Entering indents by the old level and leaving by the new one, so both lines align. From level 0,
// step 1 gives indent 0 and level 1, step 0 gives indent 1, and step -1 gives indent 0 and level
// 0. A surplus step -1 stays at 0.
int CZelTraceFile::_Indent(int step) {
    int level = _tab();
    if (level < 0) level = 0;
    if (step < 0) --level;
    int indent = level < 0 ? 0 : level;
    if (step > 0 && level < INT_MAX) ++level;
    _SetTab(level);
    return indent;
}

void CZelTraceFile::_WriteLine(int step, const char* text, size_t len) {
    char prefix[64];
    int p = ZelFormatLinePrefix(prefix, sizeof prefix);
    size_t head = p > 0 ? strlen(prefix) : 0;
    // The level moves before any early return below, so a line dropped here still keeps the
    // nesting in step.
    size_t indent = static_cast<size_t>(_Indent(step));
    if (indent > (SIZE_MAX - head - len - 1) / 2) return;
    // No terminator is counted, as fwrite takes a length: a prefix of 20, indent 2 and 5
    // characters of text give 20 + 4 + 5 + 1 = 30.
    size_t total = head + 2 * indent + len + 1;
    // The whole line goes to the file in one piece, so that a failing write
    // loses the line rather than leaving a part of it.
    char local[1024];
    char* line = local;
    CZelMallocPtr<char> large;
    if (total > sizeof local) {
        large.reset(static_cast<char*>(malloc(total)));
        if (!large) return;
        line = large.get();
    }
    memcpy(line, prefix, head);
    char* at = line + head;
    for (size_t i = 0; i < indent; ++i, at += 2) memcpy(at, "|\t", 2);
    memcpy(at, text, len);
    at[len] = '\n';
    ZelSysFileCalls().fwrite(line, 1, total, _file);
}

void CZelTraceFile::VPrintf(int step, const char* format, va_list args) {
    if (!format) return;
    // The text is formatted before the lock is taken, so that threads wait
    // only for the writing itself.
    char small[512];
    const char* text = small;
    // The first vsnprintf uses up `args`, so the second pass needs a copy made beforehand.
    CZelVaCopy again(args);
    int len = vsnprintf(small, sizeof small, format, args);
    if (len < 0) return;
    CZelMallocPtr<char> large;
    // vsnprintf returns the full length without the terminator: 511 still fits in `small`, while
    // 512 needs 513 bytes from the heap.
    if (len >= static_cast<int>(sizeof small)) {
        large.reset(static_cast<char*>(malloc(static_cast<size_t>(len) + 1)));
        if (!large) return;
        vsnprintf(large.get(), static_cast<size_t>(len) + 1, format, again.ap);
        text = large.get();
    }
    CZelLockGuard guard(_lock);
    // Checked only under the lock, since another thread's Open or Close can replace or clear
    // _file.
    if (!_file) return;
    _WriteLine(step, text, static_cast<size_t>(len));
    ZelSysFileCalls().fflush(_file);
}

void CZelTraceFile::Printf(int step, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(step, format, args);
    va_end(args);
}

void CZelTraceFile::WriteBin(int step, const void* data, unsigned size) {
    if (!data) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // Held across all rows, so lines of other threads cannot land inside a dump.
    CZelLockGuard guard(_lock);
    if (!_file) return;
    unsigned offset = 0;
    for (;;) {
        // address, 16 hex cells (3 characters each, 2 extra blanks),
        // 16 character cells (1 extra blank)
        char row[32 + kRowBytes * 3 + 2 + kRowBytes + 1 + 1];
        int n = snprintf(row, sizeof row, "%p  ", static_cast<const void*>(bytes + offset));
        size_t at = n > 0 ? static_cast<size_t>(n) : 0;
        if (size > 0) {
            static const char kHex[] = "0123456789ABCDEF";
            for (unsigned i = 0; i < kRowBytes; ++i) {
                if (offset + i < size) {
                    unsigned char b = bytes[offset + i];
                    row[at++] = kHex[b >> 4];
                    row[at++] = kHex[b & 15];
                } else {
                    row[at++] = '?';
                    row[at++] = '?';
                }
                row[at++] = ' ';
                if (i == 7 || i == 15) row[at++] = ' ';
            }
            for (unsigned i = 0; i < kRowBytes; ++i) {
                if (offset + i < size) {
                    unsigned char b = bytes[offset + i];
                    // iscntrl needs a value from 0 to 255, hence the unsigned byte. Control
                    // characters such as a newline become '.', which keeps the row on one line.
                    row[at++] = iscntrl(b) ? '.' : static_cast<char>(b);
                } else {
                    row[at++] = '?';
                }
                if (i == 7) row[at++] = ' ';
            }
        }
        // `step` applies to each row, so a value other than 0 would shift the level once per row.
        _WriteLine(step, row, at);
        // Size 40 gives rows at 0, 16 and 32, the last with 8 cells of '?'; size 0 gives one row
        // with just the address. Comparing what remains, not offset + 16, avoids wrapping near the
        // largest unsigned size.
        if (size - offset <= kRowBytes) break;
        offset += kRowBytes;
    }
    ZelSysFileCalls().fflush(_file);
}
