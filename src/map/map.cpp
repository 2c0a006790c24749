/*
 * Builds, refreshes and tears down map objects. The file and memory constructors go through
 * _LoadFromCache, which takes a map set from the shared cache, has the engine make an instance of
 * it and then copies the set's options and card records into the map; the constructor over caller
 * records skips cache and instance. _Zero runs first in each constructor, and _Release undoes
 * whatever was reached, both after a failed construction and in the destructor. Refresh repeats
 * the load for a living map and retires its old cards instead of freeing them.
 */
#include "map/map.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "frame/exception.h"
#include "map/engine_loader.h"
#include "map/load_diagnostic.h"
#include "map/map_set_cache.h"
#include "sys/file_calls.h"

void (*g_pfMapEventJavaCallback)(CZelMap&, int) = nullptr;
void (*g_pfJavaObjectPrepareDestroy)(CZelObject&) = nullptr;

namespace {

// The name of a map: not empty (-9) and shorter than the name buffer (-9,
// with a diagnostic).
void CheckName(const char* name, const char* function) {
    if (!name) ZelRaise(ZEL_E_NULL_ARGUMENT, function);
    if (!*name) ZelRaise(ZEL_E_INVALID_ARGUMENT, function);
    if (strlen(name) > ZEL_MAP_NAME_MAX) {
        char text[96];
        snprintf(text, sizeof text, "map name of %zu characters is longer than %d", strlen(name),
                 static_cast<int>(ZEL_MAP_NAME_MAX));
        ZelSetLoadDiagnostic(text);
        ZelRaise(ZEL_E_INVALID_ARGUMENT, function);
    }
}

// The absolute path of a map file, so that every way of naming one file
// finds one map set: -27 with a diagnostic when it does not resolve, cannot
// be examined, is no regular file or is too long.
void ResolveMapFile(const char* file, CZelString<char>& resolved, const char* function) {
    CheckName(file, function);
    const CZelFileCalls& calls = ZelSysFileCalls();
    char text[2200];
    std::unique_ptr<char, decltype(&free)> path(calls.realpath(file, nullptr), &free);
    // The reasons read as the engine's own for a map file it cannot use.
    if (!path) {
        snprintf(text, sizeof text, "%.2047s: cannot open the map file: %s", file, strerror(errno));
        ZelSetLoadDiagnostic(text);
        ZelRaise(ZEL_E_LOAD_MAP, function);
    }
    struct stat64 info;
    if (calls.stat(path.get(), &info) != 0) {
        snprintf(text, sizeof text, "%.2047s: cannot open the map file: %s", path.get(), strerror(errno));
        ZelSetLoadDiagnostic(text);
        ZelRaise(ZEL_E_LOAD_MAP, function);
    }
    if (!S_ISREG(info.st_mode)) {
        snprintf(text, sizeof text, S_ISDIR(info.st_mode) ? "%.2047s: the map file is a directory"
                                                            : "%.2047s: the map file is not a regular file",
                 path.get());
        ZelSetLoadDiagnostic(text);
        ZelRaise(ZEL_E_LOAD_MAP, function);
    }
    if (strlen(path.get()) > ZEL_MAP_NAME_MAX) {
        snprintf(text, sizeof text, "%.100s...: the resolved path is longer than %d characters", path.get(),
                 static_cast<int>(ZEL_MAP_NAME_MAX));
        ZelSetLoadDiagnostic(text);
        ZelRaise(ZEL_E_LOAD_MAP, function);
    }
    Copy(resolved, path.get());
}

// Copies raw bytes into a malloc block that the caller must release with free, so T must be a
// plain record. A count of 0 gives null without raising, which is how a map without cards gets no
// record block.
template <class T>
T* AllocCopy(const T* source, size_t count, const char* function) {
    if (count == 0) return nullptr;
    T* block = static_cast<T*>(malloc(count * sizeof(T)));
    if (!block) ZelRaise(ZEL_E_NO_MEMORY, function);
    memcpy(block, source, count * sizeof(T));
    return block;
}

}  // namespace

// The cards were initialised with pointers into infos, so they are destroyed before the records.
// Clearing the members makes a second call harmless.
void CZelMap::CardArray::Free() noexcept {
    delete[] cards;  // in reverse order
    cards = nullptr;
    free(infos);
    infos = nullptr;
    count = 0;
}

