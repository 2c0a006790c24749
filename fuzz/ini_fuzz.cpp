// Fuzzes the INI scanner and editor. The input is the text, optionally
// followed by a zero byte and "section", "key" and "value" separated by zero
// bytes. Lookups must not crash; an accepted edit must read back, must leave
// every byte outside the edited value or the inserted line unchanged, and
// the result must survive a save and load byte for byte.
#include "xml/ini.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "ini_fuzz: %s\n", what);
        abort();
    }
}

std::string Text(const CZelIni& ini) { return static_cast<const CZelString<char>&>(ini).GetPtr(); }

// Values that the grammar gives back unchanged.
bool ReadsBack(const std::string& v) {
    if (v.empty()) return true;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (blank(v.front()) || blank(v.back()) || v.front() == ';') return false;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] == ';' && blank(v[i - 1])) return false;
    return true;
}

// The lookup done step by step with the public scanner routines on the
// patterns themselves, one line after the other: _Parse must agree with it.
int LiteralParse(const CZelIni& ini, const char* section, const char* key, char** value, unsigned* length) {
    *value = nullptr;
    *length = 0;
    char* p = const_cast<char*>(static_cast<const CZelString<char>&>(ini).GetPtr());
    const char* end = p + ini.GetLen();
    for (;;) {
        if (CZelIni::FindChar(&p, end, '[', " \t[", 3, 1)) {
            if (CZelIni::FindString(&p, end, section, " \t", 2, 0, " \t]", 3, 0, "%a%n", 4, 1) &&
                CZelIni::FindChar(&p, end, ']', "\r\n", 2, 0))
                break;
            continue;
        }
        if (!CZelIni::FindString(&p, end, "\n", nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0)) return 0;
    }
    for (;;) {
        if (!CZelIni::FindString(&p, end, "\n", nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0)) {
            *value = p;
            return 0;
        }
        char* line = p;
        if (CZelIni::FindString(&p, end, key, " \t", 2, 0, " \t=", 3, 0, "%a%n", 4, 1) &&
            CZelIni::FindChar(&p, end, '=', " \t", 2, 1))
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
    unsigned len = 0;
    char* start = CZelIni::GetStringTrim(&p, end, " \t", 2, 0, "\r\n", 2, 0, &len);
    for (unsigned i = 0; i < len; ++i) {
        if (start[i] != ';') continue;
        if (i == 0 || start[i - 1] == ' ' || start[i - 1] == '\t') {
            len = i == 0 ? 0 : i - 1;
            break;
        }
    }
    *value = start;
    *length = len;
    return 1;
}

// One scratch file per process, removed when the process ends.
char s_szScratch[] = "/tmp/zel_ini_fuzz_XXXXXX";

const char* ScratchPath() {
    static bool made = [] {
        int fd = mkstemp(s_szScratch);
        if (fd < 0) return false;
        close(fd);
        atexit([] { remove(s_szScratch); });
        return true;
    }();
    return made ? s_szScratch : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i] ? data[i] : ' '));
    }
    const char* section = parts.size() > 1 ? parts[1].c_str() : "main";
    const char* key = parts.size() > 2 ? parts[2].c_str() : "Name";
    const char* value = parts.size() > 3 ? parts[3].c_str() : "v";

    CZelIni ini;
    Copy(ini, parts[0].c_str());
    const std::string before = Text(ini);

    CZelString<char> out;
    ini.GetText(section, key, "default", out);
    ini.GetInt(section, key, 0);
    ini.GetText("main", "name", nullptr, out);
    Check(Text(ini) == before, "a lookup changed the text");

    char* at;
    unsigned len;
    int found = ini._Parse(section, key, &at, &len);
    size_t pos = at ? static_cast<size_t>(at - static_cast<const CZelString<char>&>(ini).GetPtr()) : before.size();
    if (found) Check(pos + len <= before.size(), "value past the end");
    char* literalAt;
    unsigned literalLen;
    int literalFound = LiteralParse(ini, section, key, &literalAt, &literalLen);
    Check(literalFound == found && literalAt == at && literalLen == len, "lookup differs from the line-by-line scan");

    if (ini.SetText(section, key, value)) {
        const std::string after = Text(ini);
        size_t removed = found ? len : 0;
        Check(after.size() + removed >= before.size(), "edit lost bytes");
        Check(after.compare(0, pos, before, 0, pos) == 0, "bytes before the edit changed");
        size_t tail = before.size() - pos - removed;
        Check(after.compare(after.size() - tail, tail, before, pos + removed, tail) == 0,
              "bytes after the edit changed");
        if (ReadsBack(value)) {
            ini.GetText(section, key, "<missing>", out);
            Check(strcmp(out.GetPtr(), value) == 0, "an edit does not read back");
        }
    }

    const std::string saved = Text(ini);
    if (ini.Save(ScratchPath())) {
        CZelIni back;
        Check(back.Load(ScratchPath()) == 1, "a saved file does not load");
        Check(Text(back) == saved, "save then load changed the text");
    }
    return 0;
}
