#ifndef ZEL_TESTS_ENGINE_ORVRMGR_RM_MESSAGES_H
#define ZEL_TESTS_ENGINE_ORVRMGR_RM_MESSAGES_H

// The texts a host reads after the resource manager or a card failed.

#include <string>

#include "orvrmgr/orvrmgr.h"
#include "zel.h"

// The resource manager's last message on this thread ("" when none).
inline std::string ZelResourceManagerMessage() {
    unsigned length = 0;
    char probe[1];
    RMGetLastMessage(probe, &length);
    std::string text(length, '\0');
    RMGetLastMessage(&text[0], &length);
    text.resize(length ? length - 1 : 0);
    return text;
}

// A card's ErrorMsg property ("" when unset).
inline std::string ZelCardErrorMsg(ZELOBJ* card) {
    const char* text = nullptr;
    zelPropertyGetText(card, ZEL_PROP_ERROR_MSG, 0, &text, nullptr);
    return text ? text : "";
}

#endif
