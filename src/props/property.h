#ifndef ZEL_PROPS_PROPERTY_H
#define ZEL_PROPS_PROPERTY_H

// One numbered property: a plain property holds one CZelVariant, an indexed
// property any number of them keyed by an integer index (CZelVariantList).
// The value operations of a plain property apply to its variant; on an
// indexed property they raise -5, as does every indexed access on a plain
// property.

#include "props/variant.h"
#include "props/variant_list.h"

class CZelProperty {
public:
    CZelProperty() : _bIndexed(0), _pOwner(nullptr), _pValue(nullptr) {}
    // A plain property holding a copy of `value`, with the same owner.
    explicit CZelProperty(const CZelVariant& value);
    // A deep copy of the plain value or of every entry, with the same owner.
    CZelProperty(const CZelProperty& other);
    // A property is never replaced as a whole: assigning one property or a
    // variant to another does not compile (values are set one by one).
    CZelProperty& operator=(const CZelProperty&) = delete;
    CZelProperty& operator=(const CZelVariant&) = delete;
    ~CZelProperty();

    // Fixes owner, type and id once (a second call raises -20). With the
    // indexed bit the property starts without entries; otherwise its variant
    // is initialised with the descriptor (-12 for an unknown type).
    void Init(CZelObject* owner, int descriptor, int id);

    // Plain: the variant's type code (1 to 5). Indexed: the stored descriptor
    // (type code and mapped bit) with the indexed bit added.
    int GetType() const;
    int IsIndexed() const { return _bIndexed; }
    // Entries of an indexed property; 0 for a plain one.
    unsigned GetCount() const;

    CZelVariant& Get() { return _Plain("CZelProperty::Get"); }
    const CZelVariant& Get() const { return _Plain("CZelProperty::Get"); }

    // The entry at `index`. The writable forms create a missing entry with
    // the property's type and empty value; the const forms raise -7 for it.
    CZelVariant& operator[](int index) { return _Entry(index, "CZelProperty::operator[]"); }
    const CZelVariant& operator[](int index) const { return _Entry(index, "CZelProperty::operator[]"); }
    CZelVariant& GetIndex(int index) { return _Entry(index, "CZelProperty::GetIndex"); }
    const CZelVariant& GetIndex(int index) const { return _Entry(index, "CZelProperty::GetIndex"); }

    void Set(int value) { Get().Set(value); }
    void Set(const char* text) { Get().Set(text); }
    void Set(const CZelString<char>& text) { Get().Set(text); }
    void Set(const CZelArray<unsigned char>& data) { Get().Set(data); }
    void Set(const CZelBase* object) { Get().Set(object); }
    void Set(const void* pointer) { Get().Set(pointer); }

    CZelProperty& operator=(int value) { Set(value); return *this; }
    CZelProperty& operator=(const char* text) { Set(text); return *this; }
    CZelProperty& operator=(const CZelString<char>& text) { Set(text); return *this; }
    CZelProperty& operator=(const CZelArray<unsigned char>& data) { Set(data); return *this; }
    CZelProperty& operator=(const CZelBase* object) { Set(object); return *this; }
    CZelProperty& operator=(const void* pointer) { Set(pointer); return *this; }

    int GetInt() const { return Get().GetInt(); }
    const CZelString<char>& GetText() const { return Get().GetText(); }
    const CZelArray<unsigned char>& GetBin() const { return Get().GetBin(); }
    CZelBase* GetObject() const { return Get().GetObject(); }
    const void* GetPtr() const { return Get().GetPtr(); }

    operator int() const { return GetInt(); }
    operator const CZelString<char>&() const { return GetText(); }
    operator const CZelArray<unsigned char>&() const { return GetBin(); }
    operator CZelBase*() const { return GetObject(); }
    operator const void*() const { return GetPtr(); }

    void AttachExternalText(char* buffer, unsigned size) { Get().AttachExternalText(buffer, size); }
    void AttachExternalInteger(char& v) { Get().AttachExternalInteger(&v, ZEL_ATTACH_CHAR); }
    void AttachExternalInteger(short& v) { Get().AttachExternalInteger(&v, ZEL_ATTACH_SHORT); }
    void AttachExternalInteger(int& v) { Get().AttachExternalInteger(&v, ZEL_ATTACH_INT); }
    void AttachExternalInteger(long& v) { Get().AttachExternalInteger(&v, ZEL_ATTACH_LONG); }
    void AttachExternalInteger(unsigned char& v) { Get().AttachExternalInteger(&v, ZEL_ATTACH_UCHAR); }
    void AttachExternalInteger(unsigned short& v) { Get().AttachExternalInteger(&v, ZEL_ATTACH_USHORT); }
    void AttachExternalInteger(unsigned int& v) { Get().AttachExternalInteger(&v, ZEL_ATTACH_UINT); }
    void AttachExternalInteger(unsigned long& v) { Get().AttachExternalInteger(&v, ZEL_ATTACH_ULONG); }

private:
    CZelVariant& _Plain(const char* function) const;
    CZelVariantList& _List(const char* function) const;
    CZelVariant& _Entry(int index, const char* function);
    const CZelVariant& _Entry(int index, const char* function) const;

    int _bIndexed;         // 1 indexed, 0 plain
    CZelObject* _pOwner;   // the object whose mappers serve mapped values
    void* _pValue;         // CZelVariant (plain) or CZelVariantList (indexed); owned
};

#endif
