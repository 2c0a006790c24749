// The map properties 100 to 170: descriptors, names, the fields of the
// options copy they are bound to, and the rules of the mapped ones.
#include "frame/exception.h"
#include "map/map.h"
#include "map/path.h"
#include "props/prop_tables.h"

namespace {
const char kIntegerMapper[] = "CZelMap::IntegerMapper";
const char kTextMapper[] = "CZelMap::TextMapper";

// Being [[noreturn]], a call ends its path: the read of the workspace location, for one, would
// otherwise run on into the code that stores.
[[noreturn]] void Invalid() { ZelRaise(ZEL_E_INVALID_ARGUMENT, kIntegerMapper); }
}  // namespace

namespace {
// The property list is expanded here into table rows and in _BindProperties into bindings, so a
// property added to the list reaches both. The two checks below stop the build when its id leaves
// a gap or the name count was not adjusted.
constexpr CZelPropRow kMapRows[] = {ZEL_MAP_PROP_LIST(ZEL_PROP_TABLE_ROW)};
static_assert(ZelPropRowsContiguous(kMapRows, ZEL_MAP_FIRST_PROP), "map property ids run from 100 without a gap");
static_assert(ZelPropNamedCount(kMapRows) == ZEL_MAP_PROP_NAME_COUNT, "every map property but two has a name");
}  // namespace

const std::array<int, ZEL_MAP_PROP_COUNT> gMapProps = ZelPropDescriptors<ZEL_MAP_PROP_COUNT>(kMapRows);
const std::array<ZEL_PROPNAME_ENTRY, ZEL_MAP_PROP_NAME_COUNT> gMapPropNames =
    ZelPropNames<ZEL_MAP_PROP_NAME_COUNT>(kMapRows);

void CZelMap::_BindProperties() {
    CZelObject& object = *this;
    // The properties are bound to fields of this record, so _pOptions must be set before the call.
    tagExecutionOptions& record = *_pOptions;
    ZEL_MAP_PROP_LIST(ZEL_PROP_BIND_ROW)
}

// Two bits of the warnings word hold one warning: the upper bit alone reads as 0, neither bit as
// 16, and the lower bit as 32 whatever the upper one holds. A write sets at most one of the pair
// and clears the other. For slot 2 the masks are 0x40000 and 0x4, so writing 0 sets 0x40000 and
// clears 0x4.
int CZelMap::WarningMapper(int set, int value, int upperBit, int lowerBit) {
    unsigned& word = _pOptions->warnings;
    unsigned upper = static_cast<unsigned>(upperBit), lower = static_cast<unsigned>(lowerBit);
    if (!set) return (word & lower) ? 32 : (word & upper) ? 0 : 16;
    switch (value) {
    case 0: word = (word | upper) & ~lower; break;
    case 16: word &= ~(upper | lower); break;
    case 32: word = (word & ~upper) | lower; break;
    default: break;  // any other value changes nothing
    }
    return 0;
}

namespace {
// The inverted validation fields: the property's 1 is the field's 0.
int InvertedRule(int set, int& field, int value) {
    // Field values other than 0 and 1 read as 2, while a write accepts just 0, 1 and 2.
    if (!set) return field == 0 ? 1 : field == 1 ? 0 : 2;
    switch (value) {
    case 1: field = 0; break;
    case 0: field = 1; break;
    case 2: field = 2; break;
    default: Invalid();
    }
    return 0;
}

// A content property: 0 clears the flag and keeps the level; 1 to `max`
// sets the flag and the level.
int ContentRule(int set, int& flag, unsigned short& level, int value, int max) {
    if (!set) {
        if (!flag) return 0;
        // A level outside the property's range is refused on reading too: with a max of 2, a set
        // flag and a level of 3 raise instead of returning 3.
        if (level < 1 || level > max) Invalid();
        return level;
    }
    if (value == 0) {
        flag = 0;
    } else if (value >= 1 && value <= max) {
        flag = 1;
        level = static_cast<unsigned short>(value);
    } else {
        Invalid();
    }
    return 0;
}
}  // namespace

