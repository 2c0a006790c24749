#include "props/property.h"

#include <memory>
#include <new>

namespace {
template <class T, class... A>
T* Make(const char* function, A&&... args) {
    T* made = new (std::nothrow) T(std::forward<A>(args)...);
    if (!made) ZelRaise(ZEL_E_NO_MEMORY, function);
    return made;
}
}  // namespace

CZelProperty::CZelProperty(const CZelVariant& value)
    : _bIndexed(0), _pOwner(value.GetOwner()), _pValue(Make<CZelVariant>("CZelProperty::CZelProperty", value)) {}

CZelProperty::CZelProperty(const CZelProperty& other) : _bIndexed(other._bIndexed), _pOwner(other._pOwner), _pValue(nullptr) {
    static const char* const self = "CZelProperty::CZelProperty";
    if (!other._pValue) return;
    if (_bIndexed)
        _pValue = Make<CZelVariantList>(self, *static_cast<const CZelVariantList*>(other._pValue));
    else
        _pValue = Make<CZelVariant>(self, *static_cast<const CZelVariant*>(other._pValue));
}

CZelProperty::~CZelProperty() {
    if (_bIndexed)
        delete static_cast<CZelVariantList*>(_pValue);
    else
        delete static_cast<CZelVariant*>(_pValue);
}

void CZelProperty::Init(CZelObject* owner, int descriptor, int id) {
    static const char* const self = "CZelProperty::Init";
    if (_pValue) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
    if (descriptor & ZEL_PROP_INDEXED) {
        _pValue = Make<CZelVariantList>(self, id, descriptor & ~ZEL_PROP_INDEXED);
        _bIndexed = 1;
    } else {
        std::unique_ptr<CZelVariant> value(Make<CZelVariant>(self));
        value->Init(owner, descriptor, id);
        _pValue = value.release();
        _bIndexed = 0;
    }
    _pOwner = owner;
}

int CZelProperty::GetType() const {
    if (!_pValue) return 0;
    if (_bIndexed) return static_cast<const CZelVariantList*>(_pValue)->GetDescriptor() | ZEL_PROP_INDEXED;
    return static_cast<const CZelVariant*>(_pValue)->GetType();
}

unsigned CZelProperty::GetCount() const {
    if (!_bIndexed || !_pValue) return 0;
    return static_cast<const CZelVariantList*>(_pValue)->GetCount();
}

CZelVariant& CZelProperty::_Plain(const char* function) const {
    if (!_pValue) ZelRaise(ZEL_E_PROPERTY_NOT_SET, function);
    if (_bIndexed) ZelRaise(ZEL_E_TYPE_MISMATCH, function);
    return *static_cast<CZelVariant*>(_pValue);
}

CZelVariantList& CZelProperty::_List(const char* function) const {
    if (!_pValue) ZelRaise(ZEL_E_PROPERTY_NOT_SET, function);
    if (!_bIndexed) ZelRaise(ZEL_E_TYPE_MISMATCH, function);
    return *static_cast<CZelVariantList*>(_pValue);
}

CZelVariant& CZelProperty::_Entry(int index, const char* function) {
    return _List(function).Obtain(_pOwner, index);
}

const CZelVariant& CZelProperty::_Entry(int index, const char* function) const {
    CZelVariant* value = _List(function).Find(index);
    if (!value) ZelRaise(ZEL_E_INVALID_INDEX, function);
    return *value;
}
