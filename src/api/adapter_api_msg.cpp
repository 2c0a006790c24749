// Exported message and message-collection functions.
#include "adapter/message.h"
#include "frame/frame.h"
#include "zel/zel_adapter.h"

namespace {
CZelMessage& MessageOf(ZELOBJ* message, const char* function) {
    return ZelHandle<CZelMessage>(message, ZEL_TYPE_MESSAGE, function);
}
CZelMessageColl& CollOf(ZELOBJ* collection, const char* function) {
    return ZelHandle<CZelMessageColl>(collection, ZEL_TYPE_MSGCOLL, function);
}
}  // namespace

ZEL_API int zelMsgCreate(ZELOBJ** message) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(message, self);
        *message = ZelToHandle(new CZelMessage());
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCreateEx(ZELOBJ** message, const void* data, unsigned size, const char* type, unsigned typeLength,
                           const void* context, ZEL_MSG_FREE_FUNCTION freeFunction) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(message, self);
        *message = ZelToHandle(new CZelMessage(data, size, type, typeLength, context, freeFunction));
        return ZEL_OK;
    });
}

ZEL_API int zelMsgDestroy(ZELOBJ* message) {
    return ZelFrame(__func__, [&](const char* self) {
        delete &MessageOf(message, self);
        return ZEL_OK;
    });
}

ZEL_API int zelMsgSetData(ZELOBJ* message, const void* data, unsigned size, const char* type, unsigned typeLength,
                          const void* context, ZEL_MSG_FREE_FUNCTION freeFunction) {
    return ZelFrame(__func__, [&](const char* self) {
        MessageOf(message, self).SetData(data, size, type, typeLength, context, freeFunction);
        return ZEL_OK;
    });
}

ZEL_API int zelMsgGetData(ZELOBJ* message, const void** data, unsigned* size, const char** type,
                          unsigned* typeLength, const void** context, ZEL_MSG_FREE_FUNCTION* freeFunction) {
    return ZelFrame(__func__, [&](const char* self) {
        MessageOf(message, self).GetData(data, size, type, typeLength, context, freeFunction);
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollCreate(ZELOBJ** collection) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(collection, self);
        *collection = ZelToHandle(new CZelMessageColl());
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollDestroy(ZELOBJ* collection) {
    return ZelFrame(__func__, [&](const char* self) {
        delete &CollOf(collection, self);
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollNewMsgFromHandle(ZELOBJ* collection, ZELOBJ* message) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelMessageColl& c = CollOf(collection, self);
        c.NewMsg(MessageOf(message, self));
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollNewMsg(ZELOBJ* collection, const void* data, unsigned size, const char* type,
                             unsigned typeLength, const void* context, ZEL_MSG_FREE_FUNCTION freeFunction) {
    return ZelFrame(__func__, [&](const char* self) {
        CollOf(collection, self).NewMsg(data, size, type, typeLength, context, freeFunction);
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollGetNextHandle(ZELOBJ* collection, ZELOBJ** message) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelMessageColl& c = CollOf(collection, self);
        ZelCheckArg(message, self);
        *message = ZelToHandle(c.GetNext());
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollGetNext(ZELOBJ* collection, const void** data, unsigned* size, const char** type,
                              unsigned* typeLength, const void** context, ZEL_MSG_FREE_FUNCTION* freeFunction) {
    return ZelFrame(__func__, [&](const char* self) {
        CollOf(collection, self).GetNext(data, size, type, typeLength, context, freeFunction);
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollDelete(ZELOBJ* collection, int toPrev, ZELOBJ** message) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelMessageColl& c = CollOf(collection, self);
        ZelCheckArg(message, self);
        *message = ZelToHandle(c.Delete(toPrev));
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollEmpty(ZELOBJ* collection) {
    return ZelFrame(__func__, [&](const char* self) {
        CollOf(collection, self).Empty();
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollGotoFirst(ZELOBJ* collection) {
    return ZelFrame(__func__, [&](const char* self) {
        CollOf(collection, self).GotoFirst();
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollIsEnd(ZELOBJ* collection, int* isEnd) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelMessageColl& c = CollOf(collection, self);
        ZelCheckArg(isEnd, self);
        *isEnd = c.IsEnd();
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollGetIndex(ZELOBJ* collection, int* index) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelMessageColl& c = CollOf(collection, self);
        ZelCheckArg(index, self);
        *index = c.GetIndex();
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollGetCount(ZELOBJ* collection, int* count) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelMessageColl& c = CollOf(collection, self);
        ZelCheckArg(count, self);
        *count = c.GetCount();
        return ZEL_OK;
    });
}
