#include "adapter/adapter.h"

#include "map/card.h"
#include "props/prop_tables.h"
#include "stream/stream_settings.h"

namespace {
constexpr CZelPropRow kAdapterRows[] = {ZEL_ADAPTER_PROP_LIST(ZEL_PROP_TABLE_ROW)};
static_assert(ZelPropRowsContiguous(kAdapterRows, ZEL_ADAPTER_FIRST_PROP),
              "adapter property ids run from 300 without a gap");
static_assert(ZelPropNamedCount(kAdapterRows) == ZEL_ADAPTER_PROP_NAME_COUNT, "21 adapter properties have a name");
}  // namespace

// OnSuccess, OnFailure and Warnings are served by the mapper from the card's
// record.
const std::array<int, ZEL_ADAPTER_PROP_COUNT> gAdapterProps =
    ZelPropDescriptors<ZEL_ADAPTER_PROP_COUNT>(kAdapterRows);
const std::array<ZEL_PROPNAME_ENTRY, ZEL_ADAPTER_PROP_NAME_COUNT> gAdaptPropNames =
    ZelPropNames<ZEL_ADAPTER_PROP_NAME_COUNT>(kAdapterRows);

// Returns limit and directory together by value, so one reading of the global settings serves both
// streams of an adapter.
CZelAdapter::StreamSettings CZelAdapter::_CurrentStreamSettings() {
    StreamSettings settings;
    ZelGetGlobalStreamSettings(settings.limit, settings.directory);
    return settings;
}

CZelAdapter::CZelAdapter(CZelCard& card) : CZelAdapter(card, _CurrentStreamSettings()) {}

CZelAdapter::CZelAdapter(CZelCard& card, const StreamSettings& settings)
    : CZelObject(ZEL_TYPE_ADAPTER),
      _input(settings.limit, settings.directory, nullptr, 0),
      _output(settings.limit, settings.directory, nullptr, 0),
      _bCanSetInput(0),
      _pInputObject(nullptr),
      _bCanGetOutput(0),
      _pOutputObject(nullptr) {
    tagCardInfo* record = card.GetCardInfo();
    if (!record) ZelRaise(ZEL_E_ILLEGAL_CALL, "CZelAdapter::CZelAdapter");
    NewPropertySet(ZEL_ADAPTER_FIRST_PROP, ZEL_ADAPTER_PROP_COUNT, gAdapterProps.data());
    NewPropertyNameLookup(gAdaptPropNames.data(), ZEL_ADAPTER_PROP_NAME_COUNT);

    tagCardInfo& info = *record;
    {
        CZelObject& object = *this;
        tagCardInfo& record = info;
        ZEL_ADAPTER_PROP_LIST(ZEL_PROP_BIND_ROW)
    }

    Property(ZEL_ADAPTER_PROP_ADAPTER_VALUE).Set(static_cast<const void*>(info.adapterValue));
    _input.SetEmbedded();
    _output.SetEmbedded();
    Property(ZEL_ADAPTER_PROP_INPUT_STREAM).Set(static_cast<const CZelBase*>(&_input));
    Property(ZEL_ADAPTER_PROP_OUTPUT_STREAM).Set(static_cast<const CZelBase*>(&_output));
    Property(ZEL_PROP_PARENT).Set(static_cast<const CZelBase*>(&card));

    int context = 16;
    if (info.flags & ZEL_CARD_FLAG_INPUT) context = info.contextFlag ? 15 : 14;
    Property(ZEL_ADAPTER_PROP_CONTEXT).Set(context);
}

CZelAdapter::~CZelAdapter() {}

CZelCard* CZelAdapter::GetCard() const {
    static const char* const self = "CZelAdapter::GetCard";
    CZelBase* card = Property(ZEL_PROP_PARENT).GetObject();
    if (!card) ZelRaise(ZEL_E_NO_PARENT, self);
    // The property can be written by anyone: only a card is taken for one.
    if (card->GetType() != ZEL_TYPE_CARD) ZelRaise(ZEL_E_INVALID_OBJECT, self);
    return static_cast<CZelCard*>(card);
}

// Looks the record up afresh on each call and keeps no pointer. A card that has lost its record
// raises the same error as a missing card.
tagCardInfo& CZelAdapter::GetCardInfo() const {
    tagCardInfo* info = GetCard()->GetCardInfo();
    if (!info) ZelRaise(ZEL_E_NO_PARENT, "CZelAdapter::GetCardInfo");
    return *info;
}

void* CZelAdapter::GetExtDataHandler() const {
    return const_cast<void*>(Property(ZEL_ADAPTER_PROP_EXT_DATA_HANDLER).GetPtr());
}

void CZelAdapter::SetExtDataHandler(void* handler) {
    Property(ZEL_ADAPTER_PROP_EXT_DATA_HANDLER).Set(static_cast<const void*>(handler));
}

void* CZelAdapter::GetExtDataHandlerInstance() const {
    return const_cast<void*>(Property(ZEL_ADAPTER_PROP_EXT_DATA_HANDLER_INSTANCE).GetPtr());
}

// Replaces the handler too, so whatever SetExtDataHandler stored earlier is lost, even when the
// new handler is null.
void CZelAdapter::SetExtDataHandlerInstance(void* instance, void* handler) {
    Property(ZEL_ADAPTER_PROP_EXT_DATA_HANDLER_INSTANCE).Set(static_cast<const void*>(instance));
    Property(ZEL_ADAPTER_PROP_EXT_DATA_HANDLER).Set(static_cast<const void*>(handler));
}

int CZelAdapter::IntegerMapper(int id, int set, int value) {
    static const char* const self = "CZelAdapter::IntegerMapper";
    switch (id) {
    case ZEL_ADAPTER_PROP_ON_SUCCESS: {
        tagCardInfo& info = GetCardInfo();
        if (!set) return info.onSuccess;
        if (value != 1 && value != 2 && value != 4 && value != 8) {
            // A record nobody set holds 0: writing back what was read (as a
            // property document of the adapter does) changes nothing.
            if (value == info.onSuccess) return ZEL_OK;
            ZelRaise(ZEL_E_INVALID_PROPERTY, self);
        }
        info.onSuccess = static_cast<unsigned short>(value);
        if (value == 8)
            info.flags = static_cast<unsigned char>(info.flags | ZEL_CARD_FLAG_ON_SUCCESS);
        else
            info.flags = static_cast<unsigned char>(info.flags & ~ZEL_CARD_FLAG_ON_SUCCESS);
        return ZEL_OK;
    }
    case ZEL_ADAPTER_PROP_ON_FAILURE: {
        tagCardInfo& info = GetCardInfo();
        if (!set) return info.onFailure ? 1 : 2;
        if (value != 1 && value != 2) ZelRaise(ZEL_E_INVALID_PROPERTY, self);
        info.onFailure = value == 1 ? 1 : 0;
        return ZEL_OK;
    }
    case ZEL_ADAPTER_PROP_WARNINGS: {
        tagCardInfo& info = GetCardInfo();
        if (!set) return info.warnings == 0 ? 32 : 0;
        if (value != 0 && value != 32) ZelRaise(ZEL_E_INVALID_PROPERTY, self);
        info.warnings = value == 0 ? 1 : 0;
        return ZEL_OK;
    }
    default:
        return CZelObject::IntegerMapper(id, set, value);
    }
}
