#ifndef ZEL_MAP_MAP_SET_CACHE_H
#define ZEL_MAP_MAP_SET_CACHE_H

// The process-wide cache of loaded map sets, by name, with a reference count
// per map set. A reload puts a fresh map set under the name and retires the
// old one, which lives on until its last holder lets it go.
//
// Locks: the current list's lock guards the current list and the reference
// counts of current map sets, for the whole of every operation on them
// (loading a map set included); the retired list's lock guards the retired
// list and the counts of retired map sets. When both are needed the current
// list's lock is taken first.

#include "map/map_set.h"
#include "util/zel_list.h"

class CZelMapSetCache {
public:
    CZelMapSetCache();
    // Destroys every map set, whatever its reference count.
    ~CZelMapSetCache();
    CZelMapSetCache(const CZelMapSetCache&) = delete;
    CZelMapSetCache& operator=(const CZelMapSetCache&) = delete;

    // The shared map set of `name` with one more reference, loaded on first
    // use (CZelMapSet's failures; the cache is then unchanged).
    CZelMapSet* Load(const char* name, const char* source, const char* image, unsigned int imageSize);
    // The same lookup; on a miss wraps the caller's engine data (never found
    // again by name, never freed here).
    CZelMapSet* Load(const char* name, tagImporterToEngineStruct* importer, tagExecutionOptions* options,
                     tagCardInfo* cardInfos, unsigned short cardCount);
    // The map set current under `name` with one more reference, or null.
    CZelMapSet* Get(const char* name);
    // Loads a fresh map set for `name` and makes it current; the old one is
    // retired. -28 when `name` is not cached (the fresh one is given back).
    void Reload(const char* name, const char* source, const char* image, unsigned int imageSize);
    // Drops one reference; the last destroys the map set. -8 for null.
    void Unload(CZelMapSet* mapSet) { _Drop(mapSet, 0); }
    // Gives back a reference taken with Get only to look: a current map set
    // stays cached even at count 0 (as after a reload), a retired one goes
    // with its last reference as in Unload.
    void GiveBack(CZelMapSet* mapSet) { _Drop(mapSet, 1); }

    // Counts, for tests and diagnostics (each under its list's lock).
    unsigned CurrentCount();
    unsigned RetiredCount();

    // Position of the first current map set named `name`; the caller holds
    // the current list's lock.
    _ZELPOS* Lookup(const char* name);

private:
    void _Drop(CZelMapSet* mapSet, int keepCurrent);

    CZelList<CZelMapSet*> _current;
    CZelList<CZelMapSet*> _retired;
};

extern CZelMapSetCache* g_pMapSetCache;

// g_pMapSetCache, or -28 with `function` when the module is not started.
CZelMapSetCache& ZelMapSetCache(const char* function);

#endif
