/*
 * Keeps loaded map sets in two lists: the current one, searched by name, and a retired one for map
 * sets that Reload replaced while they were still held. Load and Get add a reference, and _Drop
 * takes one away and deletes the map set when its rules allow. Where an operation locks both
 * lists, the current one comes first; keeping that order prevents a deadlock.
 */
#include "map/map_set_cache.h"

#include <cstring>
#include <memory>
#include <new>

#include "frame/exception.h"
#include "sys/lock.h"

CZelMapSetCache* g_pMapSetCache = nullptr;

CZelMapSetCache& ZelMapSetCache(const char* function) {
    if (!g_pMapSetCache) ZelRaise(ZEL_E_NOT_FOUND, function);
    return *g_pMapSetCache;
}

CZelMapSetCache::CZelMapSetCache() : _current(1), _retired(1) {}

CZelMapSetCache::~CZelMapSetCache() {
    CZelLockGuard<CZelList<CZelMapSet*>> hold(_current);
    for (CZelList<CZelMapSet*>* list : {&_current, &_retired}) {
        for (_ZELPOS* pos = list->HeadPos(); pos;) delete list->GetNext(pos);
        list->Empty();
    }
}

// Takes no lock itself, so callers hold the current list's lock for as long as they use the
// position. Map sets without a name, the wrapped ones, are passed over, and a null name finds
// nothing.
_ZELPOS* CZelMapSetCache::Lookup(const char* name) {
    if (!name) return nullptr;
    for (_ZELPOS* pos = _current.HeadPos(); pos;) {
        _ZELPOS* at = pos;
        const CZelMapSet* set = _current.GetNext(pos);
        if (set->_pName && strcmp(set->_pName, name) == 0) return at;
    }
    return nullptr;
}

CZelMapSet* CZelMapSetCache::Load(const char* name, const char* source, const char* image, unsigned int imageSize) {
    static const char* const self = "CZelMapSetCache::Load";
    if (!name) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    CZelLockGuard<CZelList<CZelMapSet*>> hold(_current);
    // A hit ignores `source` and `image`; only Reload replaces a cached map set.
    if (_ZELPOS* pos = Lookup(name)) {
        CZelMapSet* set = _current.GetAtPos(pos);
        ++set->_nRefCount;
        return set;
    }
    // The lock stays held during the engine's load, so two threads asking for one name cannot both
    // load it. Until release() the pointer owns the map set and frees it if adding it raises.
    std::unique_ptr<CZelMapSet> made(new (std::nothrow) CZelMapSet(name, source, image, imageSize));
    if (!made) ZelRaise(ZEL_E_NO_MEMORY, self);
    _current.NewTail(made.get());
    made->_pPosition = _current.TailPos();
    made->_nRefCount = 1;
    return made.release();
}

CZelMapSet* CZelMapSetCache::Load(const char* name, tagImporterToEngineStruct* importer,
                                  tagExecutionOptions* options, tagCardInfo* cardInfos, unsigned short cardCount) {
    static const char* const self = "CZelMapSetCache::Load";
    CZelLockGuard<CZelList<CZelMapSet*>> hold(_current);
    if (_ZELPOS* pos = Lookup(name)) {
        CZelMapSet* set = _current.GetAtPos(pos);
        ++set->_nRefCount;
        return set;
    }
    std::unique_ptr<CZelMapSet> made(new (std::nothrow) CZelMapSet(importer, options, cardInfos, cardCount));
    if (!made) ZelRaise(ZEL_E_NO_MEMORY, self);
    _current.NewTail(made.get());
    made->_pPosition = _current.TailPos();
    made->_nRefCount = 1;
    return made.release();
}

CZelMapSet* CZelMapSetCache::Get(const char* name) {
    CZelLockGuard<CZelList<CZelMapSet*>> hold(_current);
    _ZELPOS* pos = Lookup(name);
    if (!pos) return nullptr;
    CZelMapSet* set = _current.GetAtPos(pos);
    ++set->_nRefCount;
    return set;
}

void CZelMapSetCache::Reload(const char* name, const char* source, const char* image, unsigned int imageSize) {
    static const char* const self = "CZelMapSetCache::Reload";
    if (!name) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    CZelLockGuard<CZelList<CZelMapSet*>> hold(_current);
    // An uncached name fails before anything is loaded: the outcome is the
    // same (-28, both lists unchanged) without the cost of a load.
    if (!Lookup(name)) ZelRaise(ZEL_E_NOT_FOUND, self);
    // Loading comes before any list is changed, so a failed load leaves the old map set current.
    std::unique_ptr<CZelMapSet> made(new (std::nothrow) CZelMapSet(name, source, image, imageSize));
    if (!made) ZelRaise(ZEL_E_NO_MEMORY, self);
    _ZELPOS* pos = Lookup(name);
    CZelMapSet* old = _current.GetAtPos(pos);
    if (old->_nRefCount <= 0) {
        // Nobody holds it (a reload that no load followed): nothing would
        // ever give it back from the retired list.
        delete old;
    } else {
        CZelLockGuard<CZelList<CZelMapSet*>> holdRetired(_retired);
        _retired.NewTail(old);
        old->_pPosition = _retired.TailPos();
        old->_bCurrent = 0;
    }
    // The node is reused, so the new map set takes the old one's place in the list.
    _current.GetAtPos(pos) = made.get();
    made->_pPosition = pos;
    // Nobody receives the new map set here, so it starts at 0; the next Load or Get makes it 1.
    made->_nRefCount = 0;
    made.release();
}

void CZelMapSetCache::_Drop(CZelMapSet* mapSet, int keepCurrent) {
    static const char* const self = "CZelMapSetCache::Unload";
    if (!mapSet) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    CZelLockGuard<CZelList<CZelMapSet*>> hold(_current);
    CZelList<CZelMapSet*>* list = &_current;
    // Read under the current list's lock, because Reload may be moving this map set to the retired
    // list.
    if (!mapSet->_bCurrent) {
        _retired.Lock();
        list = &_retired;
    }
    // With `keepCurrent` set, a current map set whose count falls from 1 to 0 stays cached for a
    // later Load. A retired one is deleted at 0 either way, since Lookup does not search that
    // list.
    if (--mapSet->_nRefCount <= 0 && !(keepCurrent && mapSet->_bCurrent)) {
        if (mapSet->_pPosition) {
            _ZELPOS* pos = mapSet->_pPosition;
            list->DelNode(pos);
        }
        delete mapSet;
    }
    if (list == &_retired) _retired.Unlock();
}

unsigned CZelMapSetCache::CurrentCount() {
    CZelLockGuard<CZelList<CZelMapSet*>> hold(_current);
    return _current.GetCount();
}

unsigned CZelMapSetCache::RetiredCount() {
    // The retired list's own lock is enough, because Reload and _Drop hold it while they change
    // that list.
    CZelLockGuard<CZelList<CZelMapSet*>> hold(_retired);
    return _retired.GetCount();
}
