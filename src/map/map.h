#ifndef ZEL_MAP_MAP_H
#define ZEL_MAP_MAP_H

// The object behind a map handle: one instance of a map set, with its own
// copies of the execution options and card records, one card object per
// card record, the attached cards, the audit record of the last run, and
// the properties 100 to 170 bound to the options copy.
//
// A map is used by one thread at a time, except Pause, Continue and Abort,
// which may come from any thread (they touch only the event and the atomic
// abort flag). A run or debug run claims the map through its atomic running
// flag; while it is claimed every call that would overlap the run (another
// run, unload, refresh, new settings, cards or adapters, the audit data) is
// refused with -20 "Illegal function call", on any thread.

#include <array>
#include <atomic>
#include <thread>

#include "map/card.h"
#include "map/map_event.h"
#include "props/object.h"
#include "util/zel_list.h"
#include "util/zel_string.h"
#include "zel/zel_debug.h"
#include "zel/zel_map.h"

class CZelMapSet;

// The map's property set and its names (ZEL_MAP_PROP_LIST): 70 descriptors
// for ids 100 to 170, names for all but 160 and 161.
enum { ZEL_MAP_PROP_NAME_COUNT = 69 };
extern const std::array<int, ZEL_MAP_PROP_COUNT> gMapProps;
extern const std::array<ZEL_PROPNAME_ENTRY, ZEL_MAP_PROP_NAME_COUNT> gMapPropNames;

// Longest map name (resolved path or caller's name), terminator excluded.
enum { ZEL_MAP_NAME_MAX = 2047 };

class CZelMap : public CZelObject {
public:
    // From a map file; with a null `file`, a bare map (no cards, no
    // instance) that serves as the parent of a stand-alone card.
    explicit CZelMap(const char* file);
    // From a map image in memory, cached under `name`.
    CZelMap(const char* name, const char* source, const char* image, unsigned int imageSize);
    // Over engine records the caller holds (copied); no map set, no
    // instance. Never touches the map set cache, and is made even when the
    // engine libraries cannot be loaded (its cards then fail with -29 when
    // they need an adapter).
    CZelMap(const char* name, tagExecutionOptions* options, tagCardInfo* cardInfos, unsigned short cardCount,
            void* reportFunction, void* reportContext);
    ~CZelMap() override;

    // Settings, cards and audit data.
    tagExecutionOptions* GetMapOptions() const { return _pOptions; }
    void UpdateMapOptions(const tagExecutionOptions* options);
    tagCardInfo* GetCardInfos() const { return _pCardInfos; }
    int GetCardCount() const { return _nCardCount; }
    int GetInputCardCount() const { return _nInputCardCount; }
    int GetOutputCardCount() const { return _nCardCount - _nInputCardCount; }
    // 1-based; -28 out of range.
    CZelCard& GetInputCardObject(int n);
    CZelCard& GetOutputCardObject(int n);
    void UpdateCardInfos(const tagCardInfo* cardInfos);
    unsigned GetAuditDataLen() const;
    void GetAuditData(unsigned char* buffer) const;
    int SetCardCharset(int card, unsigned char charset);
    const char* GetName() const { return _name.GetPtr(); }
    CZelMapSet* GetMapSet() const { return _pMapSet; }
    void* GetInstance() const { return _pInstance; }
    tagEmdRecord* GetEmd() const { return _pEmd; }

    // Reloads the map set of a file or of a memory image in the cache; no
    // map object changes until it refreshes.
    static void Reload(const char* file);
    static void Reload(const char* name, const char* source, const char* image, unsigned int imageSize);
    // Switches to the map set now current under the map's name. On failure
    // the map keeps what it had. Cards handed out before stay usable until
    // the map is destroyed.
    void Refresh();

    // Card attachment: the card works on the caller's record, which must
    // outlive the attachment.
    CZelCard& AttachCard(tagCardInfo* cardInfo);
    void DetachCard(CZelCard& card);
    void DetachAllCards();

    // Running (map_run.cpp).
    // -20 while a run or debug run is in progress, else 0.
    int ChangeStatus() const override;
    int DestroyStatus() const override { return ChangeStatus(); }
    // Raises ChangeStatus() when it is not 0.
    void _RefuseWhileRunning(const char* function) const;
    // Claims the map for good before it is destroyed: -20 while it runs.
    void _ClaimForUnload(const char* function);
    // -20 while a run is in progress on another thread (the audit data is
    // rewritten by the run; its own callbacks may read it).
    int AuditStatus() const;
    void Run();
    void Pause();
    void Continue();
    void Abort();
    // 1: go on, 0: stop. Waits while the map is paused.
    int StatusProcedure();
    void RegisterStatusMethod(ZEL_STATUS_METHOD method, int mask);
    void ReportEvent(int event, int burst, int value);
    int ReportStatus(const char* text);
    ZELEVENT GetEventHandle() const { return _pEvent ? _pEvent->Handle() : nullptr; }
    CZelMapEvent* _GetEvent() const { return _pEvent; }
    int IsAborted() const { return _nAbort.load() ? 1 : 0; }