void CZelMap::_Zero() {
    _pfnDebugMethod = nullptr;
    _pDebugContext = nullptr;
    _nDebugOffset = 0;
    _bStackInitialized = 0;
    _pStack = nullptr;
    _nStackLen = 0;
    _pOptions = nullptr;
    _pCardInfos = nullptr;
    _pCards = nullptr;
    _nCardCount = 0;
    _nInputCardCount = 0;
    _pInstance = nullptr;
    _pMapSet = nullptr;
    _pfnStatusMethod = nullptr;
    _nStatusMask = 0;
    _pfnReport = nullptr;
    _pReportContext = nullptr;
    _nAbort.store(0);
    _nRunning.store(0);
    _pEvent = nullptr;
    _bEventBorrowed = 0;
    _pEmd = nullptr;
    DeleteDebugCallBacks();  // no callbacks, mode 0, no breakpoints
}

CZelMap::CZelMap(const char* file) : CZelObject(ZEL_TYPE_MAP), _attachedCards(0), _retiredCards(0) {
    static const char* const self = "CZelMap::CZelMap";
    _Zero();
    try {
        ZelEnsureEngineLoaded();
        // A bare map gets the property set and perhaps an event, but neither the name lookup nor
        // options, so UpdateMapOptions refuses it with ZEL_E_ILLEGAL_CALL.
        if (!file) {
            NewPropertySet(ZEL_MAP_FIRST_PROP, ZEL_MAP_PROP_COUNT, gMapProps.data());
            _SetUpEvent();
            return;
        }
        ResolveMapFile(file, _name, self);
        _LoadFromCache(_name.GetPtr(), nullptr, nullptr, 0, 0);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so what was acquired
        // so far is released here.
        _Release();
        throw;
    }
}

CZelMap::CZelMap(const char* name, const char* source, const char* image, unsigned int imageSize)
    : CZelObject(ZEL_TYPE_MAP), _attachedCards(0), _retiredCards(0) {
    static const char* const self = "CZelMap::CZelMap";
    _Zero();
    try {
        ZelEnsureEngineLoaded();
        CheckName(name, self);
        if (!image) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
        Copy(_name, name);
        _LoadFromCache(name, source, image, imageSize, 1);
    } catch (...) {
        _Release();
        throw;
    }
}

CZelMap::CZelMap(const char* name, tagExecutionOptions* options, tagCardInfo* cardInfos, unsigned short cardCount,
                 void* reportFunction, void* reportContext)
    : CZelObject(ZEL_TYPE_MAP), _attachedCards(0), _retiredCards(0) {
    _Zero();
    try {
        // Such a map needs the engine only for its cards' adapters, which
        // report a missing engine themselves: the engine may make one over
        // its own records while it loads a map, wherever it was loaded from.
        try {
            ZelEnsureEngineLoaded();
        } catch (const CZelException&) {
        }
        Copy(_name, name ? name : "");
        _pfnReport = reinterpret_cast<ZEL_REPORT_FUNCTION>(reportFunction);
        _pReportContext = reportContext;
        _NewProperties();
        _InitProperties(_name.GetPtr(), options, cardInfos, cardCount);
        _InitEmd();
        _SetUpEvent();
    } catch (...) {
        _Release();
        throw;
    }
}

void CZelMap::_LoadFromCache(const char* name, const char* source, const char* image, unsigned imageSize,
                             int fromMemory) {
    static const char* const self = "CZelMap::CZelMap";
    // Stored in the member at once, so that _Release gives the reference back if a later step
    // raises.
    _pMapSet = ZelMapSetCache(self).Load(name, source, image, imageSize);
    if (fromMemory) {
        if (!g_ZelEngine.LoadMapInstanceEx) ZelRaise(ZEL_E_LOAD_LIBRARY, self);
        _pInstance = g_ZelEngine.LoadMapInstanceEx(_pMapSet->GetHandle(), &_pfnReport, &_pReportContext);
    } else {
        if (!g_ZelEngine.LoadMapInstance) ZelRaise(ZEL_E_LOAD_LIBRARY, self);
        _pInstance = g_ZelEngine.LoadMapInstance(_pMapSet->GetHandle());
    }
    if (!_pInstance) {
        // The engine tells why when it failed on its own (out of memory):
        // the load failed then, like one that failed in LoadMapSet.
        bool told = ZelTakeEngineLoadDiagnostic("the engine could not make an instance of the map");
        // A memory image fails with ZEL_E_LOAD_MAP in either case; a file does so only when the
        // engine gave a reason, and otherwise fails with ZEL_E_THIRD_PARTY.
        ZelRaise(fromMemory || told ? ZEL_E_LOAD_MAP : ZEL_E_THIRD_PARTY, self);
    }
    _NewProperties();
    _InitProperties(name, _pMapSet->GetOptions(), _pMapSet->GetCardInfos(), _pMapSet->GetCardCount());
    _InitEmd();
    _SetUpEvent();
    ZelClearLoadDiagnostic();
}

