/*
 * Keeps one typed value and routes its reads and writes to where the value really lives. Init
 * fixes the type and makes the storage, and the setters and getters check that type before they
 * touch the storage union. For integers and texts the mapped bit is tested first, so the owner's
 * mapper outranks an attached variable; binary, object and pointer values ignore that bit. An
 * attached text needs no branch of its own, because its string object works on the caller's
 * buffer.
 */
#include "props/variant.h"

#include <cstdint>
#include <memory>
#include <new>

#include "props/object.h"

namespace {

// The attached variable widened to int as the kind says (see ZEL_ATTACH_*).
int ReadAttached(int kind, const void* v) {
    switch (kind) {
    // Plain char is unsigned on some platforms; the cast makes the byte 0xFF read as -1 on all of
    // them.
    case ZEL_ATTACH_CHAR: return static_cast<signed char>(*static_cast<const char*>(v));
    case ZEL_ATTACH_SHORT: return *static_cast<const short*>(v);
    case ZEL_ATTACH_INT: return *static_cast<const int*>(v);
    case ZEL_ATTACH_LONG:
        return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(*static_cast<const long*>(v))));
    case ZEL_ATTACH_UCHAR: return *static_cast<const unsigned char*>(v);
    case ZEL_ATTACH_USHORT: return *static_cast<const unsigned short*>(v);
    case ZEL_ATTACH_UINT: return static_cast<int>(*static_cast<const unsigned*>(v));
    default: return static_cast<int>(static_cast<uint32_t>(*static_cast<const unsigned long*>(v)));
    }
}

// A value too wide for the variable does not read back as written: 300 stored as an unsigned char
// returns 44.
void WriteAttached(int kind, void* v, int value) {
    switch (kind) {
    case ZEL_ATTACH_CHAR: ZelSetInt<char>(v, static_cast<char>(value)); break;
    case ZEL_ATTACH_SHORT: ZelSetInt<short>(v, static_cast<short>(value)); break;
    case ZEL_ATTACH_INT: ZelSetInt<int>(v, value); break;
    case ZEL_ATTACH_LONG: ZelSetInt<long>(v, static_cast<long>(value)); break;
    case ZEL_ATTACH_UCHAR: ZelSetInt<unsigned char>(v, static_cast<unsigned char>(value)); break;
    case ZEL_ATTACH_USHORT: ZelSetInt<unsigned short>(v, static_cast<unsigned short>(value)); break;
    case ZEL_ATTACH_UINT: ZelSetInt<unsigned>(v, static_cast<unsigned>(value)); break;
    // Without the step through uint32_t a negative int would be sign-extended: -1 is stored as
    // 4294967295 in a 64-bit unsigned long.
    default: ZelSetInt<unsigned long>(v, static_cast<unsigned long>(static_cast<uint32_t>(value))); break;
    }
}

}  // namespace

// The descriptor is copied before the body runs, so GetType and Set already see the copy's final
// type.
CZelVariant::CZelVariant(const CZelVariant& other)
    : _id(other._id), _descriptor(other._descriptor), _kind(ZEL_ATTACH_NONE), _pOwner(other._pOwner), _storage() {
    static const char* const self = "CZelVariant::CZelVariant";
    switch (GetType()) {
    case ZEL_PROP_INTEGER:
        Set(other.GetInt());  // a mapped copy writes the value back through the mapper
        break;
    case ZEL_PROP_TEXT: {
        // If Copy throws, the destructor does not run for a half-constructed variant, so the
        // unique_ptr owns the string until the storage takes it over.
        std::unique_ptr<CZelString<char>> text(static_cast<CZelString<char>*>(_MakeStorage(GetType(), self).heap));
        Copy(*text, other._Text());
        _storage.heap = text.release();
        break;
    }
    case ZEL_PROP_BINARY: {
        std::unique_ptr<CZelArray<unsigned char>> data(
            static_cast<CZelArray<unsigned char>*>(_MakeStorage(GetType(), self).heap));
        Copy(*data, other._Bin());
        _storage.heap = data.release();
        break;
    }
    case ZEL_PROP_OBJECT:
    // Only the address is copied: both variants then refer to the same target, and neither deletes
    // it.
    case ZEL_PROP_POINTER: _storage.pointer = other._storage.pointer; break;
    default: ZelRaise(ZEL_E_INVALID_TYPE, self);  // a source that was never initialised
    }
}

CZelVariant::Storage CZelVariant::_MakeStorage(int type, const char* function) {
    Storage storage;
    switch (type) {
    // The types held in the variant return early, because the null check at the end would take
    // their empty cell for a failed allocation.
    case ZEL_PROP_INTEGER: storage.value = 0; return storage;
    case ZEL_PROP_OBJECT:
    case ZEL_PROP_POINTER: storage.pointer = nullptr; return storage;
    case ZEL_PROP_TEXT: storage.heap = new (std::nothrow) CZelString<char>(0u, 1u); break;
    case ZEL_PROP_BINARY: storage.heap = new (std::nothrow) CZelArray<unsigned char>(0u, 1u, 0); break;
    default: ZelRaise(ZEL_E_INVALID_TYPE, function);
    }
    if (!storage.heap) ZelRaise(ZEL_E_NO_MEMORY, function);
    return storage;
}

CZelVariant::~CZelVariant() { _Free(); }

// A variant that was never initialised has type 0 and takes the default branch, so nothing is
// deleted for it.
void CZelVariant::_Free() {
    switch (GetType()) {
    case ZEL_PROP_TEXT: delete &_Text(); break;
    case ZEL_PROP_BINARY: delete &_Bin(); break;
    default: break;  // held in the variant itself
    }
    _storage.heap = nullptr;
}

