// Exported card functions.
#include <cstring>

#include "frame/frame.h"
#include "map/card.h"
#include "map/map.h"
#include "zel/zel_map.h"

namespace {
CZelCard& CardOf(ZELOBJ* card, const char* function) { return ZelHandle<CZelCard>(card, ZEL_TYPE_CARD, function); }
}  // namespace

ZEL_API int zelCardCreate(ZELOBJ** card) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(card, self);
        *card = ZelToHandle(new CZelCard(1));
        return ZEL_OK;
    });
}

ZEL_API int zelCardGetAdapterObject(ZELOBJ* card, ZELOBJ** adapter) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelCard& c = CardOf(card, self);
        ZelCheckArg(adapter, self);
        *adapter = ZelToHandle(c.GetAdapter());
        return ZEL_OK;
    });
}

ZEL_API int zelCardGetMapObject(ZELOBJ* card, ZELOBJ** map) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelCard& c = CardOf(card, self);
        ZelCheckArg(map, self);
        *map = ZelToHandle(&c.GetMap());
        return ZEL_OK;
    });
}

ZEL_API int zelCardGetAdapterType(ZELOBJ* card, int* adapterType) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelCard& c = CardOf(card, self);
        ZelCheckArg(adapterType, self);
        *adapterType = c.GetAdapterType();
        return ZEL_OK;
    });
}

ZEL_API int zelCardOverrideAdapter(ZELOBJ* card, const char* adapterName, int adapterType) {
    return ZelFrame(__func__, [&](const char* self) {
        CardOf(card, self).OverrideAdapter(adapterName, adapterType);
        return ZEL_OK;
    });
}

ZEL_API int zelCardGetCardInfo(ZELOBJ* card, tagCardInfo* buffer) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelCard& c = CardOf(card, self);
        ZelCheckArg(buffer, self);
        if (!c.GetCardInfo()) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
        memcpy(buffer, c.GetCardInfo(), sizeof(tagCardInfo));
        return ZEL_OK;
    });
}
