// Exported interface start-up and shut-down, map loading, settings, card
// access and audit data.
#include <cstring>

#include "frame/frame.h"
#include "map/engine_loader.h"
#include "map/load_diagnostic.h"
#include "map/map.h"
#include "map/map_event.h"
#include "zel/zel_map.h"

namespace {
// The object behind a handle that has passed its check.
CZelMap& MapOf(ZELOBJ* map) { return ZelObjectAs<CZelMap>(map); }
}  // namespace

ZEL_API int zelInitAPI(int argument) {
    return ZelFrame(__func__, [&](const char*) {
        ZelEnsureEngineLoaded();
        if (!ZelStateControlCreate()) return ZEL_E_FAILED;
        return g_ZelEngine.InitPAPI(argument) != 0 ? ZEL_E_FAILED : ZEL_OK;
    });
}

ZEL_API int zelTermAPI(void) {
    return ZelFrame(__func__, [&](const char*) {
        if (g_ZelEngine.ExitPAPI) g_ZelEngine.ExitPAPI();
        ZelStateControlDestroy();
        return ZEL_OK;
    });
}

ZEL_API int zelRefreshResourceNames(int argument) {
    return ZelFrame(__func__, [&](const char*) {
        ZelEnsureEngineLoaded();
        return g_ZelEngine.RefreshResourceNames(argument) != 0 ? ZEL_E_FAILED : ZEL_OK;
    });
}

// Hands a newly allocated map to the caller, who gives it back through zelMapUnload. `*map` is
// assigned after the constructor has finished, so a constructor that throws leaves the caller's
// variable as it was.
ZEL_API int zelMapLoadFile(ZELOBJ** map, const char* file) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(map);
        ZEL_CHECK_ARG(file);
        // An empty name passes the null check, so it is turned away here before a map is
        // constructed.
        if (!*file) return self.Fail(ZEL_E_INVALID_ARGUMENT);
        *map = ZelToHandle(new CZelMap(file));
        return ZEL_OK;
    });
}

// `source` may be null as far as this function is concerned: only the name and the image are
// required. The image size is passed on without a comparison against the image.
ZEL_API int zelMapLoadMemory(ZELOBJ** map, const char* name, const char* source, const char* image,
                             unsigned int imageSize) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(map);
        ZEL_CHECK_ARG(name);
        ZEL_CHECK_ARG(image);
        if (!*name) return self.Fail(ZEL_E_INVALID_ARGUMENT);
        *map = ZelToHandle(new CZelMap(name, source, image, imageSize));
        return ZEL_OK;
    });
}

// Builds the map from options and card descriptions instead of a file or an image. Only the out
// pointer is checked here; the name, the options and the card array reach the constructor as
// given, and `cardCount` is the only statement of how long that array is.
ZEL_API int zelMapCreateAllObjects(ZELOBJ** map, const char* name, tagExecutionOptions* options,
                                   tagCardInfo* cardInfos, unsigned short cardCount, void* reportFunction,
                                   void* reportContext) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(map);
        *map = ZelToHandle(new CZelMap(name, options, cardInfos, cardCount, reportFunction, reportContext));
        return ZEL_OK;
    });
}

ZEL_API int zelMapUnload(ZELOBJ* map) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        CZelMap& m = MapOf(map);
        m._ClaimForUnload(self);  // -20 while it runs: abort it and wait for zelMapRun first
        delete &m;
        return ZEL_OK;
    });
}

ZEL_API int zelMapReloadFile(const char* file) {
    return ZelFrame(__func__, [&](const char*) {
        // Reload is a static member, so no handle takes part and the file name is all that says
        // what to reload.
        CZelMap::Reload(file);
        return ZEL_OK;
    });
}

ZEL_API int zelMapReloadMemory(const char* name, const char* source, const char* image, unsigned int imageSize) {
    return ZelFrame(__func__, [&](const char*) {
        CZelMap::Reload(name, source, image, imageSize);
        return ZEL_OK;
    });
}

ZEL_API int zelMapRefresh(ZELOBJ* map) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        MapOf(map).Refresh();
        return ZEL_OK;
    });
}

// `card` is a plain number that the map interprets, not a card handle as in zelMapDetachCard.
ZEL_API int zelMapSetCardCharset(ZELOBJ* map, int card, unsigned char charset) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        MapOf(map).SetCardCharset(card, charset);
        return ZEL_OK;
    });
}

// Takes no map handle, so it can be asked after a load that produced none. It runs without
// ZelFrame, and the helper's status is returned directly.
ZEL_API int zelMapGetLoadDiagnostic(char* buffer, unsigned int* length) { return ZelCopyLoadDiagnostic(buffer, length); }

