// The map properties 100 to 169: descriptors, names, the fields of the
// options copy they are bound to, and the rules of the mapped ones.
#include "frame/exception.h"
#include "map/map.h"
#include "map/path.h"

namespace {
const int I = ZEL_PROP_INTEGER;
const int T = ZEL_PROP_TEXT;
const int P = ZEL_PROP_POINTER;
const int MI = ZEL_PROP_MAPPED | ZEL_PROP_INTEGER;
const int MT = ZEL_PROP_MAPPED | ZEL_PROP_TEXT;
const char kIntegerMapper[] = "CZelMap::IntegerMapper";
const char kTextMapper[] = "CZelMap::TextMapper";

[[noreturn]] void Invalid() { ZelRaise(ZEL_E_INVALID_ARGUMENT, kIntegerMapper); }
}  // namespace

// Indexed by id minus 100, so entry 7 is property 107. The kinds and the code below must agree:
// the MI ids are the ones with a case in IntegerMapper, the MT ids the ones with a case in
// TextMapper. Changing an entry to or from a mapped kind means changing those cases, and the
// binding in _BindProperties, with it.
const int gMapProps[ZEL_MAP_PROP_COUNT] = {
    T,  I,  I,  P,  I,  I,  I,  MI, I,  I,   // 100-109
    I,  I,  I,  I,  MT, MI, MI, MT, I,  I,   // 110-119
    I,  I,  MT, I,  MT, MI, I,  I,  I,  MI,  // 120-129
    I,  I,  MI, I,  T,  MI, I,  I,  I,  I,   // 130-139
    I,  I,  I,  MI, MI, MI, I,  I,  I,  I,   // 140-149
    I,  I,  MI, MI, MI, MI, MI, MI, MI, I,   // 150-159
    I,  I,  MI, MI, I,  I,  I,  T,  T,  I,   // 160-169
};

// 160 and 161 have a kind in the table above but no name here, so position in this table does not
// give the id; each entry carries its own.
const ZEL_PROPNAME_ENTRY gMapPropNames[ZEL_MAP_PROP_NAME_COUNT] = {
    {100, "MapName"},
    {101, "Instance"},
    {102, "WatchNumber"},
    {103, "GtxContext"},
    {104, "GtxManager"},
    {105, "TransactionCount"},
    {106, "AuditSwitch"},
    {107, "AuditBurstData"},
    {108, "AuditBurstExecution"},
    {109, "AuditSummaryExecution"},
    {110, "AuditSettingsMap"},
    {111, "AuditSettingsData"},
    {112, "AuditLocation"},
    {113, "AuditDirectory"},
    {114, "AuditDirectoryCustomValue"},
    {115, "AuditFilename"},
    {116, "AuditFilenameAction"},
    {117, "AuditFilenameCustomValue"},
    {118, "AuditMemorySized"},
    {119, "TraceSwitch"},
    {120, "TraceLocation"},
    {121, "TraceDirectory"},
    {122, "TraceDirectoryCustomValue"},
    {123, "TraceFilename"},
    {124, "TraceFilenameCustomValue"},
    {125, "TraceInputContent"},
    {126, "TraceInputCardNumber"},
    {127, "TraceInputCardStart"},
    {128, "TraceInputCardEnd"},
    {129, "TraceRulesContent"},
    {130, "TraceRulesCardNumber"},
    {131, "TraceSummaryContent"},
    {132, "WorkspaceLocation"},
    {133, "WorkspaceDirectory"},
    {134, "WorkspaceDirectoryCustom"},
    {135, "WorkspaceFilePrefix"},
    {136, "WorkspaceFileAction"},
    {137, "WorkspacePagingSize"},
    {138, "WorkspacePagingCount"},
    {139, "SlidingCentury"},
    {140, "SlidingCenturyCCLookup"},
    {141, "CustomValidation"},
    {142, "CVValidationError"},
    {143, "CVRestrictionError"},
    {144, "CVSizeError"},
    {145, "CVPresentationError"},
    {146, "MapRetry"},
    {147, "MapRetryAttempts"},
    {148, "MapRetryInterval"},
    {149, "BurstRestart"},
    {150, "BurstRestartErrorLimit"},
    {151, "WarningsEvery"},
    {152, "Warnings14"},
    {153, "Warnings18"},
    {154, "Warnings21"},
    {155, "Warnings26"},
    {156, "Warnings27"},
    {157, "Warnings28"},
    {158, "Warnings29"},
    {159, "BurstNumber"},
    {162, "Warnings34"},
    {163, "AuditBurstDataSizeValidation"},
    {164, "DestroyObjectPool"},
    {165, "CommonTrace"},
    {166, "CommonTraceAction"},
    {167, "CommonTraceFile"},
    {168, "RunTimeApplication"},
    {169, "EnableTransactions"},
};

