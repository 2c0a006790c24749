#include "xml/ini.h"

#include "frame/exception.h"
#include "sys/file_calls.h"
#include "sys/files.h"
#include "util/zel_scope.h"

#include <sys/stat.h>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

const char* const kLoad = "CZelIni::Load";
const char* const kSave = "CZelIni::Save";
const char kBlanks[] = " \t";
const char kHeaderLead[] = " \t[";
const char kHeaderEnd[] = " \t]";
const char kKeyEnd[] = " \t=";
const char kLineEnd[] = "\r\n";
const char kName[] = "%a%n";

#define ZEL_SET(s) s, static_cast<unsigned>(sizeof(s) - 1)

// Letters by the C library's classes; ASCII is answered without a call,
// since every locale classes it alike.
inline bool IsLetter(unsigned char u) {
    if (u < 0x80) return static_cast<unsigned char>((u | 0x20) - 'a') < 26;
    return isalpha(u) != 0;
}
inline bool IsDigit(unsigned char u) { return static_cast<unsigned char>(u - '0') < 10; }
// False only when `a` and `b` cannot compare equal ignoring case: a quick
// test before the comparison itself.
inline bool MayFoldAlike(unsigned char a, unsigned char b) {
    if (a < 0x80 && b < 0x80) {
        auto fold = [](unsigned char u) { return u >= 'A' && u <= 'Z' ? u | 0x20 : u; };
        return fold(a) == fold(b);
    }
    return tolower(a) == tolower(b);
}

// A set pattern read afresh at every test; a null pattern is no set.
struct CZelPatternSet {
    CZelPatternSet(const char* set, unsigned len) : _set(set), _len(len) {}
    bool Given() const { return _set != nullptr; }
    bool Contains(char c) const { return CZelIni::IsOneOf(c, _set, _len) != 0; }
    const char* _set;
    unsigned _len;
};

// A set pattern with its answers for ASCII worked out once; other bytes are
// still tested against the pattern, since their classes follow the locale.
class CZelCompiledSet {
public:
    CZelCompiledSet(const char* set, unsigned len) : _set(set), _len(len) {
        for (unsigned c = 0; c < 128; ++c) _ascii[c] = CZelIni::IsOneOf(static_cast<char>(c), set, len) != 0;
    }
    bool Given() const { return true; }
    bool Contains(char c) const {
        unsigned char u = static_cast<unsigned char>(c);
        return u < 128 ? _ascii[u] : CZelIni::IsOneOf(c, _set, _len) != 0;
    }

private:
    const char* _set;
    unsigned _len;
    bool _ascii[128];
};

// True when the membership of `c` in `set` is not `in`; a set that is not
// given is never tested (false).
template <class S>
inline bool Differs(const S& set, char c, int in) {
    return set.Given() && set.Contains(c) != (in != 0);
}

// The scanner routines over either kind of set (CZelIni's public routines
// take patterns; lookups use compiled sets).
template <class S>
char* ScanChar(char** p, const char* end, char ch, const S& set, int inSet) {
    for (; *p < end; ++*p) {
        if (**p == ch) return (*p)++;
        if (Differs(set, **p, inSet)) return nullptr;
    }
    return nullptr;
}

template <class Skip, class Term, class Valid>
char* ScanString(char** p, const char* end, const char* str, const Skip& skip, int skipIn, const Term& term,
                 int termIn, const Valid& valid, int validIn) {
    size_t len = strlen(str);
    unsigned char first = static_cast<unsigned char>(str[0]);
    for (; *p < end; ++*p) {
        char c = **p;
        if (Differs(valid, c, validIn)) return nullptr;
        if (Differs(term, c, termIn)) return nullptr;
        if (Differs(skip, c, skipIn)) continue;
        // Only a whole match counts: the text must hold all of `str`.
        if (static_cast<size_t>(end - *p) < len) continue;
        if (len && !MayFoldAlike(static_cast<unsigned char>(c), first)) continue;
        if (strncasecmp(*p, str, len) != 0) continue;
        char* match = *p;
        *p += len;
        if (term.Given() && (*p >= end || !Differs(term, **p, termIn))) return nullptr;
        return match;
    }
    return nullptr;
}

template <class Trim, class Stop>
char* ScanTrimmed(char** p, const char* end, const Trim& trim, int trimIn, const Stop& stop, int stopIn,
                  unsigned* length) {
    while (*p < end && Differs(trim, **p, trimIn)) ++*p;
    char* start = *p;
    while (*p < end && !Differs(stop, **p, stopIn)) ++*p;
    char* last = *p;
    while (last > start && Differs(trim, last[-1], trimIn)) --last;
    *length = static_cast<unsigned>(last - start);
    return start;
}

// Moves past the next line feed; false (at the end) when there is none.
inline bool SkipLine(char** p, const char* end) {
    char* lf = static_cast<char*>(memchr(*p, '\n', static_cast<size_t>(end - *p)));
    *p = lf ? lf + 1 : const_cast<char*>(end);
    return lf != nullptr;
}