// Must come before _InitProperties, which sets two properties of this set through Property.
void CZelMap::_NewProperties() {
    NewPropertySet(ZEL_MAP_FIRST_PROP, ZEL_MAP_PROP_COUNT, gMapProps.data());
    NewPropertyNameLookup(gMapPropNames.data(), ZEL_MAP_PROP_NAME_COUNT);
}

CZelMap::~CZelMap() {
    if (g_pfJavaObjectPrepareDestroy && m_pBinding) g_pfJavaObjectPrepareDestroy(*this);
    _Release();
}

void CZelMap::_Release() noexcept {
    // The instance belongs to the map set, so it goes first; the Unload below may give up the last
    // reference to that set.
    if (_pInstance && g_ZelEngine.FreeMapInstance) g_ZelEngine.FreeMapInstance(_pInstance);
    _pInstance = nullptr;
    if (_pMapSet && g_pMapSetCache) {
        try {
            g_pMapSetCache->Unload(_pMapSet);
        } catch (...) {
        }
    }
    _pMapSet = nullptr;
    free(_pOptions);
    _pOptions = nullptr;
    CardArray current;
    current.cards = _pCards;
    current.infos = _pCardInfos;
    current.Free();
    _pCards = nullptr;
    _pCardInfos = nullptr;
    _nCardCount = _nInputCardCount = 0;
    // CardArray has no destructor, so emptying the list alone would leak the blocks; each retired
    // generation is freed explicitly, newest first.
    for (_ZELPOS* pos = _retiredCards.TailPos(); pos;) _retiredCards.GetPrev(pos).Free();
    _retiredCards.Empty();
    if (_pEmd) {
        if (_pEmd->echoData && g_ZelEngine.FreeEchoData) g_ZelEngine.FreeEchoData(_pEmd);
        free(_pEmd->auditData);
        free(_pEmd);
        _pEmd = nullptr;
    }
    if (_pEvent) {
        if (!_bEventBorrowed) ZelStateControlClear(_pEvent);
        _pEvent->Release();
        _pEvent = nullptr;
    }
    _attachedCards.Empty();
}

void CZelMap::_SetUpEvent() {
    _nAbort.store(0);
    _pEvent = nullptr;
    _bEventBorrowed = 0;
    // Without a state control the map has no event, and GetEventHandle gives null. With one, the
    // event it holds is taken over and marked as borrowed, and a new one is made only when there
    // is none to take. _Release hands only events that are not borrowed to ZelStateControlClear.
    if (ZelStateControlExists()) {
        _pEvent = ZelStateControlTake();
        if (_pEvent)
            _bEventBorrowed = 1;
        else
            _pEvent = CZelMapEvent::Create();
    }
}

void CZelMap::_InitProperties(const char* name, const tagExecutionOptions* options, const tagCardInfo* cardInfos,
                              int cardCount) {
    static const char* const self = "CZelMap::_InitProperties";
    if (!options) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    if (cardCount < 0) ZelRaise(ZEL_E_INVALID_ARGUMENT, self);
    if (cardCount && !cardInfos) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    // Only the unbroken run of input cards at the start counts: input, input, output gives 2,
    // while input, output, input gives 1 and leaves two output cards. GetOutputCardObject relies
    // on the inputs lying first.
    int inputs = 0;
    while (inputs < cardCount && (cardInfos[inputs].flags & ZEL_CARD_FLAG_INPUT)) ++inputs;

    // The new generation is built whole before it replaces the current one.
    std::unique_ptr<tagExecutionOptions, decltype(&free)> newOptions(AllocCopy(options, 1, self), &free);
    CardArray fresh;
    // Frees the half-built arrays when something below raises. The flag keep is set only after the
    // retired entry has been made, since making that entry can fail too.
    struct FreeOnFailure {
        CardArray& array;
        bool keep = false;
        ~FreeOnFailure() {
            if (!keep) array.Free();
        }
    } guard{fresh};
    fresh.infos = AllocCopy(cardInfos, static_cast<size_t>(cardCount), self);
    fresh.count = cardCount;
    if (cardCount) {
        fresh.cards = new (std::nothrow) CZelCard[cardCount];
        if (!fresh.cards) ZelRaise(ZEL_E_NO_MEMORY, self);
        for (int i = 0; i < cardCount; ++i) fresh.cards[i]._Init(*this, &fresh.infos[i]);
    }
    if (_pCards || _pCardInfos) {
        // Cards handed out before stay usable until the map is destroyed.
        CardArray& old = _retiredCards.NewTail();
        old.cards = _pCards;
        old.infos = _pCardInfos;
        old.count = _nCardCount;
    }
    guard.keep = true;
    _pCards = fresh.cards;
    _pCardInfos = fresh.infos;
    _nCardCount = cardCount;
    _nInputCardCount = inputs;
    free(_pOptions);
    _pOptions = newOptions.release();
    // The properties are bound to the options block, which has just been replaced, so they are
    // bound again before the two below are set.
    _BindProperties();
    Property(ZEL_MAP_PROP_MAP_NAME).Set(name ? name : "");
    Property(ZEL_MAP_PROP_DESTROY_OBJECT_POOL).Set(1);
}

