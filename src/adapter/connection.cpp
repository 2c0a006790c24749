#include "adapter/connection.h"

#include "props/prop_tables.h"

namespace {
constexpr CZelPropRow kConnectionRows[] = {ZEL_CONNECTION_PROP_LIST(ZEL_PROP_TABLE_ROW)};
static_assert(ZelPropRowsContiguous(kConnectionRows, ZEL_CONNECTION_FIRST_PROP),
              "connection property ids run from 400 without a gap");
}  // namespace

const std::array<int, ZEL_CONNECTION_PROP_COUNT> gConnectionProps =
    ZelPropDescriptors<ZEL_CONNECTION_PROP_COUNT>(kConnectionRows);

CZelConnection::CZelConnection() : CZelObject(ZEL_TYPE_CONNECTION) {
    NewPropertySet(ZEL_CONNECTION_FIRST_PROP, ZEL_CONNECTION_PROP_COUNT, gConnectionProps.data());
}

CZelConnection::~CZelConnection() {}
