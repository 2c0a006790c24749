#include "map/card.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "frame/exception.h"
#include "map/engine_loader.h"
#include "map/map.h"
#include "map/path.h"

const int gCardProps[ZEL_CARD_PROP_COUNT] = {
    ZEL_PROP_TEXT,                       // 200 Name
    ZEL_PROP_MAPPED | ZEL_PROP_INTEGER,  // 201 Number
    ZEL_PROP_MAPPED | ZEL_PROP_INTEGER,  // 202 Direction
    ZEL_PROP_INTEGER,                    // 203 ObjectCount
    ZEL_PROP_INTEGER,                    // 204 Backup
    ZEL_PROP_MAPPED | ZEL_PROP_INTEGER,  // 205 BackupWhen
    ZEL_PROP_INTEGER,                    // 206 BackupDirectory
    ZEL_PROP_MAPPED | ZEL_PROP_TEXT,     // 207 BackupDirectoryCustomValue
    ZEL_PROP_MAPPED | ZEL_PROP_INTEGER,  // 208 BackupFileName
    ZEL_PROP_MAPPED | ZEL_PROP_TEXT,     // 209 BackupFileNameCustomValue
    ZEL_PROP_MAPPED | ZEL_PROP_INTEGER,  // 210 BackupAction
    ZEL_PROP_TEXT,                       // 211 BackupFilepath
    ZEL_PROP_INTEGER,                    // 212 Mode
    ZEL_PROP_MAPPED | ZEL_PROP_INTEGER,  // 213 ReuseWorkArea
    ZEL_PROP_INTEGER,                    // 214 DocumentVerification
    ZEL_PROP_TEXT,                       // 215 ErrorContext
    ZEL_PROP_TEXT,                       // 216 MetadataLocation
    ZEL_PROP_TEXT,                       // 217 RootTypeName
    ZEL_PROP_TEXT,                       // 218 XmlNameSpace
    ZEL_PROP_INTEGER,                    // 219 IsXdsEnabled
};

const ZEL_PROPNAME_ENTRY gCardPropNames[ZEL_CARD_PROP_COUNT] = {
    {200, "Name"},
    {201, "Number"},
    {202, "Direction"},
    {203, "ObjectCount"},
    {204, "Backup"},
    {205, "BackupWhen"},
    {206, "BackupDirectory"},
    {207, "BackupDirectoryCustomValue"},
    {208, "BackupFileName"},
    {209, "BackupFileNameCustomValue"},
    {210, "BackupAction"},
    {211, "BackupFilepath"},
    {212, "Mode"},
    {214, "DocumentVerification"},
    {213, "ReuseWorkArea"},
    {215, "ErrorContext"},
    {216, "MetadataLocation"},
    {217, "RootTypeName"},
    {218, "XmlNameSpace"},
    {219, "IsXdsEnabled"},
};

// Reads (set 0) or writes the bits `mask` of `field`: a write stores
// (value AND mask) OR (field AND NOT mask) and returns the new field.
template <class T>
T _ZelMapIntegerBits(int set, T& field, int value, int mask) {
    if (!set) return static_cast<T>(field & mask);
    field = static_cast<T>((value & mask) | (field & ~mask));
    return field;
}

namespace {
const char kIntegerMapper[] = "CZelCard::IntegerMapper";

// A flag field of two coded values: `onValue` writes 1, `offValue` writes 0.
int FlagRule(int set, int& field, int value, int onValue, int offValue) {
    if (!set) return field ? onValue : offValue;
    if (value == onValue)
        field = 1;
    else if (value == offValue)
        field = 0;
    else
        ZelRaise(ZEL_E_INVALID_ARGUMENT, kIntegerMapper);
    return 0;
}

void AttachFields(CZelCard& card, tagCardInfo& info) {
    card.Property(ZEL_CARD_PROP_NAME).AttachExternalText(info.name, sizeof info.name);
    card.Property(ZEL_CARD_PROP_BACKUP).AttachExternalInteger(info.backup);
    card.Property(ZEL_CARD_PROP_BACKUP_DIRECTORY).AttachExternalInteger(info.backupDirectory);
    card.Property(ZEL_CARD_PROP_BACKUP_FILEPATH).AttachExternalText(info.backupPath, sizeof info.backupPath);
    card.Property(ZEL_CARD_PROP_MODE).AttachExternalInteger(info.mode);
    card.Property(ZEL_CARD_PROP_DOCUMENT_VERIFICATION).AttachExternalInteger(info.documentVerification);
    card.Property(ZEL_CARD_PROP_METADATA_LOCATION)
        .AttachExternalText(info.metadataLocation, sizeof info.metadataLocation);
    card.Property(ZEL_CARD_PROP_ROOT_TYPE_NAME).AttachExternalText(info.rootTypeName, sizeof info.rootTypeName);
    card.Property(ZEL_CARD_PROP_XML_NAMESPACE).AttachExternalText(info.xmlNameSpace, sizeof info.xmlNameSpace);
    card.Property(ZEL_CARD_PROP_IS_XDS_ENABLED).AttachExternalInteger(info.isXdsEnabled);
}
}  // namespace

CZelCard::CZelCard(int standAlone)
    : CZelObject(ZEL_TYPE_CARD), _pCardInfo(nullptr), _pAdapter(nullptr), _pPosition(nullptr), _bStandAlone(0),
      _busyAdapters(0) {
    static const char* const self = "CZelCard::CZelCard";
    if (!standAlone) return;
    auto* info = static_cast<tagCardInfo*>(calloc(1, sizeof(tagCardInfo)));
    if (!info) ZelRaise(ZEL_E_NO_MEMORY, self);
    CZelMap* map = nullptr;
    try {
        map = new CZelMap(static_cast<const char*>(nullptr));
        _Init(*map, info);
    } catch (...) {
        delete map;
        free(info);
        throw;
    }
    _bStandAlone = 1;
}

