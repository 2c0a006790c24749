#ifndef ZEL_MAP_MAP_SET_H
#define ZEL_MAP_MAP_SET_H

// One loaded map set: the engine's handle with its execution options and
// card records (owned by the engine), the reference count of the map
// objects that hold it and its place in the cache. Reference count, position
// and current flag are changed only by the cache under its list locks.

#include "util/zel_list.h"
#include "zel/zel_map.h"

class CZelMapSet {
public:
    // Loads the map set of the file `name` (no source, no image) or of the
    // image in memory: -27 when the engine reports an error (the engine's
    // diagnostic becomes the thread's load diagnostic), -10.
    CZelMapSet(const char* name, const char* source, const char* image, unsigned int imageSize);
    // Wraps engine data the caller already holds; loads nothing and frees
    // nothing.
    CZelMapSet(tagImporterToEngineStruct* importer, tagExecutionOptions* options, tagCardInfo* cardInfos,
               unsigned short cardCount);
    // FreeMapSet unless borrowed.
    ~CZelMapSet();
    CZelMapSet(const CZelMapSet&) = delete;
    CZelMapSet& operator=(const CZelMapSet&) = delete;

    void* GetHandle() const { return _pHandle; }
    tagExecutionOptions* GetOptions() const { return _pOptions; }
    tagCardInfo* GetCardInfos() const { return _pCardInfos; }
    unsigned short GetCardCount() const { return _nCardCount; }
    const char* GetName() const { return _pName; }
    int IsCurrent() const { return _bCurrent; }
    int IsBorrowed() const { return _bBorrowed; }
    int GetRefCount() const { return _nRefCount; }

private:
    friend class CZelMapSetCache;

    void* _pHandle;
    tagExecutionOptions* _pOptions;
    tagCardInfo* _pCardInfos;
    unsigned short _nCardCount;
    int _nRefCount;      // guarded by the lock of the list that holds the map set
    _ZELPOS* _pPosition;  // node in the list that holds it
    int _bCurrent;       // 1 in the current list, 0 in the retired list
    char* _pName;        // owned copy of the cache key; null for a wrapped importer structure
    int _bBorrowed;
};

#endif
