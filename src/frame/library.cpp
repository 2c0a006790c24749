#include "frame/modules.h"
#include "frame/simple_trace.h"
#include "frame/tls.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

int s_nStartCount = 0;  // live CZel instances; touched only at load and unload

// "VRS_HOME_DIR=" plus the value. Allocated once and never freed, so the
// environment may keep referring to it after the library is unloaded.
const size_t kHomeEntrySize = 292;

void ApplyHomeDirOverride() {
    const char* value = getenv("VRS_HOME_DIR_32");
    if (!value) return;
    size_t need = strlen("VRS_HOME_DIR=") + strlen(value) + 1;
    if (need > kHomeEntrySize) {
        fprintf(stderr, "VRS_HOME_DIR_32 is longer than %zu characters; VRS_HOME_DIR is left unchanged\n",
                kHomeEntrySize - strlen("VRS_HOME_DIR=") - 1);
        return;
    }
    char* entry = static_cast<char*>(malloc(kHomeEntrySize));
    if (!entry) return;
    snprintf(entry, kHomeEntrySize, "%s=%s", "VRS_HOME_DIR", value);
    putenv(entry);
    if (getenv("VRS_DEBUG_HOME_DIR")) {
        const char* now = getenv("VRS_HOME_DIR");
        fprintf(stderr, "looking for %s\n", "VRS_HOME_DIR_32");
        fprintf(stderr, "On 32 version\n");
        fprintf(stderr, "SET CMD:\n>%s<\n", entry);
        fprintf(stderr, "when I get it:\n>%s<", now ? now : "NONE");
    }
}

// The library object: start-up on load, shut-down on unload.
class CZel {
public:
    CZel() {
        if (s_nStartCount == 0) {
            ApplyHomeDirOverride();
            zel_init_orvpi();
            zel_init_orvpim();
            zel_init_zel_trac();
        }
        ++s_nStartCount;
    }
    ~CZel() {
        if (--s_nStartCount == 0) {
            zel_fini_zel_trac();
            zel_fini_orvpim();
            zel_fini_orvpi();
        }
    }
};

// Constructed before any other static object of the library so that the
// process-wide objects exist for every later initialiser.
CZel g_theLib __attribute__((init_priority(200)));

}  // namespace

void zel_init_orvpi() {
    try {
        g_pTlsException = new CZelTls<CZelException, const CZelException&>(CZelException(ZEL_E_UNKNOWN, ""));
    } catch (const CZelException& e) {
        fprintf(stderr, "libzel: start-up failed: %s\n", e.GetText());
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "libzel: start-up failed: out of memory\n");
    }
    const char* log = getenv("VRSPI_LOG");
    if (!log) log = getenv("ORVPI_LOG");
    vrsg_pTrace = new (std::nothrow) CZelSimpleTrace(log);
    try {
        xercesc::XMLPlatformUtils::Initialize();
    } catch (...) {
        fprintf(stderr, "libzel: the XML platform could not be initialised\n");
    }
}

void zel_fini_orvpi() {
    xercesc::XMLPlatformUtils::Terminate();
    delete vrsg_pTrace;
    vrsg_pTrace = nullptr;
    delete g_pTlsException;
    g_pTlsException = nullptr;
}

// Modules that are not part of a build keep these empty start-ups; each
// module's own definitions replace them.
__attribute__((weak)) void zel_init_orvpim() {}
__attribute__((weak)) void zel_fini_orvpim() {}
__attribute__((weak)) void zel_init_zel_trac() {}
__attribute__((weak)) void zel_fini_zel_trac() {}