CZelCard::~CZelCard() {
    _DestroyAdapters();
    if (_bStandAlone) {
        CZelBase* map = Property(ZEL_PROP_PARENT).GetObject();
        delete static_cast<CZelMap*>(map);
        free(_pCardInfo);
        _pCardInfo = nullptr;
    }
}

void CZelCard::_DestroyAdapters() noexcept {
    if (_pAdapter && _RMDestroyAdapterObject) _RMDestroyAdapterObject(ZelToHandle(_pAdapter), 1);
    _pAdapter = nullptr;
    for (_ZELPOS* pos = _busyAdapters.HeadPos(); pos;) {
        CZelObject* busy = _busyAdapters.GetNext(pos);
        if (busy && _RMDestroyAdapterObject) _RMDestroyAdapterObject(ZelToHandle(busy), 1);
    }
    _busyAdapters.Empty();
}

void CZelCard::_Init(CZelMap& map, tagCardInfo* cardInfo) {
    static const char* const self = "CZelCard::_Init";
    if (!cardInfo) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    if (_pCardInfo) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
    NewPropertySet(ZEL_CARD_PROP_FIRST, ZEL_CARD_PROP_COUNT, gCardProps);
    NewPropertyNameLookup(gCardPropNames, ZEL_CARD_PROP_COUNT);
    _pCardInfo = cardInfo;
    AttachFields(*this, *cardInfo);
    Property(ZEL_PROP_PARENT).Set(static_cast<const CZelBase*>(&map));
}

CZelMap& CZelCard::GetMap() const {
    CZelBase* parent = Property(ZEL_PROP_PARENT).GetObject();
    if (!parent) ZelRaise(ZEL_E_NO_PARENT, "CZelCard::GetMap");
    return *static_cast<CZelMap*>(parent);
}

int CZelCard::ChangeStatus() const {
    CZelBase* parent = _pCardInfo ? Property(ZEL_PROP_PARENT).GetObject() : nullptr;
    return parent ? static_cast<const CZelMap*>(parent)->ChangeStatus() : ZEL_OK;
}

CZelObject* CZelCard::GetAdapter() {
    _EnsureAdapterLoaded();
    return _pAdapter;
}

void CZelCard::_EnsureAdapterLoaded() {
    static const char* const self = "CZelCard::_EnsureAdapterLoaded";
    if (_pAdapter) return;
    if (!_pCardInfo) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
    if (!_RMCreateAdapterObject) ZelRaise(ZEL_E_LOAD_LIBRARY, self);
    ZELOBJ* made = nullptr;
    int rc = _RMCreateAdapterObject(ZelToHandle(this), _pCardInfo->adapterType, &made);
    if (rc) ZelRaise(rc, self);
    if (!made) ZelRaise(ZEL_E_THIRD_PARTY, self);
    if (ZelCheckObjectValid(made, ZEL_TYPE_ANY_OBJECT) != ZEL_OK) ZelRaise(ZEL_E_INVALID_OBJECT, self);
    _pAdapter = static_cast<CZelObject*>(ZelObject(made));
}

void CZelCard::_UnloadAdapter() {
    if (!_pAdapter) return;
    CZelObject* adapter = _pAdapter;
    _pAdapter = nullptr;
    int rc = _RMDestroyAdapterObject ? _RMDestroyAdapterObject(ZelToHandle(adapter), 0) : ZEL_E_ILLEGAL_CALL;
    if (rc == ZEL_E_ILLEGAL_CALL) _busyAdapters.NewTail(adapter);
}

void CZelCard::_UpdateCardInfo(const tagCardInfo* cardInfo) {
    static const char* const self = "CZelCard::_UpdateCardInfo";
    if (!cardInfo) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    if (!_pCardInfo) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
    if (cardInfo != _pCardInfo) memcpy(_pCardInfo, cardInfo, sizeof(tagCardInfo));
    // The texts of the new record are measured and terminated afresh.
    AttachFields(*this, *_pCardInfo);
    _UnloadAdapter();
}

void CZelCard::OverrideAdapter(const char* adapterName, int adapterType) {
    static const char* const self = "CZelCard::OverrideAdapter";
    if (!_pCardInfo) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
    if (int status = ChangeStatus()) ZelRaise(status, self);
    unsigned short type = static_cast<unsigned short>(adapterType);
    if (adapterName) {
        if (!_GetAdptFromString) ZelRaise(ZEL_E_LOAD_LIBRARY, self);
        type = _GetAdptFromString(adapterName, 2);
        if (type == ZEL_ADAPTER_TYPE_NONE) ZelRaise(ZEL_E_INVALID_ARGUMENT, self);
    }
    if (type == _pCardInfo->adapterType) return;
    _pCardInfo->adapterType = type;
    _UnloadAdapter();
}

int CZelCard::IntegerMapper(int id, int set, int value) {
    if (id < ZEL_CARD_PROP_FIRST || id >= ZEL_CARD_PROP_FIRST + ZEL_CARD_PROP_COUNT)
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
    int directory = id == ZEL_CARD_PROP_BACKUP_DIRECTORY_CUSTOM;
    char* field = _pCardInfo->backupPath;
    if (set)
        ZelPathPartWrite(field, sizeof _pCardInfo->backupPath, directory, value, self);
    else
        ZelPathPartRead(field, sizeof _pCardInfo->backupPath, directory, text);
}