// Ties unmapped properties to fields of the options record. Mapped ids are left out because their
// value is not the plain content of one field and has to go through the mappers. Also unbound are
// 100 to 105, 159 to 161, 164, 168 and 169. _pOptions is dereferenced without a check, so the
// record must exist before this is called.
void CZelMap::_BindProperties() {
    tagExecutionOptions& o = *_pOptions;
    Property(106).AttachExternalInteger(o.auditSwitch);
    Property(108).AttachExternalInteger(o.auditBurstExecution);
    Property(109).AttachExternalInteger(o.auditSummaryExecution);
    Property(110).AttachExternalInteger(o.auditSettingsMap);
    Property(111).AttachExternalInteger(o.auditSettingsData);
    Property(112).AttachExternalInteger(o.auditLocation);
    Property(113).AttachExternalInteger(o.auditDirectory);
    Property(118).AttachExternalInteger(o.auditMemorySized);
    Property(119).AttachExternalInteger(o.traceSwitch);
    Property(120).AttachExternalInteger(o.traceLocation);
    Property(121).AttachExternalInteger(o.traceDirectory);
    Property(123).AttachExternalInteger(o.traceFilename);
    Property(126).AttachExternalInteger(o.traceInputCardNumber);
    Property(127).AttachExternalInteger(o.traceInputCardStart);
    Property(128).AttachExternalInteger(o.traceInputCardEnd);
    Property(130).AttachExternalInteger(o.traceRulesCardNumber);
    Property(131).AttachExternalInteger(o.traceSummaryContent);
    Property(133).AttachExternalInteger(o.workspaceDirectory);
    // sizeof gives the room for the text only as long as the field is an array in the record.
    Property(134).AttachExternalText(o.workspaceDirectoryCustom, sizeof o.workspaceDirectoryCustom);
    Property(136).AttachExternalInteger(o.workspaceFileAction);
    Property(137).AttachExternalInteger(o.workspacePagingSize);
    Property(138).AttachExternalInteger(o.workspacePagingCount);
    Property(139).AttachExternalInteger(o.slidingCentury);
    Property(140).AttachExternalInteger(o.slidingCenturyCCLookup);
    Property(141).AttachExternalInteger(o.customValidation);
    Property(142).AttachExternalInteger(o.cvValidationError);
    Property(146).AttachExternalInteger(o.mapRetry);
    Property(147).AttachExternalInteger(o.mapRetryAttempts);
    Property(148).AttachExternalInteger(o.mapRetryInterval);
    Property(149).AttachExternalInteger(o.burstRestart);
    Property(150).AttachExternalInteger(o.burstRestartErrorLimit);
    Property(151).AttachExternalInteger(o.warningsEvery);
    Property(165).AttachExternalInteger(o.commonTrace);
    Property(166).AttachExternalInteger(o.commonTraceAction);
    Property(167).AttachExternalText(o.commonTraceFile, sizeof o.commonTraceFile);
}

