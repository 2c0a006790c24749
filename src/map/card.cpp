#include "map/card.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "frame/exception.h"
#include "map/engine_loader.h"
#include "map/map.h"
#include "map/path.h"
#include "props/prop_tables.h"

namespace {
constexpr CZelPropRow kCardRows[] = {ZEL_CARD_PROP_LIST(ZEL_PROP_TABLE_ROW)};
static_assert(ZelPropRowsContiguous(kCardRows, ZEL_CARD_FIRST_PROP), "card property ids run from 200 without a gap");
static_assert(ZelPropNamedCount(kCardRows) == ZEL_CARD_PROP_COUNT, "every card property has a name");
}  // namespace

const std::array<int, ZEL_CARD_PROP_COUNT> gCardProps = ZelPropDescriptors<ZEL_CARD_PROP_COUNT>(kCardRows);
const std::array<ZEL_PROPNAME_ENTRY, ZEL_CARD_PROP_COUNT> gCardPropNames =
    ZelPropNames<ZEL_CARD_PROP_COUNT>(kCardRows);

// Reads (set 0) or writes the bits `mask` of `field`: a write stores
// (value AND mask) OR (field AND NOT mask) and returns the new field.
template <class T>
T _ZelMapIntegerBits(int set, T& field, int value, int mask) {
    // The bits are returned in place, not shifted down: mask 0x04 reads as 0 or 4.
    if (!set) return static_cast<T>(field & mask);
    // With field 0x05, value 0x02 and mask 0x03 this gives 0x02 | 0x04 = 0x06; bits outside the
    // mask survive.
    field = static_cast<T>((value & mask) | (field & ~mask));
    return field;
}

namespace {
const char kIntegerMapper[] = "CZelCard::IntegerMapper";

// A flag field of two coded values: `onValue` writes 1, `offValue` writes 0.
int FlagRule(int set, int& field, int value, int onValue, int offValue) {
    // Any nonzero field reads as onValue. With the pair 10 and 11, a stored 0 reads as 11 and
    // writing 10 stores 1.
    if (!set) return field ? onValue : offValue;
    if (value == onValue)
        field = 1;
    else if (value == offValue)
        field = 0;
    else
        ZelRaise(ZEL_E_INVALID_ARGUMENT, kIntegerMapper);
    // A write reports 0, unlike _ZelMapIntegerBits, which returns the new field.
    return 0;
}

void AttachFields(CZelCard& object, tagCardInfo& record) { ZEL_CARD_PROP_LIST(ZEL_PROP_BIND_ROW) }
}  // namespace

// With standAlone 0 the card has no record yet and _Init must follow.
CZelCard::CZelCard(int standAlone)
    : CZelObject(ZEL_TYPE_CARD), _pCardInfo(nullptr), _pAdapter(nullptr), _pPosition(nullptr), _bStandAlone(0),
      _busyAdapters(0) {
    static const char* const self = "CZelCard::CZelCard";
    if (!standAlone) return;
    // Zeroed memory makes the texts start empty and the numbers start at 0.
    auto* info = static_cast<tagCardInfo*>(calloc(1, sizeof(tagCardInfo)));
    if (!info) ZelRaise(ZEL_E_NO_MEMORY, self);
    CZelMap* map = nullptr;
    try {
        map = new CZelMap(static_cast<const char*>(nullptr));
        _Init(*map, info);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so both allocations
        // are released here.
        delete map;
        free(info);
        throw;
    }
    _bStandAlone = 1;
}

CZelCard::~CZelCard() {
    // Adapters were created with this card's handle, so they go while its record and map still
    // exist.
    _DestroyAdapters();
    if (_bStandAlone) {
        // The card keeps no other pointer to its own map, so it is fetched from the parent
        // property before the base class is destroyed.
        CZelBase* map = Property(ZEL_PROP_PARENT).GetObject();
        delete static_cast<CZelMap*>(map);
        free(_pCardInfo);
        _pCardInfo = nullptr;
    }
}