void CZelVariant::Init(CZelObject* owner, int descriptor, int id) {
    static const char* const self = "CZelVariant::Init";
    if (GetType()) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
    const int plain = descriptor & (ZEL_PROP_TYPE_MASK | ZEL_PROP_MAPPED);
    // The storage is made first, so that a failure leaves the variant as it was.
    _storage = _MakeStorage(plain & ZEL_PROP_TYPE_MASK, self);
    _kind = ZEL_ATTACH_NONE;
    _pOwner = owner;
    _descriptor = static_cast<unsigned short>(plain);
    _id = id;
}

void CZelVariant::_Check(int type, const char* function) const {
    if (GetType() != type) ZelRaise(ZEL_E_TYPE_MISMATCH, function);
}

CZelObject& CZelVariant::_Mapper(const char* function) const {
    if (!_pOwner) ZelRaise(ZEL_E_INVALID_PROPERTY, function);
    return *_pOwner;
}

void CZelVariant::Set(int value) {
    static const char* const self = "CZelVariant::Set";
    _Check(ZEL_PROP_INTEGER, self);
    // The second mapper argument is 1 for a write and 0 for the read in GetInt.
    if (IsMapped())
        _Mapper(self).IntegerMapper(_id, 1, value);
    else if (_kind == ZEL_ATTACH_NONE)
        _storage.value = value;
    else
        WriteAttached(_kind, _storage.variable, value);
}

void CZelVariant::Set(const char* text) {
    static const char* const self = "CZelVariant::Set";
    _Check(ZEL_PROP_TEXT, self);
    // Null is turned into an empty text before the mapper sees it; GetText passes null for its
    // read.
    if (IsMapped())
        _Mapper(self).TextMapper(_id, 1, _Text(), text ? text : "");
    else
        Copy(_Text(), text);  // a text inside the storage is copied out first
}

void CZelVariant::Set(const CZelString<char>& text) {
    static const char* const self = "CZelVariant::Set";
    _Check(ZEL_PROP_TEXT, self);
    if (IsMapped())
        _Mapper(self).TextMapper(_id, 1, _Text(), text.GetPtr());
    else
        Copy(_Text(), text);
}

void CZelVariant::Set(const CZelArray<unsigned char>& data) {
    _Check(ZEL_PROP_BINARY, "CZelVariant::Set");
    Copy(_Bin(), data);
}

void CZelVariant::Set(const CZelBase* object) {
    _Check(ZEL_PROP_OBJECT, "CZelVariant::Set");
    _storage.pointer = object;
}

void CZelVariant::Set(const void* pointer) {
    _Check(ZEL_PROP_POINTER, "CZelVariant::Set");
    _storage.pointer = pointer;
}

int CZelVariant::GetInt() const {
    static const char* const self = "CZelVariant::Get";
    _Check(ZEL_PROP_INTEGER, self);
    if (IsMapped()) return _Mapper(self).IntegerMapper(_id, 0, 0);
    if (_kind == ZEL_ATTACH_NONE) return _storage.value;
    return ReadAttached(_kind, _storage.variable);
}

const CZelString<char>& CZelVariant::GetText() const {
    static const char* const self = "CZelVariant::Get";
    _Check(ZEL_PROP_TEXT, self);
    // The mapper works on the stored string itself, so a reference from an earlier call shows the
    // refilled text too.
    if (IsMapped()) _Mapper(self).TextMapper(_id, 0, _Text(), nullptr);
    return _Text();
}

const CZelArray<unsigned char>& CZelVariant::GetBin() const {
    _Check(ZEL_PROP_BINARY, "CZelVariant::Get");
    return _Bin();
}

CZelBase* CZelVariant::GetObject() const {
    _Check(ZEL_PROP_OBJECT, "CZelVariant::Get");
    // Set stored the address of a CZelBase, so only a cast back to exactly that type is valid
    // here.
    return static_cast<CZelBase*>(const_cast<void*>(_storage.pointer));
}

const void* CZelVariant::GetPtr() const {
    _Check(ZEL_PROP_POINTER, "CZelVariant::Get");
    return _storage.pointer;
}

void CZelVariant::AttachExternalInteger(void* variable, int kind) {
    static const char* const self = "CZelVariant::AttachExternalInteger";
    _Check(ZEL_PROP_INTEGER, self);
    if (!variable) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    if (kind < ZEL_ATTACH_CHAR || kind > ZEL_ATTACH_ULONG) ZelRaise(ZEL_E_INVALID_ARGUMENT, self);
    // The address replaces the integer in the union, so the previous value is lost, and the
    // variable must outlive its use through this variant.
    _kind = static_cast<unsigned char>(kind);
    _storage.variable = variable;
}

void CZelVariant::AttachExternalText(char* buffer, unsigned size) {
    static const char* const self = "CZelVariant::AttachExternalText";
    _Check(ZEL_PROP_TEXT, self);
    if (!buffer) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    if (size == 0) ZelRaise(ZEL_E_INVALID_ARGUMENT, self);  // no room even for the terminator
    unsigned len = _zelnlen(buffer, size);
    // With size 4 and the characters abcd, len is 4; the last one is overwritten, leaving abc and
    // len 3.
    if (len == size) buffer[--len] = '\0';  // never read or write past the buffer
    CZelString<char>& text = _Text();
    text.AttachBuffer(buffer, size);
    // The size counts the terminator, so an empty buffer gives 1. It is set after AttachBuffer so
    // that it applies to the caller's buffer.
    text.SetSize(len + 1);
}