ZEL_API int zelMapGetMapOptions(ZELOBJ* map, tagExecutionOptions* buffer) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        CZelMap& m = MapOf(map);
        ZEL_CHECK_ARG(buffer);
        // A map may have no options to show. That is reported as an illegal call, and the buffer
        // is not touched.
        if (!m.GetMapOptions()) return self.Fail(ZEL_E_ILLEGAL_CALL);
        // Copies the structure byte by byte, so the buffer must hold a whole tagExecutionOptions.
        // Any pointers in it still refer to the same memory as the map's own copy.
        memcpy(buffer, m.GetMapOptions(), sizeof(tagExecutionOptions));
        return ZEL_OK;
    });
}

ZEL_API int zelUpdateMapOptions(ZELOBJ* map, tagExecutionOptions* options) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        MapOf(map).UpdateMapOptions(options);
        return ZEL_OK;
    });
}

// The handle names the card object the map already holds; nothing is created for the caller. `n`
// is not range-checked here, so the map decides about a number outside its cards.
ZEL_API int zelMapGetInputCardObject(ZELOBJ* map, int n, ZELOBJ** card) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        CZelMap& m = MapOf(map);
        ZEL_CHECK_ARG(card);
        *card = ZelToHandle(&m.GetInputCardObject(n));
        return ZEL_OK;
    });
}

ZEL_API int zelMapGetOutputCardObject(ZELOBJ* map, int n, ZELOBJ** card) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        CZelMap& m = MapOf(map);
        ZEL_CHECK_ARG(card);
        *card = ZelToHandle(&m.GetOutputCardObject(n));
        return ZEL_OK;
    });
}

ZEL_API int zelMapGetInputCardCount(ZELOBJ* map, int* count) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        CZelMap& m = MapOf(map);
        ZEL_CHECK_ARG(count);
        *count = m.GetInputCardCount();
        return ZEL_OK;
    });
}

ZEL_API int zelMapGetOutputCardCount(ZELOBJ* map, int* count) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        CZelMap& m = MapOf(map);
        ZEL_CHECK_ARG(count);
        *count = m.GetOutputCardCount();
        return ZEL_OK;
    });
}

// Gives the same value as zelMapGetInputCardCount: the result is how many input cards there are,
// not the number of one card.
ZEL_API int zelMapGetInputCardNumber(ZELOBJ* map, int* count) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        CZelMap& m = MapOf(map);
        ZEL_CHECK_ARG(count);
        *count = m.GetInputCardCount();
        return ZEL_OK;
    });
}

// Gives the same value as zelMapGetOutputCardCount, so a change to one should be made to both.
ZEL_API int zelMapGetOutputCardNumber(ZELOBJ* map, int* count) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        CZelMap& m = MapOf(map);
        ZEL_CHECK_ARG(count);
        *count = m.GetOutputCardCount();
        return ZEL_OK;
    });
}

ZEL_API int zelMapAttachCard(ZELOBJ* map, ZELOBJ** card, tagCardInfo* cardInfo) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        CZelMap& m = MapOf(map);
        ZEL_CHECK_ARG(cardInfo);
        CZelCard& attached = m.AttachCard(cardInfo);
        // The handle is optional: with a null `card` the attachment still takes place, and the
        // caller just does not learn the new card's handle.
        if (card) *card = ZelToHandle(&attached);
        return ZEL_OK;
    });
}

ZEL_API int zelMapDetachCard(ZELOBJ* map, ZELOBJ* card) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        CZelMap& m = MapOf(map);
        // The second handle needs its own check, because the cast on the next line relies on it
        // being a card.
        ZEL_CHECK_HANDLE(card, ZEL_TYPE_CARD);
        m.DetachCard(ZelObjectAs<CZelCard>(card));
        return ZEL_OK;
    });
}

ZEL_API int zelMapDetachAllCards(ZELOBJ* map) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        MapOf(map).DetachAllCards();
        return ZEL_OK;
    });
}

// No count is passed, so the map decides how many entries it reads from the array; the caller's
// array has to be long enough for that.
ZEL_API int zelMapUpdateCardInfos(ZELOBJ* map, tagCardInfo* cardInfos) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        MapOf(map).UpdateCardInfos(cardInfos);
        return ZEL_OK;
    });
}

ZEL_API int zelMapGetAuditDataLen(ZELOBJ* map, unsigned int* length) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        CZelMap& m = MapOf(map);
        ZEL_CHECK_ARG(length);
        ZEL_CHECK(m.AuditStatus());
        *length = m.GetAuditDataLen();
        return ZEL_OK;
    });
}

ZEL_API int zelMapGetAuditData(ZELOBJ* map, unsigned char** buffer) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        CZelMap& m = MapOf(map);
        // Covers the outer pointer only, which is dereferenced next; the value of `*buffer` is not
        // examined.
        ZEL_CHECK_ARG(buffer);
        m.GetAuditData(*buffer);
        return ZEL_OK;
    });
}
