#ifndef ZEL_PROPS_VARIANT_H
#define ZEL_PROPS_VARIANT_H

// One typed property value: integer, text, binary, object or pointer, fixed
// when the value is initialised. A mapped value is served by its owner's
// IntegerMapper or TextMapper at every access; an integer can be attached to
// a caller's variable of one of eight widths, a text to a caller's buffer.
// Every access of the wrong type raises -5.

#include <type_traits>

#include "frame/base.h"
#include "util/zel_string.h"
#include "zel/zel_props.h"

class CZelObject;

// What an integer value is attached to. Reads widen the variable to int as
// its signedness says; writes store the low bits of the int.
//
// Kinds 4 and 8 attach to the platform's `long` and `unsigned long`. Where
// these are 64 bits wide (64-bit builds), a read takes the low 32 bits of
// the variable (as a signed value for kind 4, as a bit pattern for kind 8)
// and a write stores the int widened: sign-extended for kind 4,
// zero-extended for kind 8. On 32-bit builds both are used as they are.
enum {
    ZEL_ATTACH_NONE = 0,  // the value lives in the integer cell
    ZEL_ATTACH_CHAR = 1,
    ZEL_ATTACH_SHORT = 2,
    ZEL_ATTACH_INT = 3,
    ZEL_ATTACH_LONG = 4,
    ZEL_ATTACH_UCHAR = 5,
    ZEL_ATTACH_USHORT = 6,
    ZEL_ATTACH_UINT = 7,
    ZEL_ATTACH_ULONG = 8
};

// Stores `value` into the caller's variable of type T.
template <class T>
inline void ZelSetInt(void* variable, T value) {
    static_assert(std::is_same<T, char>::value || std::is_same<T, short>::value || std::is_same<T, int>::value ||
                      std::is_same<T, long>::value || std::is_same<T, unsigned char>::value ||
                      std::is_same<T, unsigned short>::value || std::is_same<T, unsigned int>::value ||
                      std::is_same<T, unsigned long>::value,
                  "integer attachments exist for the eight C integer types");
    *static_cast<T*>(variable) = value;
}

class CZelVariant {
public:
    CZelVariant() : _id(0), _descriptor(0), _kind(ZEL_ATTACH_NONE), _pOwner(nullptr), _storage() {}
    // A value of the same type, id and owner. An integer is read from the
    // source and written into the copy's own storage (through the mapper when
    // mapped; the copy is never attached); text and bytes are copied as
    // stored. A source that was never initialised raises -12.
    CZelVariant(const CZelVariant& other);
    CZelVariant& operator=(const CZelVariant&) = delete;
    ~CZelVariant();

    // Fixes the owner, the type (descriptor's low 8 bits, mapped bit kept)
    // and the id, and creates the storage of the type. A second call raises
    // -20, an unknown type -12.
    void Init(CZelObject* owner, int descriptor, int id);

    int GetType() const { return _descriptor & ZEL_PROP_TYPE_MASK; }
    int IsMapped() const { return (_descriptor & ZEL_PROP_MAPPED) ? 1 : 0; }
    int GetID() const { return _id; }
    int GetDescriptor() const { return _descriptor; }
    CZelObject* GetOwner() const { return _pOwner; }

    void Set(int value);
    // A null text stores the empty text.
    void Set(const char* text);
    void Set(const CZelString<char>& text);
    void Set(const CZelArray<unsigned char>& data);
    void Set(const CZelBase* object);
    void Set(const void* pointer);

    CZelVariant& operator=(int value) { Set(value); return *this; }
    CZelVariant& operator=(const char* text) { Set(text); return *this; }
    CZelVariant& operator=(const CZelString<char>& text) { Set(text); return *this; }
    CZelVariant& operator=(const CZelArray<unsigned char>& data) { Set(data); return *this; }
    CZelVariant& operator=(const CZelBase* object) { Set(object); return *this; }
    CZelVariant& operator=(const void* pointer) { Set(pointer); return *this; }

    int GetInt() const;
    // The stored text; a mapped text is first refilled by the owner's
    // TextMapper. The reference lives as long as the variant.
    const CZelString<char>& GetText() const;
    const CZelArray<unsigned char>& GetBin() const;
    CZelBase* GetObject() const;
    const void* GetPtr() const;

    operator int() const { return GetInt(); }
    operator const CZelString<char>&() const { return GetText(); }
    operator const CZelArray<unsigned char>&() const { return GetBin(); }
    operator CZelBase*() const { return GetObject(); }
    operator const void*() const { return GetPtr(); }

    // Reads and writes of the integer go to `variable` from now on; its
    // current content becomes the value. `kind` is 1 to 8 (ZEL_ATTACH_*):
    // another kind raises -9, a null variable -8.
    void AttachExternalInteger(void* variable, int kind);
    // The text lives in the caller's buffer of `size` characters from now on
    // and can never grow past it (a longer text raises -25). The buffer's
    // text becomes the value; when it is not terminated inside the buffer it
    // is cut to size - 1 characters. A null buffer raises -8, size 0 -9.
    void AttachExternalText(char* buffer, unsigned size);

private:
    // The storage of one value. Text and binary values live on the heap;
    // integer (the value itself, or the attached variable's address), object
    // and pointer values live in the variant, so that an indexed entry costs
    // a single block.
    union Storage {
        void* heap;           // CZelString<char> (text) or CZelArray<unsigned char> (binary)
        int value;            // integer, attachment kind 0
        void* variable;       // integer, attachment kinds 1 to 8
        const void* pointer;  // object and pointer
    };

    void _Check(int type, const char* function) const;
    CZelString<char>& _Text() const { return *static_cast<CZelString<char>*>(_storage.heap); }
    CZelArray<unsigned char>& _Bin() const { return *static_cast<CZelArray<unsigned char>*>(_storage.heap); }
    CZelObject& _Mapper(const char* function) const;
    // Makes the empty storage of `type` (1 to 5): -12 for another type, -10.
    static Storage _MakeStorage(int type, const char* function);
    void _Free();

    int _id;                     // the property's number (a full int, so no id is cut short)
    unsigned short _descriptor;  // type code and mapped bit, never the indexed bit; 0 until initialised
    unsigned char _kind;         // integer attachment kind (ZEL_ATTACH_*)
    CZelObject* _pOwner;         // serves mapped values
    Storage _storage;
};

#endif