// The sets of the grammar, compiled once.
struct CZelIniSets {
    CZelCompiledSet blanks{ZEL_SET(kBlanks)};
    CZelCompiledSet headerLead{ZEL_SET(kHeaderLead)};
    CZelCompiledSet headerEnd{ZEL_SET(kHeaderEnd)};
    CZelCompiledSet keyEnd{ZEL_SET(kKeyEnd)};
    CZelCompiledSet lineEnd{ZEL_SET(kLineEnd)};
    CZelCompiledSet name{ZEL_SET(kName)};
};
const CZelIniSets& Sets() {
    static const CZelIniSets sets;
    return sets;
}

// A value that a lookup reads back as it is: no blank at either end (the
// lookup trims them), no ";" at its start or after a blank (a comment
// starts there), no line break.
bool ReadsBack(const char* text) {
    size_t len = strlen(text);
    if (strpbrk(text, kLineEnd)) return false;
    if (len == 0) return true;
    if (strchr(kBlanks, text[0]) || strchr(kBlanks, text[len - 1]) || text[0] == ';') return false;
    for (size_t i = 1; i < len; ++i)
        if (text[i] == ';' && (text[i - 1] == ' ' || text[i - 1] == '\t')) return false;
    return true;
}

// A name that a lookup can find again: not empty, starting with a letter or
// digit, on one line.
bool IsFindableName(const char* name) {
    unsigned char first = static_cast<unsigned char>(name[0]);
    return (IsLetter(first) || IsDigit(first)) && !strpbrk(name, kLineEnd);
}

}  // namespace

CZelIni::CZelIni() : CZelString<char>(1024, 1024) {}

int CZelIni::IsOneOf(char c, const char* set, unsigned setLen) {
    unsigned char u = static_cast<unsigned char>(c);
    for (unsigned i = 0; i < setLen; ++i) {
        if (set[i] == '%' && i + 1 < setLen) {
            char cls = set[++i];
            if ((cls == 'a' && IsLetter(u)) || (cls == 'n' && IsDigit(u)) || (cls == '%' && c == '%') || cls == '*')
                return 1;
        } else if (set[i] == c) {
            return 1;
        }
    }
    return 0;
}

char* CZelIni::FindChar(char** p, const char* end, char ch, const char* set, unsigned setLen, int inSet) {
    return ScanChar(p, end, ch, CZelPatternSet(set, setLen), inSet);
}

char* CZelIni::SkipChars(char** p, const char* end, const char* set, unsigned setLen, int stopInSet) {
    CZelPatternSet s(set, setLen);
    while (*p < end && Differs(s, **p, stopInSet)) ++*p;
    return *p < end ? *p : nullptr;
}

char* CZelIni::FindString(char** p, const char* end, const char* str, const char* skipSet, unsigned skipLen,
                          int skipIn, const char* termSet, unsigned termLen, int termIn, const char* validSet,
                          unsigned validLen, int validIn) {
    return ScanString(p, end, str, CZelPatternSet(skipSet, skipLen), skipIn, CZelPatternSet(termSet, termLen), termIn,
                      CZelPatternSet(validSet, validLen), validIn);
}

char* CZelIni::GetStringTrim(char** p, const char* end, const char* trimSet, unsigned trimLen, int trimIn,
                             const char* stopSet, unsigned stopLen, int stopIn, unsigned* length) {
    return ScanTrimmed(p, end, CZelPatternSet(trimSet, trimLen), trimIn, CZelPatternSet(stopSet, stopLen), stopIn,
                       length);
}

char* CZelIni::_NextHeader(char** p, const char* end) {
    while (*p < end) {
        char* bracket = static_cast<char*>(memchr(*p, '[', static_cast<size_t>(end - *p)));
        if (!bracket) break;
        // The lines before the bracket's own line hold no "[" at all.
        char* line = bracket;
        while (line > *p && line[-1] != '\n') --line;
        char* c = line;
        while (c < bracket && (*c == ' ' || *c == '\t')) ++c;
        if (c == bracket) {
            *p = bracket + 1;
            return bracket;
        }
        char* next = static_cast<char*>(memchr(bracket, '\n', static_cast<size_t>(end - bracket)));
        if (!next) break;
        *p = next + 1;
    }
    *p = const_cast<char*>(end);
    return nullptr;
}

