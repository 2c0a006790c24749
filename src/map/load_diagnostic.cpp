/*
 * Keeps one text per thread that explains its latest map load, and mirrors each new reason to the
 * simple trace. Setting goes through ZelSetLoadDiagnostic, which traces first and stores second;
 * the engine's text and the fallback both take that path. The store exists between Init and Fini;
 * outside that span setting only traces, clearing does nothing and copying yields an empty text.
 */
#include "map/load_diagnostic.h"

#include <cstring>
#include <new>
#include <vector>

#include "frame/simple_trace.h"
#include "frame/tls.h"
#include "map/engine_loader.h"
#include "map/text_copy.h"

namespace {
// Exists from module start-up to shut-down; each thread touches only its own value.
CZelTls<CZelString<char>, const CZelString<char>&>* s_pDiagnostic = nullptr;

// Blank lines are skipped: a text of "a", an empty line and "b" gives two trace lines.
void Trace(const char* text) {
    if (!vrsg_pTrace) return;
    const char* line = text;
    while (*line) {
        const char* end = strchr(line, '\n');
        int len = end ? static_cast<int>(end - line) : static_cast<int>(strlen(line));
        if (len) vrsg_pTrace->Printf("*ERR: map load: %.*s", len, line);
        line += len;
        if (*line == '\n') ++line;
    }
}
}  // namespace

void ZelLoadDiagnosticInit() { s_pDiagnostic = new CZelTls<CZelString<char>, const CZelString<char>&>(CZelString<char>()); }

void ZelLoadDiagnosticFini() noexcept {
    delete s_pDiagnostic;
    s_pDiagnostic = nullptr;
}

void ZelSetLoadDiagnostic(const char* text) noexcept {
    if (!text) text = "";
    Trace(text);
    if (!s_pDiagnostic) return;
    try {
        Copy(*s_pDiagnostic->GetValue(), text);
    } catch (...) {
        // Out of memory: the trace keeps the reason.
    }
}

bool ZelTakeEngineLoadDiagnostic(const char* fallback) noexcept {
    if (g_ZelEngine.GetLoadDiagnostic) {
        try {
            std::vector<char> buffer(512);
            unsigned length = static_cast<unsigned>(buffer.size());
            int rc = g_ZelEngine.GetLoadDiagnostic(buffer.data(), &length);
            // Code 3 with a larger length leads to a second call: a reported 2000 grows the
            // 512-byte buffer to 2000. Lengths of 16,777,216 or more are not followed, and the
            // text of the first call is used.
            if (rc == 3 && length > buffer.size() && length < (1u << 24)) {
                buffer.resize(length);
                length = static_cast<unsigned>(buffer.size());
                rc = g_ZelEngine.GetLoadDiagnostic(buffer.data(), &length);
            }
            // Ends the text even if the engine filled the whole buffer.
            buffer.back() = '\0';
            if ((rc == 0 || rc == 3) && buffer[0]) {
                ZelSetLoadDiagnostic(buffer.data());
                return true;
            }
        } catch (...) {
        }
    }
    ZelSetLoadDiagnostic(fallback);
    return false;
}

void ZelClearLoadDiagnostic() noexcept {
    if (!s_pDiagnostic) return;
    try {
        CZelString<char>* text = s_pDiagnostic->GetValue();
        if (text->GetLen()) Copy(*text, "");
    } catch (...) {
    }
}

int ZelCopyLoadDiagnostic(char* buffer, unsigned int* length) noexcept {
    const char* text = "";
    try {
        if (s_pDiagnostic) text = s_pDiagnostic->GetValue()->GetPtr();
    } catch (...) {
    }
    return ZelStringCopy(text, buffer, length);
}