// Each warning owns two bits of one shared word, and the property value is a reading of the pair:
// upper bit alone is 0, neither bit is 16, lower bit alone is 32. Writes touch only the pair
// passed in, so the other warnings keep their setting.
int CZelMap::WarningMapper(int set, int value, int upperBit, int lowerBit) {
    unsigned& word = _pOptions->warnings;
    unsigned upper = static_cast<unsigned>(upperBit), lower = static_cast<unsigned>(lowerBit);
    // The lower bit is tested first, so a word that arrives with both bits set reads as 32.
    if (!set) return (word & lower) ? 32 : (word & upper) ? 0 : 16;
    switch (value) {
    // Each accepted value sets at most one bit of the pair and clears the rest. For slot 2 the
    // masks are 0x40000 and 0x4: writing 32 clears the first and sets the second, and a read then
    // gives 32 again.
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
    // A field holding anything but 0 or 1 reads as 2.
    if (!set) return field == 0 ? 1 : field == 1 ? 0 : 2;
    switch (value) {
    case 1: field = 0; break;
    case 0: field = 1; break;
    case 2: field = 2; break;
    // Unlike WarningMapper, an unknown value raises here, and the field keeps what it had.
    default: Invalid();
    }
    return 0;
}

// A content property: 0 clears the flag and keeps the level; 1 to `max`
// sets the flag and the level.
int ContentRule(int set, int& flag, unsigned short& level, int value, int max) {
    // The level counts only while the flag is set: with the flag clear the answer is 0 whatever
    // the level holds. With `max` 3, writing 2 stores flag 1 and level 2; writing 0 afterwards
    // makes the property read 0 while the level remains 2.
    if (!set) {
        if (!flag) return 0;
        // The record can hold a level that was not written through this rule, so the range is
        // checked on reading too.
        if (level < 1 || level > max) Invalid();
        return level;
    }
    if (value == 0) {
        flag = 0;
    } else if (value >= 1 && value <= max) {
        flag = 1;
        // The range test above bounds the value by `max`, 2 or 3 in the calls below, so the
        // narrowing loses nothing.
        level = static_cast<unsigned short>(value);
    } else {
        Invalid();
    }
    return 0;
}
}  // namespace

