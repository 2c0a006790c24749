#ifndef ZEL_TESTS_MAP_FAKE_ENGINE_H
#define ZEL_TESTS_MAP_FAKE_ENGINE_H

// A stand-in engine for the class-level tests of maps and cards: its entry
// points go straight into the library's procedure pointers, count their
// calls and answer as the test sets them up.
//
// A map "file" or image is text: "inputs N outputs M" makes a map set with
// N input and M output cards; "fail" makes LoadMapSet report an error.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "map/engine_loader.h"
#include "map/map.h"
#include "props/object.h"

struct FakeMapSet {
    tagExecutionOptions options;
    // Allocated with calloc in Parse, so FreeMapSet releases it with free and not with delete.
    tagCardInfo* cards;
    unsigned short count;
};

struct FakeEngine {
    // Each making call has a freeing counterpart, so equal pairs mean that nothing was left
    // behind. Failed loads, instances and adapters are not counted.
    static inline std::atomic<int> loads{0}, frees{0}, instances{0}, instanceFrees{0}, runs{0}, echoFrees{0};
    static inline std::atomic<int> adaptersMade{0}, adaptersDestroyed{0};
    // Zero means normal behaviour. failInstance makes instance loading return null, failAdapter is
    // itself the error code returned, and busyAdapters refuses a destroy that is not forced.
    static inline std::atomic<int> failInstance{0}, failAdapter{0}, busyAdapters{0};
    static inline std::atomic<unsigned short> runResult{0};
    static inline std::string runMessage = "";
    static inline std::string diagnostic = "";
    static inline std::mutex lock;  // guards diagnostic and runMessage
    // Called inside RunMapInstance with the map handle.
    static inline void (*duringRun)(ZELOBJ* map) = nullptr;

    static void Install() {
        g_ZelEngine.LoadMapSet = LoadMapSet;
        g_ZelEngine.FreeMapSet = FreeMapSet;
        g_ZelEngine.LoadMapInstance = LoadMapInstance;
        g_ZelEngine.LoadMapInstanceEx = LoadMapInstanceEx;
        g_ZelEngine.FreeMapInstance = FreeMapInstance;
        g_ZelEngine.RunMapInstance = RunMapInstance;
        g_ZelEngine.FreeEchoData = FreeEchoData;
        g_ZelEngine.MapSetCardCharset = MapSetCardCharset;
        g_ZelEngine.RMCreateAdapterObject = RMCreateAdapterObject;
        g_ZelEngine.RMDestroyAdapterObject = RMDestroyAdapterObject;
        g_ZelEngine.GetAdptFromString = GetAdptFromString;
        g_ZelEngine.GetLoadDiagnostic = GetLoadDiagnostic;
        g_pZelLoadLibraries->AdoptAssignedProcedures();
        Reset();
    }
    static void Reset() {
        loads = frees = instances = instanceFrees = runs = echoFrees = 0;
        adaptersMade = adaptersDestroyed = 0;
        failInstance = failAdapter = busyAdapters = 0;
        runResult = 0;
        runMessage = "";
        diagnostic = "";
        duringRun = nullptr;
    }

    // Both numbers must be read, so empty text is refused just like "fail": error becomes 1, the
    // reason goes to diagnostic, and the output pointers stay as they were. "inputs 2 outputs 3"
    // gives cards numbered 1 to 5, named In1, In2, Out1, Out2 and Out3.
    static void* Parse(const std::string& text, tagExecutionOptions** options, tagCardInfo** cards,
                       unsigned short* count, unsigned short* error) {
        int inputs = 0, outputs = 0;
        if (sscanf(text.c_str(), "inputs %d outputs %d", &inputs, &outputs) != 2) {
            *error = 1;
            std::lock_guard<std::mutex> hold(lock);
            diagnostic = "fake.map:1:1: expected 'inputs N outputs M'";
            return nullptr;
        }
        auto* set = new FakeMapSet();
        set->count = static_cast<unsigned short>(inputs + outputs);
        // At least one element is allocated, so a map set without cards does not depend on what
        // calloc returns for size zero.
        set->cards = static_cast<tagCardInfo*>(calloc(set->count ? set->count : 1, sizeof(tagCardInfo)));
        for (int i = 0; i < set->count; ++i) {
            tagCardInfo& c = set->cards[i];
            c.number = static_cast<unsigned short>(i + 1);
            c.flags = i < inputs ? ZEL_CARD_FLAG_INPUT : 0;
            c.adapterType = 1;
            // Numbers in names restart for outputs: with two inputs, index 2 gives 2 - 2 + 1 = 1,
            // so "Out1".
            snprintf(c.name, sizeof c.name, "%s%d", i < inputs ? "In" : "Out", i < inputs ? i + 1 : i - inputs + 1);
        }
        set->options.auditSwitch = 1;
        ++loads;
        *options = &set->options;
        *cards = set->cards;
        *count = set->count;
        return set;
    }

