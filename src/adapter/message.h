#ifndef ZEL_ADAPTER_MESSAGE_H
#define ZEL_ADAPTER_MESSAGE_H

// Messages and message collections: the units of data that queue-style
// adapters hand around, and the ordered batches they gather them in.
//
// Who frees what:
// - A message owns copies of its data bytes and its type text.
// - The context is the caller's. A message with a free function calls it
//   exactly once, with the context, when the message is destroyed (and never
//   when SetData replaces the context). A message that is never made (a
//   failed construction or a failed NewMsg) calls nothing: the context stays
//   the caller's.
// - A collection owns every message in it and destroys them when it is
//   emptied or destroyed. Delete hands the message at the cursor back to the
//   caller, who destroys it.
// - A message belongs to at most one collection: adopting a message that is
//   already in one raises -20. A message destroyed while it is still in a
//   collection takes itself out of it first (the cursor, when it stood on the
//   message, moves to the following one), so the collection is never left
//   holding a freed message.
//
// No locking: a message and its collection are used by one thread at a
// time; free functions run on the thread that destroys the message.

#include "frame/base.h"
#include "util/zel_list.h"
#include "util/zel_string.h"
#include "zel/zel_adapter.h"

class CZelMessageColl;

class CZelMessage : public CZelBase {
public:
    typedef ZEL_MSG_FREE_FUNCTION FreeFunction;

    // Empty data, empty type, null context, no free function.
    CZelMessage();
    // Copies `size` bytes of `data` (-8 for null data with a size) and at
    // most `typeLength` characters of `type` (a shorter text ends the type,
    // a null text gives the empty type); stores context and free function.
    CZelMessage(const void* data, unsigned size, const char* type, unsigned typeLength, const void* context,
                FreeFunction freeFunction);
    // Leaves its collection, if any, then calls the free function.
    ~CZelMessage() override;

    // Replaces data and type by copies, then context and free function; the
    // old free function is not called. On failure nothing changes.
    void SetData(const void* data, unsigned size, const char* type, unsigned typeLength, const void* context,
                 FreeFunction freeFunction);
    // Fills every out-parameter that is not null. The data pointer (null
    // when there are no bytes) and the type text are lent: valid while the
    // message lives and is not changed.
    void GetData(const void** data, unsigned* size, const char** type, unsigned* typeLength, const void** context,
                 FreeFunction* freeFunction) const;

    // The collection that holds the message, null when it is the caller's.
    CZelMessageColl* GetOwner() const { return _pOwner; }

private:
    friend class CZelMessageColl;

    CZelArray<unsigned char> _data;  // own copy, grow-by 1, no zero fill
    CZelString<char> _type;          // own copy, grow-by 1
    const void* _pContext;           // the caller's, handed to the free function
    FreeFunction _pfnFree;           // null: nothing to call
    CZelMessageColl* _pOwner;        // the collection holding the message, or null
    _ZELPOS* _pPos;                  // the message's node in the owner's list
};

class CZelMessageColl : public CZelBase {
public:
    CZelMessageColl();
    // Destroys every message in it.
    ~CZelMessageColl() override;

    // Adopts the caller's message (appended; the cursor stays). A message
    // already in a collection raises -20; on failure the message stays the
    // caller's.
    void NewMsg(CZelMessage& message);
    // Makes a message from the arguments and appends it. On failure no
    // message is made and no free function runs.
    void NewMsg(const void* data, unsigned size, const char* type, unsigned typeLength, const void* context,
                CZelMessage::FreeFunction freeFunction);
    // Destroys every message (each free function runs once); cursor at the
    // end, index 0, count 0.
    void Empty();
    // Cursor on the first message, index 0.
    void GotoFirst();
    // Raises the index, then returns the message at the cursor (lent) and
    // moves the cursor on. At the end the list raises -8 (the index has been
    // raised all the same).
    CZelMessage* GetNext();
    CZelMessage* GetNext(const void** data, unsigned* size, const char** type, unsigned* typeLength,
                         const void** context, CZelMessage::FreeFunction* freeFunction);
    // Takes the message at the cursor out and hands it to the caller. With
    // `toPrev` 0 the cursor moves to the following message and the index
    // rises by one; otherwise the cursor moves to the preceding one. At the
    // end the list raises -8 and nothing changes.
    CZelMessage* Delete(int toPrev);

    int IsEnd() const { return _pCursor ? 0 : 1; }
    int GetIndex() const { return _nIndex; }
    int GetCount() const { return _nCount; }

private:
    friend class CZelMessage;
    void _Adopt(CZelMessage& message, _ZELPOS* pos);
    // A message of this collection being destroyed by its caller.
    void _Release(CZelMessage& message);

    _ZELPOS* _pCursor;                 // the message GetNext returns next; null at the end
    int _nIndex;
    int _nCount;
    CZelList<CZelMessage*> _messages;  // in insertion order; owned
};

#endif
