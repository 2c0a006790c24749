/*
 * Builds a map set object either by having the engine load it or by wrapping engine data the
 * caller holds, and gives loaded data back to the engine on destruction. The object starts with no
 * references and no list position. LoadMapSet must be resolved in g_ZelEngine before a load.
 */
#include "map/map_set.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/exception.h"
#include "map/engine_loader.h"
#include "map/load_diagnostic.h"

CZelMapSet::CZelMapSet(const char* name, const char* source, const char* image, unsigned int imageSize)
    : _pHandle(nullptr), _pOptions(nullptr), _pCardInfos(nullptr), _nCardCount(0), _nRefCount(0),
      _pPosition(nullptr), _bCurrent(1), _pName(nullptr), _bBorrowed(0) {
    static const char* const self = "CZelMapSet::CZelMapSet";
    if (!name) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    if (!g_ZelEngine.LoadMapSet) ZelRaise(ZEL_E_LOAD_LIBRARY, self);
    size_t len = strlen(name);
    _pName = static_cast<char*>(malloc(len + 1));
    if (!_pName) ZelRaise(ZEL_E_NO_MEMORY, self);
    memcpy(_pName, name, len + 1);
    unsigned short error = 0;
    // With a source or an image, `name` serves just as the key and in the error text; without them
    // it is also what the engine loads.
    if (source || image || imageSize)
        _pHandle = g_ZelEngine.LoadMapSet(source, &_pOptions, &_pCardInfos, &_nCardCount, &error, image, imageSize);
    else
        _pHandle = g_ZelEngine.LoadMapSet(name, &_pOptions, &_pCardInfos, &_nCardCount, &error, nullptr, 0);
    if (error || !_pHandle || !_pOptions || (_nCardCount && !_pCardInfos)) {
        char fallback[160];
        // The name is cut at 100 characters so that the rest of the message, error number
        // included, fits the buffer.
        snprintf(fallback, sizeof fallback, "%.100s: the engine could not load the map (error %u)", name,
                 static_cast<unsigned>(error));
        ZelTakeEngineLoadDiagnostic(fallback);
        // Whatever the engine handed out with the failure is given back.
        if (_pHandle && g_ZelEngine.FreeMapSet) g_ZelEngine.FreeMapSet(_pHandle, _pOptions, _pCardInfos);
        // The destructor does not run for an object whose constructor raises, so the name is freed
        // here.
        free(_pName);
        ZelRaise(ZEL_E_LOAD_MAP, self);
    }
}

CZelMapSet::CZelMapSet(tagImporterToEngineStruct* importer, tagExecutionOptions* options, tagCardInfo* cardInfos,
                       unsigned short cardCount)
    : _pHandle(importer), _pOptions(options), _pCardInfos(cardInfos), _nCardCount(cardCount), _nRefCount(0),
      _pPosition(nullptr), _bCurrent(1), _pName(nullptr), _bBorrowed(1) {}

CZelMapSet::~CZelMapSet() {
    free(_pName);
    if (_pHandle && !_bBorrowed && g_ZelEngine.FreeMapSet) g_ZelEngine.FreeMapSet(_pHandle, _pOptions, _pCardInfos);
}