void CZelCard::_DestroyAdapters() noexcept {
    if (_pAdapter && g_ZelEngine.RMDestroyAdapterObject) g_ZelEngine.RMDestroyAdapterObject(ZelToHandle(_pAdapter), 1);
    _pAdapter = nullptr;
    for (_ZELPOS* pos = _busyAdapters.HeadPos(); pos;) {
        CZelObject* busy = _busyAdapters.GetNext(pos);
        if (busy && g_ZelEngine.RMDestroyAdapterObject) g_ZelEngine.RMDestroyAdapterObject(ZelToHandle(busy), 1);
    }
    _busyAdapters.Empty();
}

void CZelCard::_Init(CZelMap& map, tagCardInfo* cardInfo) {
    static const char* const self = "CZelCard::_Init";
    if (!cardInfo) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    if (_pCardInfo) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
    NewPropertySet(ZEL_CARD_FIRST_PROP, ZEL_CARD_PROP_COUNT, gCardProps.data());
    NewPropertyNameLookup(gCardPropNames.data(), ZEL_CARD_PROP_COUNT);
    _pCardInfo = cardInfo;
    AttachFields(*this, *cardInfo);
    Property(ZEL_PROP_PARENT).Set(static_cast<const CZelBase*>(&map));
}

CZelMap& CZelCard::GetMap() const {
    CZelBase* parent = Property(ZEL_PROP_PARENT).GetObject();
    if (!parent) ZelRaise(ZEL_E_NO_PARENT, "CZelCard::GetMap");
    // The cast relies on _Init having stored a CZelMap as the parent.
    return *static_cast<CZelMap*>(parent);
}

int CZelCard::ChangeStatus() const {
    CZelBase* parent = _pCardInfo ? Property(ZEL_PROP_PARENT).GetObject() : nullptr;
    return parent ? static_cast<const CZelMap*>(parent)->ChangeStatus() : ZEL_OK;
}

// The card keeps ownership of the result, which may be gone after OverrideAdapter or
// _UpdateCardInfo.
CZelObject* CZelCard::GetAdapter() {
    _EnsureAdapterLoaded();
    return _pAdapter;
}

void CZelCard::_EnsureAdapterLoaded() {
    static const char* const self = "CZelCard::_EnsureAdapterLoaded";
    if (_pAdapter) return;
    if (!_pCardInfo) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
    if (!g_ZelEngine.RMCreateAdapterObject) ZelRaise(ZEL_E_LOAD_LIBRARY, self);
    ZELOBJ* made = nullptr;
    int rc = g_ZelEngine.RMCreateAdapterObject(ZelToHandle(this), _pCardInfo->adapterType, &made);
    if (rc) ZelRaise(rc, self);
    if (!made) ZelRaise(ZEL_E_THIRD_PARTY, self);
    if (ZelCheckObjectValid(made, ZEL_TYPE_ANY_OBJECT) != ZEL_OK) ZelRaise(ZEL_E_INVALID_OBJECT, self);
    _pAdapter = static_cast<CZelObject*>(ZelObject(made));
}

void CZelCard::_UnloadAdapter() {
    if (!_pAdapter) return;
    CZelObject* adapter = _pAdapter;
    _pAdapter = nullptr;
    int rc = g_ZelEngine.RMDestroyAdapterObject ? g_ZelEngine.RMDestroyAdapterObject(ZelToHandle(adapter), 0)
                                                : ZEL_E_ILLEGAL_CALL;
    if (rc == ZEL_E_ILLEGAL_CALL) _busyAdapters.NewTail(adapter);
}

void CZelCard::_UpdateCardInfo(const tagCardInfo* cardInfo) {
    static const char* const self = "CZelCard::_UpdateCardInfo";
    if (!cardInfo) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    if (!_pCardInfo) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
    // A caller may pass the card's own record after editing it in place; memcpy must not be given
    // overlapping memory.
    if (cardInfo != _pCardInfo) memcpy(_pCardInfo, cardInfo, sizeof(tagCardInfo));
    // The texts of the new record are measured and terminated afresh.
    AttachFields(*this, *_pCardInfo);
    // The old adapter was made from the previous contents, so it cannot be kept.
    _UnloadAdapter();
}

