#include "frame/exception.h"

namespace {

struct StatusRow {
    int code;
    const char* text;
};

// Every status of the interface with its text, from the interface's list.
#define ZEL_STATUS_TEXT_ROW(name, code, text) {name, text},
constexpr StatusRow gErrLookup[] = {ZEL_STATUS_LIST(ZEL_STATUS_TEXT_ROW)};
#undef ZEL_STATUS_TEXT_ROW
constexpr int kRows = sizeof(gErrLookup) / sizeof(gErrLookup[0]);
static_assert(kRows == 51, "status table has 51 rows");

const char* const kUnknown = "Unknown error code";  // the text of ZEL_E_UNKNOWN

// The row of each code from the lowest to the highest, -1 where there is
// none: found at once what a scan in table order finds first (every failing
// call looks its text up).
constexpr int kLowest = -209;
constexpr int kHighest = 2;
struct CRowIndex {
    signed char row[kHighest - kLowest + 1];
};
constexpr CRowIndex MakeRowIndex() {
    CRowIndex index{};
    for (signed char& r : index.row) r = -1;
    for (int k = kRows - 1; k >= 0; --k) index.row[gErrLookup[k].code - kLowest] = static_cast<signed char>(k);
    return index;
}
constexpr bool CodesWithin() {
    for (const StatusRow& row : gErrLookup)
        if (row.code < kLowest || row.code > kHighest) return false;
    return true;
}
static_assert(CodesWithin(), "every status code lies within the row index");
constexpr CRowIndex kRowIndex = MakeRowIndex();

}  // namespace

const char* ZelLookupStatusText(int status, const ZEL_ERR_MSG* table, unsigned count) {
    if (status >= kLowest && status <= kHighest) {
        int k = kRowIndex.row[status - kLowest];
        if (k >= 0) return gErrLookup[k].text;
    }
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