    // Debugging (debug_map.cpp): exported by name for debuggers, declared
    // for them in zel/zel_debug.h; keep the two in step.
    ZEL_DEBUG_API static CZelMap* FromHandle(ZELOBJ* map);
    ZEL_DEBUG_API void RegisterDebugMethod(ZEL_DEBUG_METHOD method);
    ZEL_DEBUG_API int Debug();
    ZEL_DEBUG_API void InitDebugCallBacks();
    ZEL_DEBUG_API void DeleteDebugCallBacks();
    ZEL_DEBUG_API void setDebugMode(int mode);
    ZEL_DEBUG_API int AddBreakPoint(const char* name, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9);
    ZEL_DEBUG_API void RemoveAllBreakPoints();
    ZEL_DEBUG_API void SetDebugOffSet(int offset);
    ZEL_DEBUG_API int GetDebugOffSet() const;
    ZEL_DEBUG_API void SetStackInfo(int length, unsigned char* stack);
    ZEL_DEBUG_API unsigned char* GetStack() const;
    ZEL_DEBUG_API int GetStackLen() const;
    ZEL_DEBUG_API int IsStackInitialized() const;
    ZEL_DEBUG_API void SetInitializeStack(int value);
    ZEL_DEBUG_API static short ObjectIsBreakable(unsigned char* object);
    ZEL_DEBUG_API static int ObjectIsBreakable(long object);
    ZEL_DEBUG_API static int GetStackPos(long end, long start);
    ZEL_DEBUG_API static void GetDebugData(CZelMap* map, void* context, tagDisplayData* item, tagDebugValue* value);
    ZEL_DEBUG_API static void GetTextData(CZelMap* map, void* context, tagDisplayData* item, tagDebugValue* value);
    ZEL_DEBUG_API static void GetBinaryData(CZelMap* map, void* context, tagDisplayData* item, tagDebugValue* value);
    ZEL_DEBUG_API static void GetMPData(CZelMap* map, void* context, tagDisplayData* item, tagDebugValue* value);
    ZEL_DEBUG_API static void GetRuleData(CZelMap* map, void* context, tagDisplayData* item, tagDebugValue* value);
    ZEL_DEBUG_API int GetDebugPlace(tagDebugPlace* place);
    ZEL_DEBUG_API int GetDebugField(unsigned int index, tagDebugField* field);
    ZEL_DEBUG_API int EvaluateDebugExpression(const char* expression, tagDebugValue* value, char* type,
                                              unsigned int typeSize);
    // The engine context of the callback being made, null between them.
    void* _GetDebugContext() const { return _pDebugContext; }
    void _SetDebugContext(void* context) { _pDebugContext = context; }
    // The block handed to the engine; its mode is read and written atomically.
    tagDebugBlock& _GetDebugBlock() { return _debugBlock; }
    int _GetDebugMode() const;
    ZEL_DEBUG_METHOD _GetDebugMethod() const { return _pfnDebugMethod; }

    // Mappers of the map properties (map_props.cpp).
    int IntegerMapper(int id, int set, int value) override;
    void TextMapper(int id, int set, CZelString<char>& text, const char* value) override;
    int WarningMapper(int set, int value, int upperBit, int lowerBit);

    void _InitProperties(const char* name, const tagExecutionOptions* options, const tagCardInfo* cardInfos,
                         int cardCount);
    void _InitEmd();

private:
    // One generation of cards with the record copies they are bound to.
    struct CardArray {
        tagCardInfo* infos = nullptr;  // owned, `count` records
        CZelCard* cards = nullptr;     // owned, `count` cards
        int count = 0;
        void Free() noexcept;
    };

    void _Zero();
    void _LoadFromCache(const char* name, const char* source, const char* image, unsigned imageSize, int fromMemory);
    void _NewProperties();
    void _BindProperties();
    void _SetUpEvent();
    void _Release() noexcept;
    void _EnsureAllAdaptersLoaded();
    void _FinishRun(unsigned short result, const char* message);

    // Holds the running flag for one run or debug run: -20 when another
    // holds it.
    class CRunClaim {
    public:
        CRunClaim(CZelMap& map, const char* function);
        ~CRunClaim();
        CRunClaim(const CRunClaim&) = delete;
        CRunClaim& operator=(const CRunClaim&) = delete;

    private:
        CZelMap& _map;
    };

    // Debugging: used on the thread that debugs the map, except the block's
    // mode, which setDebugMode may write from any thread (atomically).
    ZEL_DEBUG_METHOD _pfnDebugMethod;
    tagDebugBlock _debugBlock;
    int _nDebugOffset;
    int _bStackInitialized;
    unsigned char* _pStack;
    int _nStackLen;
    void* _pDebugContext;  // of the callback that is calling the debug method

    tagExecutionOptions* _pOptions;  // owned copy
    tagCardInfo* _pCardInfos;        // owned copies (the current generation's)
    CZelCard* _pCards;               // owned (the current generation's)
    int _nCardCount;
    int _nInputCardCount;
    void* _pInstance;                // engine instance, or null
    CZelMapSet* _pMapSet;            // holds one reference, or null
    CZelString<char> _name;          // the cache key
    ZEL_STATUS_METHOD _pfnStatusMethod;
    int _nStatusMask;
    ZEL_REPORT_FUNCTION _pfnReport;
    void* _pReportContext;
    std::atomic<int> _nAbort;        // set by Abort on any thread, cleared by Run
    std::atomic<int> _nRunning;      // 1 while a run or debug run holds the map, 2 once it is being unloaded
    std::atomic<std::thread::id> _runningThread;  // the thread of the run that holds the map
    CZelMapEvent* _pEvent;           // one counted use, or null
    int _bEventBorrowed;             // 1: the event came from the thread's state-control value
    tagEmdRecord* _pEmd;             // owned, with its audit data record
    CZelList<CZelCard> _attachedCards;
    CZelList<CardArray> _retiredCards;  // card generations replaced by Refresh; freed with the map
};

// Binding hooks (set by a language binding, see map_api_run.cpp).
extern void (*g_pfMapEventJavaCallback)(CZelMap&, int);
extern void (*g_pfJavaObjectPrepareDestroy)(CZelObject&);
ZEL_API void ZelSetMapEventJavaCallback(void (*callback)(CZelMap&, int));
ZEL_API void ZelSetJavaObjectPrepareDestroy(void (*callback)(CZelObject&));

#endif