int CZelMap::IntegerMapper(int id, int set, int value) {
    // Comes before the options test, so that ids outside the map's range still reach the base
    // class on a bare map.
    if (id < ZEL_MAP_FIRST_PROP || id >= ZEL_MAP_FIRST_PROP + ZEL_MAP_PROP_COUNT)
        return CZelObject::IntegerMapper(id, set, value);
    // A bare map has no options record to serve mapped values from.
    if (!_pOptions) ZelRaise(ZEL_E_ILLEGAL_CALL, kIntegerMapper);
    tagExecutionOptions& o = *_pOptions;
    switch (id) {
    case ZEL_MAP_PROP_AUDIT_BURST_DATA:  // low 16 bits of the burst word
        if (!set) {
            unsigned level = o.auditBurst & 0xFFFFu;
            if (level > 3) Invalid();
            return static_cast<int>(level);
        }
        if (value < 0 || value > 3) Invalid();
        // The upper half is kept because bit 16 belongs to the size validation property: writing 3
        // over 0x10002 gives 0x10003.
        o.auditBurst = (o.auditBurst & 0xFFFF0000u) | static_cast<unsigned>(value);
        return 0;
    case ZEL_MAP_PROP_AUDIT_BURST_DATA_SIZE_VALIDATION:  // bit 16 of the burst word
        if (!set) return (o.auditBurst & 0x10000u) ? 1 : 0;
        if (value == 0)
            o.auditBurst &= ~0x10000u;
        else if (value == 1)
            o.auditBurst |= 0x10000u;
        else
            Invalid();
        return 0;
    case ZEL_MAP_PROP_AUDIT_FILENAME:
        if (!set) return o.auditFileCustom ? 2 : o.auditFileUnique ? 1 : 0;
        if (value == 2)
            o.auditFileCustom = 1;
        else if (value == 1)
            o.auditFileUnique = 1;
        else if (value == 0)
            o.auditFileUnique = 0;
        else
            Invalid();
        return 0;
    case ZEL_MAP_PROP_AUDIT_FILENAME_ACTION:
        if (!set) return o.auditFileAction ? 2 : 0;
        if (value == 0)
            o.auditFileAction = 0;
        else if (value == 2)
            o.auditFileAction = 1;
        else
            Invalid();
        return 0;
    case ZEL_MAP_PROP_TRACE_INPUT_CONTENT:
        return ContentRule(set, o.traceInputFlag, o.traceInputLevel, value, 3);
    case ZEL_MAP_PROP_TRACE_RULES_CONTENT:
        return ContentRule(set, o.traceRulesFlag, o.traceRulesLevel, value, 2);
    case ZEL_MAP_PROP_WORKSPACE_LOCATION:
        if (!set) {
            if (o.workspaceMode == 2) return 1;
            if (o.workspaceMode == 0 || o.workspaceMode == 1) return 0;
            Invalid();
        }
        // Mode 2 does not tell the prefix, so going back to location 0 picks mode 0 or 1 from
        // workspaceFilePrefix. A prefix of 1 written in mode 2 thus turns into mode 1 here.
        if (value == 1)
            o.workspaceMode = 2;
        else if (value == 0)
            o.workspaceMode = o.workspaceFilePrefix ? 1 : 0;
        else
            Invalid();
        return 0;
    case ZEL_MAP_PROP_WORKSPACE_FILE_PREFIX:
        if (!set) {
            // In modes 0 and 1 the mode decides, and the read brings workspaceFilePrefix in line
            // with it, which a later change of location relies on.
            if (o.workspaceMode == 0) {
                o.workspaceFilePrefix = 0;
                return 0;
            }
            if (o.workspaceMode == 1) {
                o.workspaceFilePrefix = 1;
                return 1;
            }
            return o.workspaceFilePrefix ? 1 : 0;
        }
        if (value != 0 && value != 1) Invalid();
        o.workspaceFilePrefix = value;
        // In mode 2 the value is just remembered in the field, as changing the mode would also
        // change the location.
        if (o.workspaceMode == 0 || o.workspaceMode == 1) o.workspaceMode = value;
        return 0;
    case ZEL_MAP_PROP_CV_RESTRICTION_ERROR:
        return InvertedRule(set, o.cvRestrictionError, value);
    case ZEL_MAP_PROP_CV_SIZE_ERROR:
        return InvertedRule(set, o.cvSizeError, value);
    case ZEL_MAP_PROP_CV_PRESENTATION_ERROR:
        return InvertedRule(set, o.cvPresentationError, value);
    case ZEL_MAP_PROP_WARNINGS14: case ZEL_MAP_PROP_WARNINGS18: case ZEL_MAP_PROP_WARNINGS21:
    case ZEL_MAP_PROP_WARNINGS26: case ZEL_MAP_PROP_WARNINGS27: case ZEL_MAP_PROP_WARNINGS28:
    case ZEL_MAP_PROP_WARNINGS29: {  // slots 0 to 6
        // The subtraction needs the seven ids to be consecutive and in slot order.
        int slot = id - ZEL_MAP_PROP_WARNINGS14;
        return WarningMapper(set, value, 1 << (16 + slot), 1 << slot);
    }
    case ZEL_MAP_PROP_WARNINGS34:  // slot 7
        return WarningMapper(set, value, 1 << 23, 1 << 7);
    default:
        return CZelObject::IntegerMapper(id, set, value);
    }
}

void CZelMap::TextMapper(int id, int set, CZelString<char>& text, const char* value) {
    char* field;
    unsigned size;
    int directory;
    switch (id) {
    case ZEL_MAP_PROP_AUDIT_DIRECTORY_CUSTOM_VALUE: directory = 1; break;
    case ZEL_MAP_PROP_AUDIT_FILENAME_CUSTOM_VALUE: directory = 0; break;
    case ZEL_MAP_PROP_TRACE_DIRECTORY_CUSTOM_VALUE: directory = 1; break;
    case ZEL_MAP_PROP_TRACE_FILENAME_CUSTOM_VALUE: directory = 0; break;
    default: CZelObject::TextMapper(id, set, text, value); return;
    }
    if (!_pOptions) ZelRaise(ZEL_E_ILLEGAL_CALL, kTextMapper);
    // The directory and the file name are two parts of one path field, so both ids of a pair
    // choose the same field and `directory` tells which part is meant. sizeof gives the capacity
    // as long as the fields are arrays.
    if (id == ZEL_MAP_PROP_AUDIT_DIRECTORY_CUSTOM_VALUE || id == ZEL_MAP_PROP_AUDIT_FILENAME_CUSTOM_VALUE) {
        field = _pOptions->auditPath;
        size = sizeof _pOptions->auditPath;
    } else {
        field = _pOptions->tracePath;
        size = sizeof _pOptions->tracePath;
    }
    if (set)
        ZelPathPartWrite(field, size, directory, value, kTextMapper);
    else
        ZelPathPartRead(field, size, directory, text);
}