// Makes the audit record on first use and resets it on later calls, so a refreshed map starts with
// no echo or audit data. The audit location follows the current options, which is why this runs
// after _InitProperties.
void CZelMap::_InitEmd() {
    static const char* const self = "CZelMap::_InitEmd";
    if (!_pEmd) {
        auto* emd = static_cast<tagEmdRecord*>(calloc(1, sizeof(tagEmdRecord)));
        auto* audit = static_cast<tagAuditData*>(calloc(1, sizeof(tagAuditData)));
        if (!emd || !audit) {
            free(emd);
            free(audit);
            ZelRaise(ZEL_E_NO_MEMORY, self);
        }
        emd->auditData = audit;
        _pEmd = emd;
    } else if (_pEmd->echoData && g_ZelEngine.FreeEchoData) {
        g_ZelEngine.FreeEchoData(_pEmd);
    }
    _pEmd->echoData = 0;
    _pEmd->auditLocation = (_pOptions && _pOptions->auditLocation) ? 1 : 0;
    _pEmd->auditData->data = nullptr;
    _pEmd->auditData->length = 0;
    _pEmd->auditData->reserved = 0;
}

unsigned CZelMap::GetAuditDataLen() const {
    return _pEmd && _pEmd->auditData && _pEmd->auditData->data ? _pEmd->auditData->length : 0;
}

// The buffer must hold at least GetAuditDataLen bytes. With no data the call returns before it
// looks at the buffer, so a null buffer is accepted then.
void CZelMap::GetAuditData(unsigned char* buffer) const {
    if (int status = AuditStatus()) ZelRaise(status, "CZelMap::GetAuditData");
    unsigned length = GetAuditDataLen();
    if (!length) return;
    if (!buffer) ZelRaise(ZEL_E_NULL_ARGUMENT, "CZelMap::GetAuditData");
    memcpy(buffer, _pEmd->auditData->data, length);
}

void CZelMap::UpdateMapOptions(const tagExecutionOptions* options) {
    static const char* const self = "CZelMap::UpdateMapOptions";
    _RefuseWhileRunning(self);
    if (!options) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    if (!_pOptions) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
    // Copied in place, so pointers from GetMapOptions stay valid. Passing that same pointer back
    // after editing the record skips the copy, since memcpy must not overlap, and still binds the
    // properties again.
    if (options != _pOptions) memcpy(_pOptions, options, sizeof(tagExecutionOptions));
    // The texts of the new record are measured and terminated afresh.
    _BindProperties();
}

CZelCard& CZelMap::GetInputCardObject(int n) {
    if (n < 1 || n > _nInputCardCount) ZelRaise(ZEL_E_NOT_FOUND, "CZelMap::GetInputCardObject");
    return _pCards[n - 1];
}

CZelCard& CZelMap::GetOutputCardObject(int n) {
    if (n < 1 || n > GetOutputCardCount()) ZelRaise(ZEL_E_NOT_FOUND, "CZelMap::GetOutputCardObject");
    // With 2 inputs among 5 cards, n runs from 1 to 3 and output 1 is _pCards[2].
    return _pCards[_nInputCardCount + n - 1];
}

void CZelMap::UpdateCardInfos(const tagCardInfo* cardInfos) {
    if (!cardInfos) ZelRaise(ZEL_E_NULL_ARGUMENT, "CZelMap::UpdateCardInfos");
    _RefuseWhileRunning("CZelMap::UpdateCardInfos");
    // The caller's array must hold one record for each card of the map, in the map's own order,
    // since the loop reads _nCardCount records and no count is passed in. Attached cards are not
    // updated.
    for (int i = 0; i < _nCardCount; ++i) _pCards[i]._UpdateCardInfo(&cardInfos[i]);
}

