#include "frame/exception.h"

namespace {

struct StatusRow {
    int code;
    const char* text;
};

// Every status of the interface with its text, from the interface's list.
#define ZEL_STATUS_TEXT_ROW(name, code, text) {name, text},
const StatusRow gErrLookup[] = {ZEL_STATUS_LIST(ZEL_STATUS_TEXT_ROW)};
#undef ZEL_STATUS_TEXT_ROW
static_assert(sizeof(gErrLookup) / sizeof(gErrLookup[0]) == 51, "status table has 51 rows");

const char* const kUnknown = "Unknown error code";  // the text of ZEL_E_UNKNOWN

}  // namespace

const char* ZelLookupStatusText(int status, const ZEL_ERR_MSG* table, unsigned count) {
    for (const StatusRow& row : gErrLookup)
        if (row.code == status) return row.text;
    if (table)
        for (unsigned i = 0; i < count; ++i)
            if (table[i].code == status) return table[i].text;
    return kUnknown;
}

CZelException::CZelException(int status, const char* function)
    : _status(status), _text(ZelLookupStatusText(status, nullptr, 0)), _function(function) {}

CZelException::CZelException(int status, const char* function, const ZEL_ERR_MSG* table, unsigned count)
    : _status(status), _text(ZelLookupStatusText(status, table, count)), _function(function) {}

void ZelRaise(int status, const char* function) { throw CZelException(status, function); }
