#include "adapter/message.h"

#include <new>
#include <utility>

namespace {

// Puts `source` in the place of `target` without allocating: the moves of
// the library's buffers hand an owned block over and cannot fail.
template <class T>
void ZelReplace(T& target, T& source) {
    target.~T();
    new (&target) T(std::move(source));
}

}  // namespace

CZelMessage::CZelMessage()
    : CZelBase(ZEL_TYPE_MESSAGE),
      _data(0u, 1u, 0),
      _type(0u, 1u),
      _pContext(nullptr),
      _pfnFree(nullptr),
      _pOwner(nullptr),
      _pPos(nullptr) {}

CZelMessage::CZelMessage(const void* data, unsigned size, const char* type, unsigned typeLength,
                         const void* context, FreeFunction freeFunction)
    : CZelBase(ZEL_TYPE_MESSAGE),
      _data(static_cast<const unsigned char*>(data), size, 1u, 0),
      _type(type, typeLength, 1u),
      _pContext(context),
      _pfnFree(freeFunction),
      _pOwner(nullptr),
      _pPos(nullptr) {}

CZelMessage::~CZelMessage() {
    if (_pOwner) _pOwner->_Release(*this);
    // Taken out first, so that the function runs once even if it reaches
    // this message again.
    FreeFunction release = _pfnFree;
    _pfnFree = nullptr;
    if (release) release(const_cast<void*>(_pContext));
}

void CZelMessage::SetData(const void* data, unsigned size, const char* type, unsigned typeLength,
                          const void* context, FreeFunction freeFunction) {
    // Both copies are made before anything changes (they may point into the
    // message's own buffers).
    CZelArray<unsigned char> newData(static_cast<const unsigned char*>(data), size, 1u, 0);
    CZelString<char> newType(type, typeLength, 1u);
    ZelReplace(_data, newData);
    ZelReplace(_type, newType);
    _pContext = context;
    _pfnFree = freeFunction;
}

void CZelMessage::GetData(const void** data, unsigned* size, const char** type, unsigned* typeLength,
                          const void** context, FreeFunction* freeFunction) const {
    if (type) *type = _type.GetPtr();
    if (typeLength) *typeLength = _type.GetLen();
    if (data) *data = _data.GetUsed() ? _data.GetPtr() : nullptr;
    if (size) *size = _data.GetUsed();
    if (context) *context = _pContext;
    if (freeFunction) *freeFunction = _pfnFree;
}

CZelMessageColl::CZelMessageColl()
    : CZelBase(ZEL_TYPE_MSGCOLL), _pCursor(nullptr), _nIndex(0), _nCount(0), _messages(0) {}

CZelMessageColl::~CZelMessageColl() { Empty(); }

void CZelMessageColl::_Adopt(CZelMessage& message, _ZELPOS* pos) {
    message._pOwner = this;
    message._pPos = pos;
    ++_nCount;
}

void CZelMessageColl::NewMsg(CZelMessage& message) {
    if (message._pOwner) ZelRaise(ZEL_E_ILLEGAL_CALL, "CZelMessageColl::NewMsg");
    _messages.NewTail(&message);
    _Adopt(message, _messages.TailPos());
}

void CZelMessageColl::NewMsg(const void* data, unsigned size, const char* type, unsigned typeLength,
                             const void* context, CZelMessage::FreeFunction freeFunction) {
    // The node first: once the message exists, nothing can fail any more, so
    // a failure never runs the caller's free function.
    CZelMessage*& slot = _messages.NewTail(nullptr);
    try {
        slot = new CZelMessage(data, size, type, typeLength, context, freeFunction);
    } catch (...) {
        _ZELPOS* tail = _messages.TailPos();
        _messages.DelNode(tail);
        throw;
    }
    _Adopt(*slot, _messages.TailPos());
}

void CZelMessageColl::Empty() {
    _pCursor = nullptr;
    _nIndex = 0;
    // One at a time from the head, so that the collection is consistent
    // whenever a free function runs.
    while (!_messages.IsEmpty()) {
        _ZELPOS* head = _messages.HeadPos();
        CZelMessage* message = _messages.GetAtPos(head);
        _messages.DelNode(head);
        --_nCount;
        message->_pOwner = nullptr;
        message->_pPos = nullptr;
        delete message;
    }
    _nCount = 0;
}

void CZelMessageColl::GotoFirst() {
    _pCursor = _messages.HeadPos();
    _nIndex = 0;
}

CZelMessage* CZelMessageColl::GetNext() {
    ++_nIndex;
    return _messages.GetNext(_pCursor);
}

CZelMessage* CZelMessageColl::GetNext(const void** data, unsigned* size, const char** type, unsigned* typeLength,
                                      const void** context, CZelMessage::FreeFunction* freeFunction) {
    CZelMessage* message = GetNext();
    message->GetData(data, size, type, typeLength, context, freeFunction);
    return message;
}

CZelMessage* CZelMessageColl::Delete(int toPrev) {
    CZelMessage* message = _messages.GetAtPos(_pCursor);  // -8 at the end
    _messages.DelNode(_pCursor, toPrev);
    if (!toPrev) ++_nIndex;
    --_nCount;
    message->_pOwner = nullptr;
    message->_pPos = nullptr;
    return message;
}

void CZelMessageColl::_Release(CZelMessage& message) {
    _ZELPOS* pos = message._pPos;
    const bool atCursor = pos == _pCursor;
    _messages.DelNode(pos);
    if (atCursor) _pCursor = pos;
    --_nCount;
    message._pOwner = nullptr;
    message._pPos = nullptr;
}
