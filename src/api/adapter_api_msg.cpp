// Exported message and message-collection functions.
#include "adapter/message.h"
#include "frame/frame.h"
#include "zel/zel_adapter.h"

namespace {
// The objects behind handles that have passed their checks.
CZelMessage& MessageOf(ZELOBJ* message) { return ZelObjectAs<CZelMessage>(message); }
CZelMessageColl& CollOf(ZELOBJ* collection) { return ZelObjectAs<CZelMessageColl>(collection); }
}  // namespace

// The new message is in no collection. The caller ends it with zelMsgDestroy or gives it away with
// zelMsgCollNewMsgFromHandle.
ZEL_API int zelMsgCreate(ZELOBJ** message) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(message);
        *message = ZelToHandle(new CZelMessage());
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCreateEx(ZELOBJ** message, const void* data, unsigned size, const char* type, unsigned typeLength,
                           const void* context, ZEL_MSG_FREE_FUNCTION freeFunction) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        // Refused before a message exists, so the free function does not run and the context stays
        // with the caller.
        ZEL_CHECK_ARG(message);
        *message = ZelToHandle(new CZelMessage(data, size, type, typeLength, context, freeFunction));
        return ZEL_OK;
    });
}

ZEL_API int zelMsgDestroy(ZELOBJ* message) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(message, ZEL_TYPE_MESSAGE);
        // Also works for a message still in a collection: the destructor takes it out first. With
        // three messages in the collection, the count is already 2 when the free function runs.
        delete &MessageOf(message);
        return ZEL_OK;
    });
}

ZEL_API int zelMsgSetData(ZELOBJ* message, const void* data, unsigned size, const char* type, unsigned typeLength,
                          const void* context, ZEL_MSG_FREE_FUNCTION freeFunction) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(message, ZEL_TYPE_MESSAGE);
        // The old context is dropped without a call to its free function. A caller who still has
        // to free it must fetch it with zelMsgGetData beforehand.
        MessageOf(message).SetData(data, size, type, typeLength, context, freeFunction);
        return ZEL_OK;
    });
}

ZEL_API int zelMsgGetData(ZELOBJ* message, const void** data, unsigned* size, const char** type,
                          unsigned* typeLength, const void** context, ZEL_MSG_FREE_FUNCTION* freeFunction) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(message, ZEL_TYPE_MESSAGE);
        // The out-pointers are not checked because GetData skips the null ones; a caller may ask
        // for the size alone.
        MessageOf(message).GetData(data, size, type, typeLength, context, freeFunction);
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollCreate(ZELOBJ** collection) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(collection);
        *collection = ZelToHandle(new CZelMessageColl());
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollDestroy(ZELOBJ* collection) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_MSGCOLL);
        // Destroys the messages inside as well. One that is to live on must first be taken out
        // with zelMsgCollDelete.
        delete &CollOf(collection);
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollNewMsgFromHandle(ZELOBJ* collection, ZELOBJ* message) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_MSGCOLL);
        CZelMessageColl& c = CollOf(collection);
        ZEL_CHECK_HANDLE(message, ZEL_TYPE_MESSAGE);
        // From here on the collection owns the message, and the caller's handle is good only as
        // long as the message lives. A message already held, even by this same collection, raises
        // -20.
        c.NewMsg(MessageOf(message));
        return ZEL_OK;
    });
}

// Appending does not move the cursor. After zelMsgCollCreate and one call of this, zelMsgCollIsEnd
// still gives 1 until zelMsgCollGotoFirst is called.
ZEL_API int zelMsgCollNewMsg(ZELOBJ* collection, const void* data, unsigned size, const char* type,
                             unsigned typeLength, const void* context, ZEL_MSG_FREE_FUNCTION freeFunction) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_MSGCOLL);
        CollOf(collection).NewMsg(data, size, type, typeLength, context, freeFunction);
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollGetNextHandle(ZELOBJ* collection, ZELOBJ** message) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_MSGCOLL);
        CZelMessageColl& c = CollOf(collection);
        // Tested before GetNext, which raises the index and moves the cursor: a refused call must
        // not skip a message.
        ZEL_CHECK_ARG(message);
        *message = ZelToHandle(c.GetNext());
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollGetNext(ZELOBJ* collection, const void** data, unsigned* size, const char** type,
                              unsigned* typeLength, const void** context, ZEL_MSG_FREE_FUNCTION* freeFunction) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_MSGCOLL);
        // At the end the inner GetNext raises before GetData runs, so the out-parameters keep
        // their old values.
        CollOf(collection).GetNext(data, size, type, typeLength, context, freeFunction);
        return ZEL_OK;
    });
}

// Takes out the message GetNext would return next, not the one it returned last. With A, B, C,
// after zelMsgCollGotoFirst and one zelMsgCollGetNext, this removes B; the cursor then stands on C
// for toPrev 0 and on A otherwise.
ZEL_API int zelMsgCollDelete(ZELOBJ* collection, int toPrev, ZELOBJ** message) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_MSGCOLL);
        CZelMessageColl& c = CollOf(collection);
        // Without this test ahead of Delete, the message would leave the collection with no handle
        // through which the caller could destroy it.
        ZEL_CHECK_ARG(message);
        *message = ZelToHandle(c.Delete(toPrev));
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollEmpty(ZELOBJ* collection) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_MSGCOLL);
        CollOf(collection).Empty();
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollGotoFirst(ZELOBJ* collection) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_MSGCOLL);
        CollOf(collection).GotoFirst();
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollIsEnd(ZELOBJ* collection, int* isEnd) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_MSGCOLL);
        CZelMessageColl& c = CollOf(collection);
        ZEL_CHECK_ARG(isEnd);
        *isEnd = c.IsEnd();
        return ZEL_OK;
    });
}

// The index counts steps and is not a checked position. With two messages, three calls of
// zelMsgCollGetNext after zelMsgCollGotoFirst give 3, although the third one fails.
ZEL_API int zelMsgCollGetIndex(ZELOBJ* collection, int* index) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_MSGCOLL);
        CZelMessageColl& c = CollOf(collection);
        ZEL_CHECK_ARG(index);
        *index = c.GetIndex();
        return ZEL_OK;
    });
}

ZEL_API int zelMsgCollGetCount(ZELOBJ* collection, int* count) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_MSGCOLL);
        CZelMessageColl& c = CollOf(collection);
        ZEL_CHECK_ARG(count);
        *count = c.GetCount();
        return ZEL_OK;
    });
}
