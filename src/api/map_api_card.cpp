// Exported card functions.
#include <cstring>

#include "frame/frame.h"
#include "map/card.h"
#include "map/map.h"
#include "zel/zel_map.h"

namespace {
// The object behind a handle that has passed its check.
CZelCard& CardOf(ZELOBJ* card) { return ZelObjectAs<CZelCard>(card); }
}  // namespace

// Makes a card without any map handle being involved. The out pointer is checked before the
// allocation, so a null one cannot leave behind a card that nobody can reach.
ZEL_API int zelCardCreate(ZELOBJ** card) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(card);
        *card = ZelToHandle(new CZelCard(1));
        return ZEL_OK;
    });
}

// The handle refers to the adapter the card itself reports; no adapter is created here.
ZEL_API int zelCardGetAdapterObject(ZELOBJ* card, ZELOBJ** adapter) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(card, ZEL_TYPE_CARD);
        CZelCard& c = CardOf(card);
        ZEL_CHECK_ARG(adapter);
        *adapter = ZelToHandle(c.GetAdapter());
        return ZEL_OK;
    });
}

// GetMap returns a reference, so there is no null result to mark a card outside a map; how that
// case is treated is up to GetMap.
ZEL_API int zelCardGetMapObject(ZELOBJ* card, ZELOBJ** map) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(card, ZEL_TYPE_CARD);
        CZelCard& c = CardOf(card);
        ZEL_CHECK_ARG(map);
        *map = ZelToHandle(&c.GetMap());
        return ZEL_OK;
    });
}

ZEL_API int zelCardGetAdapterType(ZELOBJ* card, int* adapterType) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(card, ZEL_TYPE_CARD);
        CZelCard& c = CardOf(card);
        ZEL_CHECK_ARG(adapterType);
        *adapterType = c.GetAdapterType();
        return ZEL_OK;
    });
}

ZEL_API int zelCardOverrideAdapter(ZELOBJ* card, const char* adapterName, int adapterType) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(card, ZEL_TYPE_CARD);
        CardOf(card).OverrideAdapter(adapterName, adapterType);
        return ZEL_OK;
    });
}

ZEL_API int zelCardGetCardInfo(ZELOBJ* card, tagCardInfo* buffer) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(card, ZEL_TYPE_CARD);
        CZelCard& c = CardOf(card);
        ZEL_CHECK_ARG(buffer);
        // A card can be without a description. The caller then gets an illegal-call status and an
        // unchanged buffer.
        if (!c.GetCardInfo()) return self.Fail(ZEL_E_ILLEGAL_CALL);
        // The buffer receives a snapshot: later changes to the card's structure do not show in it,
        // though pointers inside it still lead to the same data.
        memcpy(buffer, c.GetCardInfo(), sizeof(tagCardInfo));
        return ZEL_OK;
    });
}