void CZelCard::OverrideAdapter(const char* adapterName, int adapterType) {
    static const char* const self = "CZelCard::OverrideAdapter";
    if (!_pCardInfo) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
    if (int status = ChangeStatus()) ZelRaise(status, self);
    unsigned short type = static_cast<unsigned short>(adapterType);
    if (adapterName) {
        if (!g_ZelEngine.GetAdptFromString) ZelRaise(ZEL_E_LOAD_LIBRARY, self);
        type = g_ZelEngine.GetAdptFromString(adapterName, 2);
        if (type == ZEL_ADAPTER_TYPE_NONE) ZelRaise(ZEL_E_INVALID_ARGUMENT, self);
    }
    if (type == _pCardInfo->adapterType) return;
    _pCardInfo->adapterType = type;
    _UnloadAdapter();
}

int CZelCard::IntegerMapper(int id, int set, int value) {
    if (id < ZEL_CARD_FIRST_PROP || id >= ZEL_CARD_FIRST_PROP + ZEL_CARD_PROP_COUNT)
        return CZelObject::IntegerMapper(id, set, value);
    if (!_pCardInfo) ZelRaise(ZEL_E_ILLEGAL_CALL, kIntegerMapper);
    tagCardInfo& info = *_pCardInfo;
    switch (id) {
    case ZEL_CARD_PROP_NUMBER: {
        if (set) return 0;
        int number = info.number;
        int inputs = GetMap().GetInputCardCount();
        return number > inputs ? number - inputs : number;
    }
    case ZEL_CARD_PROP_DIRECTION:
        return _ZelMapIntegerBits<unsigned char>(set, info.flags, value, ZEL_CARD_FLAG_INPUT);
    case ZEL_CARD_PROP_BACKUP_WHEN:
        return FlagRule(set, info.backupWhen, value, 10, 11);
    case ZEL_CARD_PROP_BACKUP_FILE_NAME:
        return FlagRule(set, info.backupFileName, value, 2, 0);
    case ZEL_CARD_PROP_BACKUP_ACTION:
        return FlagRule(set, info.backupAction, value, 8, 1);
    case ZEL_CARD_PROP_REUSE_WORK_AREA:
        if (!set) return (info.flags & ZEL_CARD_FLAG_REUSE_WORK) ? 2 : 0;
        if (value != 2 && value != 0) ZelRaise(ZEL_E_INVALID_ARGUMENT, kIntegerMapper);
        _ZelMapIntegerBits<unsigned char>(1, info.flags, value ? ZEL_CARD_FLAG_REUSE_WORK : 0,
                                          ZEL_CARD_FLAG_REUSE_WORK);
        return 0;
    default:
        return CZelObject::IntegerMapper(id, set, value);
    }
}

void CZelCard::TextMapper(int id, int set, CZelString<char>& text, const char* value) {
    static const char* const self = "CZelCard::TextMapper";
    if (id != ZEL_CARD_PROP_BACKUP_DIRECTORY_CUSTOM && id != ZEL_CARD_PROP_BACKUP_FILE_NAME_CUSTOM) {
        CZelObject::TextMapper(id, set, text, value);
        return;
    }
    if (!_pCardInfo) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
    // Both properties are parts of the one backupPath, which property 211 exposes whole. The
    // result is 1 for the directory part and 0 for the file name part.
    int directory = id == ZEL_CARD_PROP_BACKUP_DIRECTORY_CUSTOM;
    // This is only a pointer, so the calls below take the capacity from the array member; sizeof
    // field would give the size of a pointer.
    char* field = _pCardInfo->backupPath;
    if (set)
        ZelPathPartWrite(field, sizeof _pCardInfo->backupPath, directory, value, self);
    else
        ZelPathPartRead(field, sizeof _pCardInfo->backupPath, directory, text);
}