int CZelMap::SetCardCharset(int card, unsigned char charset) {
    static const char* const self = "CZelMap::SetCardCharset";
    _RefuseWhileRunning(self);
    CZelMapSetCache& cache = ZelMapSetCache(self);
    // Works on the map set now current under the map's name, which after a Reload may be another
    // than the one this map holds. A missing engine entry is returned as a code instead of raised,
    // so the reference is given back either way.
    CZelMapSet* current = cache.Get(_name.GetPtr());
    if (!current) ZelRaise(ZEL_E_NOT_FOUND, self);
    // The map keeps the map set it holds (its instance belongs to it); the
    // reference Get took is given back at once.
    int result = g_ZelEngine.MapSetCardCharset
                     ? g_ZelEngine.MapSetCardCharset(current->GetHandle(), static_cast<unsigned short>(card), charset)
                     : ZEL_E_LOAD_LIBRARY;
    cache.GiveBack(current);
    return result;
}

void CZelMap::Reload(const char* file) {
    static const char* const self = "CZelMap::Reload";
    CZelString<char> path;
    // Resolved as in the constructor, so that the key matches the one under which maps of this
    // file were loaded.
    ResolveMapFile(file, path, self);
    ZelMapSetCache(self).Reload(path.GetPtr(), nullptr, nullptr, 0);
    ZelClearLoadDiagnostic();
}

void CZelMap::Reload(const char* name, const char* source, const char* image, unsigned int imageSize) {
    static const char* const self = "CZelMap::Reload";
    CheckName(name, self);
    if (!image) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    ZelMapSetCache(self).Reload(name, source, image, imageSize);
    ZelClearLoadDiagnostic();
}

void CZelMap::Refresh() {
    static const char* const self = "CZelMap::Refresh";
    _RefuseWhileRunning(self);
    CZelMapSetCache& cache = ZelMapSetCache(self);
    // The new map set and instance are had first, so that a failure leaves
    // the map as it was, and a map set that only this map holds is not
    // destroyed before it is found again.
    CZelMapSet* fresh = cache.Get(_name.GetPtr());
    if (!fresh) ZelRaise(ZEL_E_NOT_FOUND, self);
    void* instance = g_ZelEngine.LoadMapInstance ? g_ZelEngine.LoadMapInstance(fresh->GetHandle()) : nullptr;
    if (!instance) {
        cache.GiveBack(fresh);
        ZelRaise(ZEL_E_LOAD_MAP, self);
    }
    // _InitProperties replaces the members only once the new cards are built. If it fails before
    // that, the new instance and the new reference are undone here and the old ones have not been
    // touched.
    try {
        _InitProperties(_name.GetPtr(), fresh->GetOptions(), fresh->GetCardInfos(), fresh->GetCardCount());
    } catch (...) {
        if (g_ZelEngine.FreeMapInstance) g_ZelEngine.FreeMapInstance(instance);
        cache.GiveBack(fresh);
        throw;
    }
    // The old instance goes before its map set, as in _Release. The Unload comes after _pMapSet
    // has been switched, so the member does not name a set that may be gone.
    if (_pInstance && g_ZelEngine.FreeMapInstance) g_ZelEngine.FreeMapInstance(_pInstance);
    _pInstance = instance;
    CZelMapSet* old = _pMapSet;
    _pMapSet = fresh;
    if (old) cache.Unload(old);
    _InitEmd();
}

CZelCard& CZelMap::AttachCard(tagCardInfo* cardInfo) {
    static const char* const self = "CZelMap::AttachCard";
    if (!cardInfo) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    _RefuseWhileRunning(self);
    // The card is made inside the list and then told its position, which DetachCard later uses to
    // remove it. If _Init fails the node is removed again, so the list keeps no half-made card.
    CZelCard& card = _attachedCards.NewTail(0);
    _ZELPOS* pos = _attachedCards.TailPos();
    try {
        card._SetPosition(pos);
        card._Init(*this, cardInfo);
    } catch (...) {
        _attachedCards.DelNode(pos);
        throw;
    }
    return card;
}

void CZelMap::DetachCard(CZelCard& card) {
    _RefuseWhileRunning("CZelMap::DetachCard");
    _ZELPOS* pos = card._GetPosition();
    // A card without a position, or with one that this map's list does not accept, raises
    // ZEL_E_NOT_FOUND. The list holds the card itself, so the caller's reference must not be used
    // after DelNode.
    if (!pos || _attachedCards._CheckValidPos(pos) != 0) ZelRaise(ZEL_E_NOT_FOUND, "CZelMap::DetachCard");
    _attachedCards.DelNode(pos);
}

void CZelMap::DetachAllCards() {
    _RefuseWhileRunning("CZelMap::DetachAllCards");
    _attachedCards.Empty();
}