int CZelIni::_Parse(const char* section, const char* key, char** value, unsigned* length) const {
    *value = nullptr;
    *length = 0;
    if (!section || !key) return 0;
    const CZelIniSets& sets = Sets();
    char* p = const_cast<char*>(_Begin());
    const char* end = p + GetLen();

    // The section: the first header whose name matches. From a line start
    // the next "[" that only blanks precede on its line is found directly;
    // after a failed header test the search goes on from where it stopped.
    bool lineStart = true;
    for (;;) {
        if (lineStart ? _NextHeader(&p, end) : ScanChar(&p, end, '[', sets.headerLead, 1)) {
            if (ScanString(&p, end, section, sets.blanks, 0, sets.headerEnd, 0, sets.name, 1) &&
                ScanChar(&p, end, ']', sets.lineEnd, 0))
                break;
            lineStart = false;
            continue;
        }
        if (lineStart || !SkipLine(&p, end)) return 0;
        lineStart = true;
    }

    // The key: the first matching key line before the next line that
    // starts with "[" or "]".
    for (;;) {
        if (!SkipLine(&p, end)) {
            *value = p;
            return 0;
        }
        char* line = p;
        if (ScanString(&p, end, key, sets.blanks, 0, sets.keyEnd, 0, sets.name, 1) &&
            ScanChar(&p, end, '=', sets.blanks, 1))
            break;
        if (p >= end) {
            *value = const_cast<char*>(end);
            return 0;
        }
        if (p == line && (*p == '[' || *p == ']')) {
            *value = p;
            return 0;
        }
    }

    // The value: the rest of the line without surrounding blanks, cut at a
    // ";" that starts it or follows a blank (that blank goes too).
    unsigned len = 0;
    char* start = ScanTrimmed(&p, end, sets.blanks, 0, sets.lineEnd, 0, &len);
    for (unsigned i = 0; i < len; ++i) {
        if (start[i] != ';') continue;
        if (i == 0) {
            len = 0;
            break;
        }
        if (start[i - 1] == ' ' || start[i - 1] == '\t') {
            len = i - 1;
            break;
        }
    }
    *value = start;
    *length = len;
    return 1;
}

int CZelIni::Load(const char* path) {
    if (!path) return 0;
    // Only regular files: a directory or a device has no size to read, and
    // a FIFO is not waited for.
    int fd = ZelSysOpenRegularFile(path);
    if (fd == -1) ZelRaise(ZEL_E_FILE_OPEN, kLoad);
    if (fd < 0) ZelRaise(ZEL_E_FILE_READ, kLoad);
    CZelSysFd file(fd);
    struct stat64 st;
    if (ZelSysFileCalls().fstat(fd, &st) != 0) ZelRaise(ZEL_E_FILE_READ, kLoad);
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) >= UINT_MAX) ZelRaise(ZEL_E_NO_MEMORY, kLoad);
    unsigned size = static_cast<unsigned>(st.st_size);
    CZelString<char> text(0, 1024);
    char* d = text.SetSize(size + 1);
    size_t got;
    if (!ZelSysReadFull(fd, d, size, got)) ZelRaise(ZEL_E_FILE_READ, kLoad);
    d[got] = '\0';
    static_cast<CZelString<char>&>(*this) = text;
    return 1;
}

int CZelIni::Save(const char* path) const {
    if (!path) return 0;
    // Written beside the old file, which it replaces only once complete.
    CZelFileReplacement file;
    if (!file.Open(path)) ZelRaise(ZEL_E_FILE_OPEN, kSave);
    if (!file.Write(_Begin(), GetLen()) || !file.Commit()) ZelRaise(ZEL_E_FILE_WRITE, kSave);
    return 1;
}

int CZelIni::GetInt(const char* section, const char* key, int defaultValue) const {
    char* value;
    unsigned len;
    if (!_Parse(section, key, &value, &len) || len == 0) return defaultValue;
    char small[64];
    if (len < sizeof small) {
        memcpy(small, value, len);
        small[len] = '\0';
        return atoi(small);
    }
    CZelString<char> copy(value, len, 1);
    return atoi(copy.GetPtr());
}

const char* CZelIni::GetText(const char* section, const char* key, const char* defaultValue,
                             CZelString<char>& out) const {
    char* value;
    unsigned len;
    if (_Parse(section, key, &value, &len))
        Copy(out, static_cast<const char*>(value), len);
    else
        Copy(out, defaultValue);
    return out.GetPtr();
}

int CZelIni::SetInt(const char* section, const char* key, int value) {
    char number[16];
    snprintf(number, sizeof number, "%d", value);
    return SetText(section, key, number);
}

int CZelIni::SetText(const char* section, const char* key, const char* text) {
    if (!section || !key) return 0;
    if (!text) text = "";
    // A line break in a name or value would end its line early and make the
    // rest a line of its own (another key or section); a value that would
    // read back as another is refused too.
    if (!IsFindableName(section) || !IsFindableName(key) || !ReadsBack(text)) return 0;

    char* value;
    unsigned len;
    int found = _Parse(section, key, &value, &len);
    CZelString<char> line(0, 256);
    if (found) {
        unsigned at = static_cast<unsigned>(value - _Begin());
        Copy(line, text);
        // An empty value directly before a comment: a blank keeps the
        // comment out of the new value.
        if (len == 0 && *value == ';' && *text) Append(line, kBlanks, 1);
        // The new text goes in before the old one is removed, so that a
        // failed allocation leaves the text as it was.
        Insert(*this, at, line);
        Delete(*this, at + line.GetLen(), len);
    } else if (value) {
        unsigned at = static_cast<unsigned>(value - _Begin());
        Copy(line, "\n");
        Append(line, key);
        Append(line, "=");
        Append(line, text);
        Append(line, "\n");
        Insert(*this, at, line);
    } else {
        Copy(line, "\n[");
        Append(line, section);
        Append(line, "]\n");
        Append(line, key);
        Append(line, "=");
        Append(line, text);
        Append(line, "\n");
        Append(*this, line);
    }
    return 1;
}