// Serves both directions: with `set` zero it returns the property's value worked out from the
// options record, otherwise it stores `value` in the record and returns 0. Ids outside the map's
// range go to the base class before the options are needed; within the range a missing record
// raises, even for an id without a case.
int CZelMap::IntegerMapper(int id, int set, int value) {
    if (id < ZEL_MAP_PROP_FIRST || id >= ZEL_MAP_PROP_FIRST + ZEL_MAP_PROP_COUNT)
        return CZelObject::IntegerMapper(id, set, value);
    // A bare map has no options record to serve mapped values from.
    if (!_pOptions) ZelRaise(ZEL_E_ILLEGAL_CALL, kIntegerMapper);
    tagExecutionOptions& o = *_pOptions;
    switch (id) {
    case 107:  // AuditBurstData: low 16 bits of the burst word
        if (!set) {
            // Bit 16 belongs to property 163 and must be masked off. A word of 0x10002 reads as 2
            // here.
            unsigned level = o.auditBurst & 0xFFFFu;
            if (level > 3) Invalid();
            return static_cast<int>(level);
        }
        if (value < 0 || value > 3) Invalid();
        // Keeps the upper half, so writing 3 over 0x10002 gives 0x10003 and property 163 still
        // reads 1.
        o.auditBurst = (o.auditBurst & 0xFFFF0000u) | static_cast<unsigned>(value);
        return 0;
    case 163:  // AuditBurstDataSizeValidation: bit 16 of the burst word
        if (!set) return (o.auditBurst & 0x10000u) ? 1 : 0;
        if (value == 0)
            o.auditBurst &= ~0x10000u;
        else if (value == 1)
            o.auditBurst |= 0x10000u;
        else
            Invalid();
        return 0;
    case 115:  // AuditFilename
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
    case 116:  // AuditFilenameAction
        // The field is a 0 or 1 flag, but the property speaks 0 and 2; writing 1 raises.
        if (!set) return o.auditFileAction ? 2 : 0;
        if (value == 0)
            o.auditFileAction = 0;
        else if (value == 2)
            o.auditFileAction = 1;
        else
            Invalid();
        return 0;
    case 125:  // TraceInputContent
        return ContentRule(set, o.traceInputFlag, o.traceInputLevel, value, 3);
    case 129:  // TraceRulesContent
        // The rules level stops at 2, so 3, which property 125 accepts, raises here.
        return ContentRule(set, o.traceRulesFlag, o.traceRulesLevel, value, 2);
    case 132:  // WorkspaceLocation
        if (!set) {
            // workspaceMode carries two properties at once: 2 is location 1, while 0 and 1 are
            // both location 0 and differ only in the file prefix. Another mode raises.
            if (o.workspaceMode == 2) return 1;
            if (o.workspaceMode == 0 || o.workspaceMode == 1) return 0;
            Invalid();
        }
        // Moving to location 1 overwrites the mode but not workspaceFilePrefix, and moving back
        // rebuilds the mode from that field. With mode 1 and prefix 1, writing 1 gives mode 2, and
        // writing 0 then gives mode 1 again.
        if (value == 1)
            o.workspaceMode = 2;
        else if (value == 0)
            o.workspaceMode = o.workspaceFilePrefix ? 1 : 0;
        else
            Invalid();
        return 0;
    case 135:  // WorkspaceFilePrefix
        if (!set) {
            // Reading also writes: in modes 0 and 1 the mode decides, and the prefix field is
            // brought into line with it, so that the field is right if the location later leaves
            // and returns. In mode 2 the field itself is the answer.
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
        // In mode 2 the mode must stay, or setting the prefix would change the location; the
        // stored value then takes effect when the location goes back to 0.
        if (o.workspaceMode == 0 || o.workspaceMode == 1) o.workspaceMode = value;
        return 0;
    case 143:  // CVRestrictionError
        return InvertedRule(set, o.cvRestrictionError, value);
    case 144:  // CVSizeError
        return InvertedRule(set, o.cvSizeError, value);
    case 145:  // CVPresentationError
        return InvertedRule(set, o.cvPresentationError, value);
    case 152: case 153: case 154: case 155: case 156: case 157: case 158:  // Warnings14 to Warnings29: slots 0 to 6
        // The slot is id minus 152, with its lower bit at that position and its upper bit 16
        // higher. Id 155 is slot 3 and gets 1 << 19 and 1 << 3.
        return WarningMapper(set, value, 1 << (16 + id - 152), 1 << (id - 152));
    case 162:  // Warnings34: slot 7
        // 162 does not follow on from 158, and the formula above would give slot 10, so its bits
        // are written out.
        return WarningMapper(set, value, 1 << 23, 1 << 7);
    default:
        return CZelObject::IntegerMapper(id, set, value);
    }
}

// Four properties share two path buffers: 114 and 117 are the directory and file name parts of
// auditPath, 122 and 124 those of tracePath. Writing one property of a pair therefore works on the
// buffer that the other is read from.
void CZelMap::TextMapper(int id, int set, CZelString<char>& text, const char* value) {
    char* field;
    unsigned size;
    int directory;
    switch (id) {
    case 114: directory = 1; break;  // AuditDirectoryCustomValue
    case 117: directory = 0; break;  // AuditFilenameCustomValue
    case 122: directory = 1; break;  // TraceDirectoryCustomValue
    case 124: directory = 0; break;  // TraceFilenameCustomValue
    // Returns before `field`, `size` and `directory` are used, so they are assigned on each path
    // that goes on. It also comes before the options check, so ids without a case reach the base
    // class on a bare map.
    default: CZelObject::TextMapper(id, set, text, value); return;
    }
    if (!_pOptions) ZelRaise(ZEL_E_ILLEGAL_CALL, kTextMapper);
    if (id == 114 || id == 117) {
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