    static void* LoadMapSet(const char* source, tagExecutionOptions** options, tagCardInfo** cards,
                            unsigned short* count, unsigned short* error, const char* image, unsigned int size) {
        *error = 0;
        // An image takes precedence over the source name. Its size is passed along, so it needs no
        // terminating NUL.
        if (image) return Parse(std::string(image, size), options, cards, count, error);
        std::ifstream in(source);
        std::stringstream text;
        text << in.rdbuf();
        // A file that cannot be opened yields empty text, which Parse then refuses.
        return Parse(text.str(), options, cards, count, error);
    }
    // The options and cards passed in belong to the set, so freeing the set covers them.
    static void FreeMapSet(void* set, tagExecutionOptions*, tagCardInfo*) {
        auto* s = static_cast<FakeMapSet*>(set);
        free(s->cards);
        delete s;
        ++frees;
    }
    static void* LoadMapInstance(void* set) {
        if (failInstance) return nullptr;
        ++instances;
        // The instance is its own allocation holding the card count, so it does not point back
        // into the set.
        return new int(static_cast<FakeMapSet*>(set)->count);
    }
    static void* LoadMapInstanceEx(void* set, ZEL_REPORT_FUNCTION* report, void** context) {
        *report = nullptr;
        *context = nullptr;
        return LoadMapInstance(set);
    }
    static void FreeMapInstance(void* instance) {
        delete static_cast<int*>(instance);
        ++instanceFrees;
    }
    static unsigned short RunMapInstance(void*, ZELOBJ* map, tagExecutionOptions*, tagCardInfo*, unsigned short,
                                         int, tagEmdRecord* emd, char* message, int size) {
        ++runs;
        // Called before the lock is taken and before message and result are read. The hook can
        // therefore change both, and may take the lock itself without a deadlock.
        if (duringRun) duringRun(map);
        emd->echoData = 1;
        std::lock_guard<std::mutex> hold(lock);
        // A message longer than the caller's buffer is cut and still terminated.
        snprintf(message, static_cast<size_t>(size), "%s", runMessage.c_str());
        return runResult;
    }
    static void FreeEchoData(tagEmdRecord* emd) {
        emd->echoData = 0;
        ++echoFrees;
    }
    // Packs both arguments into one number so that a test can check them: card 2 with charset 5
    // gives 2005. A charset is at most 255, so the two do not overlap.
    static int MapSetCardCharset(void*, unsigned short card, unsigned char charset) { return card * 1000 + charset; }
    static int RMCreateAdapterObject(ZELOBJ* card, unsigned short type, ZELOBJ** adapter) {
        if (failAdapter) return failAdapter;
        auto* made = new CZelObject(ZEL_TYPE_ADAPTER);
        // Keeps the requested type where a test can read it back through the property interface.
        made->Property(ZEL_PROP_ERROR_CODE).Set(static_cast<int>(type));
        (void)card;
        *adapter = ZelToHandle(made);
        ++adaptersMade;
        return 0;
    }
    static int RMDestroyAdapterObject(ZELOBJ* adapter, int force) {
        if (!force && busyAdapters) return ZEL_E_ILLEGAL_CALL;
        // The handle is turned back into the object it was made from, because that is what was
        // allocated.
        delete ZelObject(adapter);
        ++adaptersDestroyed;
        return 0;
    }
    static unsigned short GetAdptFromString(const char* name, int) {
        if (strcmp(name, "FILE") == 0) return 1;
        if (strcmp(name, "SQLITE") == 0) return 2;
        return ZEL_ADAPTER_TYPE_NONE;
    }
    static int GetLoadDiagnostic(char* buffer, unsigned int* length) {
        std::lock_guard<std::mutex> hold(lock);
        // Counts the terminating NUL. If the buffer is too small, the needed size is stored and 3
        // returned, with the buffer left untouched.
        size_t need = diagnostic.size() + 1;
        if (*length < need) {
            *length = static_cast<unsigned>(need);
            return 3;
        }
        memcpy(buffer, diagnostic.c_str(), need);
        return 0;
    }
};

#endif
