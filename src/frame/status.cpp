#include "frame/exception.h"

namespace {

struct StatusRow {
    int code;
    const char* text;
};

// Searched in this order; row 0 is also the text of every unknown code.
const StatusRow gErrLookup[] = {
    {-1, "Unknown error code"},
    {0, "Success"},
    {1, "No data was found"},
    {2, "All data was retrieved"},
    {-2, "Exception occurred"},
    {-3, "Function failed"},
    {-4, "Invalid property specified"},
    {-5, "Property type mismatch"},
    {-6, "Property not set"},
    {-7, "Invalid index"},
    {-8, "Null argument"},
    {-9, "Invalid argument"},
    {-10, "Failed to allocate memory"},
    {-11, "No properties defined for the object"},
    {-12, "Invalid type specified"},
    {-13, "Connection failed"},
    {-14, "File open failed"},
    {-15, "File write failed"},
    {-16, "File read failed"},
    {-17, "File position function failed"},
    {-18, "Invalid object specified"},
    {-19, "Null object specified"},
    {-20, "Illegal function call"},
    {-21, "Unexpected end-of-file"},
    {-22, "Only one top level element allowed"},
    {-23, "Not a top level element"},
    {-24, "3rd party function failed"},
    {-25, "Attempt was made to resize non-resizable memory"},
    {-26, "Running map failed"},
    {-27, "Loading map failed"},
    {-28, "Item requested does not exist"},
    {-29, "Failed to load library"},
    {-30, "Invalid seek performed"},
    {-31, "Buffer too small - data trucated"},
    {-32, "Object has no parent"},
    {-201, "XML: Syntax error"},
    {-202, "XML: Tags mismatch"},
    {-203, "XML: Internal error"},
    {-204, "XML: Illegal end of buffer"},
    {-205, "XML: Missing top level element"},
    {-206, "XML: Invalid top level element"},
    {-207, "XML: Multiple top level elements not allowed"},
    {-208, "XML: Invalid element"},
    {-209, "XML: Invalid end tag"},
    {-33, "Action not supported"},
    {-34, "Xerces function failed"},
    {-35, "Invalid card number specified"},
    {-36, "Invalid card direction specified"},
    {-37, "Provided XML does not match object"},
    {-38, "Invalid property ID specified"},
    {-39, "Invalid property type specified"},
};
static_assert(sizeof(gErrLookup) / sizeof(gErrLookup[0]) == 51, "status table has 51 rows");

}  // namespace

const char* ZelLookupStatusText(int status, const ZEL_ERR_MSG* table, unsigned count) {
    for (const StatusRow& row : gErrLookup)
        if (row.code == status) return row.text;
    if (table)
        for (unsigned i = 0; i < count; ++i)
            if (table[i].code == status) return table[i].text;
    return gErrLookup[0].text;
}

CZelException::CZelException(int status, const char* function)
    : _status(status), _text(ZelLookupStatusText(status, nullptr, 0)), _function(function) {}

CZelException::CZelException(int status, const char* function, const ZEL_ERR_MSG* table, unsigned count)
    : _status(status), _text(ZelLookupStatusText(status, table, count)), _function(function) {}

void ZelRaise(int status, const char* function) { throw CZelException(status, function); }
