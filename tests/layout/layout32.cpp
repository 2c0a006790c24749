// Offsets and sizes of the records that cross the boundary, on 32-bit x86.
#include "zel.h"
#include "zel/zel_plugin.h"
#include <cstddef>

#if !defined(__i386__)
#error "this unit checks the 32-bit layout: compile it with -m32"
#endif

// Checked while compiling, so a moved field stops the build with a message that names it, such as
// ZEL_ERR_MSG.code. Nothing here runs.
#define ZEL_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)
// Closes a record: it catches growth or padding behind the last checked field, which the offsets
// before it cannot show.
#define ZEL_SIZE(type, size) static_assert(sizeof(type) == (size), "sizeof " #type)

// Integers and pointers both take four bytes on this target, so text follows code at 4. With
// eight-byte pointers it would move to 8, which is why the unit refuses any other target.
ZEL_AT(ZEL_ERR_MSG, code, 0);
ZEL_AT(ZEL_ERR_MSG, text, 4);
ZEL_SIZE(ZEL_ERR_MSG, 8);

ZEL_AT(ZEL_THREAD_ATTRIBUTES, reserved, 0);
ZEL_AT(ZEL_THREAD_ATTRIBUTES, attributes, 4);
ZEL_AT(ZEL_THREAD_ATTRIBUTES, stackSize, 8);
ZEL_SIZE(ZEL_THREAD_ATTRIBUTES, 12);

// The caller's part of a try context is 160 bytes; the link follows it.
ZEL_AT(ZEL_TRY_CONTEXT, link, 160);
// The link is one four-byte pointer: 160 + 4 = 164.
ZEL_SIZE(ZEL_TRY_CONTEXT, 164);

// Property-name tables and the connection function table.
ZEL_AT(ZEL_PROPNAME_ENTRY, id, 0);
ZEL_AT(ZEL_PROPNAME_ENTRY, name, 4);
ZEL_SIZE(ZEL_PROPNAME_ENTRY, 8);

// The reserved word keeps slot 0, so the functions start at 4.
ZEL_AT(ZEL_CONNECTION_VTABLE, reserved, 0);
ZEL_AT(ZEL_CONNECTION_VTABLE, Connect, 4);
ZEL_AT(ZEL_CONNECTION_VTABLE, Disconnect, 8);
ZEL_SIZE(ZEL_CONNECTION_VTABLE, 12);

// The adapter function table: twelve pointers in the writer's order.
ZEL_AT(ZEL_ADAPTER_VTABLE, reserved, 0);
// All slots have the same width, so swapping two functions would leave the size at 48. Only these
// offsets would show it, while a caller using the old order would reach the wrong function.
ZEL_AT(ZEL_ADAPTER_VTABLE, CompareWatches, 4);
ZEL_AT(ZEL_ADAPTER_VTABLE, CompareResources, 8);
ZEL_AT(ZEL_ADAPTER_VTABLE, Get, 12);
ZEL_AT(ZEL_ADAPTER_VTABLE, Put, 16);
ZEL_AT(ZEL_ADAPTER_VTABLE, BeginTransaction, 20);
ZEL_AT(ZEL_ADAPTER_VTABLE, EndTransaction, 24);
ZEL_AT(ZEL_ADAPTER_VTABLE, Listen, 28);
ZEL_AT(ZEL_ADAPTER_VTABLE, ValidateProperties, 32);
ZEL_AT(ZEL_ADAPTER_VTABLE, ValidateConnection, 36);
ZEL_AT(ZEL_ADAPTER_VTABLE, CompareConnection, 40);
ZEL_AT(ZEL_ADAPTER_VTABLE, OnNotify, 44);
ZEL_SIZE(ZEL_ADAPTER_VTABLE, 48);

// Engine records: execution options, card descriptions, the audit records.
ZEL_AT(tagExecutionOptions, traceInputLevel, 0);
// The step from 0 to 2 shows a two-byte level. Larger jumps further down, such as 28 to 52, cover
// bytes that are not checked by name, so a change inside them shows only in the offsets that
// follow.
ZEL_AT(tagExecutionOptions, traceRulesLevel, 2);
ZEL_AT(tagExecutionOptions, traceInputCardStart, 4);
ZEL_AT(tagExecutionOptions, warnings, 12);
ZEL_AT(tagExecutionOptions, workspaceMode, 16);
ZEL_AT(tagExecutionOptions, auditSwitch, 20);
ZEL_AT(tagExecutionOptions, auditBurst, 28);
ZEL_AT(tagExecutionOptions, auditDirectory, 52);
ZEL_AT(tagExecutionOptions, traceSwitch, 56);
ZEL_AT(tagExecutionOptions, auditFileUnique, 64);
ZEL_AT(tagExecutionOptions, cvValidationError, 84);
ZEL_AT(tagExecutionOptions, cvRestrictionError, 88);
ZEL_AT(tagExecutionOptions, cvPresentationError, 92);
ZEL_AT(tagExecutionOptions, cvSizeError, 96);
ZEL_AT(tagExecutionOptions, auditLocation, 112);
ZEL_AT(tagExecutionOptions, traceFilename, 140);
ZEL_AT(tagExecutionOptions, slidingCenturyCCLookup, 144);
ZEL_AT(tagExecutionOptions, burstRestartErrorLimit, 158);
// From here four areas of 264 bytes follow each other: 160, 424, 688 and 952, ending at 1216.
// Changing the length of one shifts all that comes after it.
ZEL_AT(tagExecutionOptions, auditPath, 160);
ZEL_AT(tagExecutionOptions, tracePath, 424);
ZEL_AT(tagExecutionOptions, workspaceDirectoryCustom, 688);
ZEL_AT(tagExecutionOptions, commonTraceFile, 952);
ZEL_AT(tagExecutionOptions, commonTrace, 1216);
ZEL_AT(tagExecutionOptions, commonTraceAction, 1218);
// The number in a reserved field's name is its offset, here and in the debug records, so a field
// that moves needs a new name as well.
ZEL_AT(tagExecutionOptions, reserved1220, 1220);
ZEL_SIZE(tagExecutionOptions, 1224);

ZEL_AT(tagCardInfo, number, 0);
ZEL_AT(tagCardInfo, adapterType, 2);
ZEL_AT(tagCardInfo, flags, 4);
// The name starts at the odd offset 5, directly behind the one-byte flags, and has 33 bytes before
// commandLine at 38. Byte arrays need no alignment, so no padding comes between them.
ZEL_AT(tagCardInfo, name, 5);
ZEL_AT(tagCardInfo, commandLine, 38);
ZEL_AT(tagCardInfo, mode, 2112);
ZEL_AT(tagCardInfo, contextFlag, 2116);
ZEL_AT(tagCardInfo, backup, 2120);
ZEL_AT(tagCardInfo, backupWhen, 2124);
ZEL_AT(tagCardInfo, backupDirectory, 2128);
ZEL_AT(tagCardInfo, backupAction, 2132);
ZEL_AT(tagCardInfo, onFailure, 2136);
ZEL_AT(tagCardInfo, retry, 2140);
ZEL_AT(tagCardInfo, warnings, 2144);
ZEL_AT(tagCardInfo, onSuccess, 2148);
ZEL_AT(tagCardInfo, scope, 2150);
ZEL_AT(tagCardInfo, retryAttempts, 2152);
ZEL_AT(tagCardInfo, retryInterval, 2154);
ZEL_AT(tagCardInfo, fetchUnit, 2156);
ZEL_AT(tagCardInfo, backupFileName, 2160);
ZEL_AT(tagCardInfo, documentVerification, 2168);
// Three areas of 256 bytes start here, at 2176, 2432 and 2688. The name space then runs from 2944
// to 8064, which is 5120 bytes.
ZEL_AT(tagCardInfo, backupPath, 2176);
ZEL_AT(tagCardInfo, metadataLocation, 2432);
ZEL_AT(tagCardInfo, rootTypeName, 2688);
ZEL_AT(tagCardInfo, xmlNameSpace, 2944);
ZEL_AT(tagCardInfo, isXdsEnabled, 8064);
ZEL_AT(tagCardInfo, adapterValue, 8068);
ZEL_SIZE(tagCardInfo, 8072);

ZEL_AT(tagAuditData, data, 0);
ZEL_AT(tagAuditData, length, 4);
ZEL_AT(tagAuditData, reserved, 8);
ZEL_SIZE(tagAuditData, 12);

ZEL_AT(tagEmdRecord, echoData, 0);
ZEL_AT(tagEmdRecord, auditData, 4);
ZEL_AT(tagEmdRecord, auditLocation, 8);
ZEL_SIZE(tagEmdRecord, 12);

// Encoder tables: the first word is the table's size.
ZEL_AT(ZEL_ENCODER_TABLE_S, size, 0);
ZEL_AT(ZEL_ENCODER_TABLE_S, Execute, 4);
ZEL_AT(ZEL_ENCODER_TABLE_S, Free, 8);
ZEL_AT(ZEL_ENCODER_TABLE_S, unused, 12);
ZEL_AT(ZEL_ENCODER_TABLE_S, ErrorText, 16);
// Compared with the header's constant instead of a literal, so the constant and the structure
// cannot drift apart.
ZEL_SIZE(ZEL_ENCODER_TABLE_S, ZEL_ENCODER_TABLE_SHORT);
ZEL_AT(ZEL_ENCODER_TABLE_L, size, 0);
// The unused words fill 16 bytes here, which puts Execute at 20 and not at 4 as in the short
// table. Code that is handed either form has to know which one it is before it calls through it.
ZEL_AT(ZEL_ENCODER_TABLE_L, unused, 4);
ZEL_AT(ZEL_ENCODER_TABLE_L, Execute, 20);
ZEL_AT(ZEL_ENCODER_TABLE_L, Free, 24);
ZEL_AT(ZEL_ENCODER_TABLE_L, ErrorLookup, 28);
ZEL_SIZE(ZEL_ENCODER_TABLE_L, ZEL_ENCODER_TABLE_LONG);

// A plug-in's table (zel_plugin.h).
ZEL_AT(ZEL_PLUGIN_TABLE, size, 0);
ZEL_AT(ZEL_PLUGIN_TABLE, interfaceVersion, 4);
ZEL_AT(ZEL_PLUGIN_TABLE, name, 8);
ZEL_AT(ZEL_PLUGIN_TABLE, adapter, 12);
ZEL_AT(ZEL_PLUGIN_TABLE, connection, 16);
ZEL_AT(ZEL_PLUGIN_TABLE, AdapterCreated, 20);
ZEL_AT(ZEL_PLUGIN_TABLE, AdapterDestroying, 24);
// Seven four-byte slots. A field added even at the end changes this size and with it what a
// plug-in's first word has to say.
ZEL_SIZE(ZEL_PLUGIN_TABLE, 28);

// Debug records: the block handed to the engine with its breakpoints, the
// display items, the date record, the engine's context and what it points at,
// and the value record of the formatting members.
#include "zel/zel_debug.h"

ZEL_AT(tagBreakPoint, name, 0);
ZEL_AT(tagBreakPoint, arg3, 264);
ZEL_AT(tagBreakPoint, arg4, 268);
ZEL_AT(tagBreakPoint, arg5, 272);
// arg5 is a single byte at 272; three reserved bytes bring arg6 to the four-byte boundary at 276.
ZEL_AT(tagBreakPoint, reserved273, 273);
ZEL_AT(tagBreakPoint, arg6, 276);
ZEL_AT(tagBreakPoint, arg7, 280);
ZEL_AT(tagBreakPoint, arg8, 282);
ZEL_AT(tagBreakPoint, arg9, 284);
ZEL_AT(tagBreakPoint, reserved286, 286);
// The two reserved bytes at 286 round the record up to 288, a multiple of four, so an array of
// them has no gaps.
ZEL_SIZE(tagBreakPoint, 288);

ZEL_AT(tagDebugBlock, startRule, 0);
ZEL_AT(tagDebugBlock, stopRule, 4);
ZEL_AT(tagDebugBlock, startFunction, 8);
ZEL_AT(tagDebugBlock, stopFunction, 12);
ZEL_AT(tagDebugBlock, mode, 16);
ZEL_AT(tagDebugBlock, breakPointCount, 20);
ZEL_AT(tagDebugBlock, breakPoints, 24);
// The breakpoints are stored inside the block: 256 * 288 = 73728 bytes after the first 24, so map
// lies at 73752 and the block ends at 73756. A change to tagBreakPoint moves map too.
ZEL_AT(tagDebugBlock, map, 24 + 256 * 288);
ZEL_SIZE(tagDebugBlock, 24 + 256 * 288 + 4);

ZEL_AT(tagDisplayData, data, 0);
ZEL_AT(tagDisplayData, sign, 4);
ZEL_AT(tagDisplayData, fraction, 5);
ZEL_AT(tagDisplayData, digits, 6);
ZEL_AT(tagDisplayData, dateFlags, 7);
ZEL_AT(tagDisplayData, reserved8, 8);
ZEL_AT(tagDisplayData, kind, 12);
ZEL_AT(tagDisplayData, form, 13);
ZEL_AT(tagDisplayData, reserved14, 14);
ZEL_AT(tagDisplayData, length, 16);
ZEL_AT(tagDisplayData, offset, 20);
ZEL_AT(tagDisplayData, reserved24, 24);
ZEL_AT(tagDisplayData, engineValue, 28);
ZEL_AT(tagDisplayData, reserved32, 32);
// The last reserved area covers 12 bytes, from 32 to 44.
ZEL_SIZE(tagDisplayData, 44);

ZEL_AT(tagDisplayDate, year, 16);
ZEL_AT(tagDisplayDate, month, 18);
ZEL_AT(tagDisplayDate, day, 20);
// Two reserved bytes separate the date from the time, so hour starts at 24 and not at 22.
ZEL_AT(tagDisplayDate, reserved22, 22);
ZEL_AT(tagDisplayDate, hour, 24);
ZEL_AT(tagDisplayDate, minute, 26);
ZEL_SIZE(tagDisplayDate, 28);

ZEL_AT(tagDebugObjectRecord, stopValue, 82);
// The size matters as much as the offsets: an array of such records is stepped through by it, so
// one byte too many would misplace every element after the first.
ZEL_SIZE(tagDebugObjectRecord, 88);
ZEL_AT(tagDebugRuleRecord, location, 4);
ZEL_SIZE(tagDebugRuleRecord, 84);
ZEL_AT(tagDebugLocationRecord, number, 0);
ZEL_SIZE(tagDebugLocationRecord, 16);

ZEL_AT(tagDebugMapHeader, objects, 32);
// Reserved areas keep the used fields in place: 328 bytes up to 364, then 16 bytes from 368 to
// 384.
ZEL_AT(tagDebugMapHeader, reserved36, 36);
ZEL_AT(tagDebugMapHeader, locationTexts, 364);
ZEL_AT(tagDebugMapHeader, reserved368, 368);
ZEL_AT(tagDebugMapHeader, locationShift, 384);
ZEL_SIZE(tagDebugMapHeader, 388);

ZEL_AT(tagDebugContext, header, 1028);
ZEL_AT(tagDebugContext, reserved1032, 1032);
ZEL_AT(tagDebugContext, locations, 1044);
ZEL_AT(tagDebugContext, reserved1048, 1048);
ZEL_AT(tagDebugContext, dataValue, 1056);
ZEL_AT(tagDebugContext, reserved1060, 1060);
ZEL_AT(tagDebugContext, stopText, 1076);
ZEL_AT(tagDebugContext, reserved1080, 1080);
ZEL_AT(tagDebugContext, items, 1112);
ZEL_AT(tagDebugContext, rules, 1116);
ZEL_AT(tagDebugContext, reserved1120, 1120);
// display has 44 bytes before the next field at 1412, the same size as tagDisplayData above.
ZEL_AT(tagDebugContext, display, 1368);
ZEL_AT(tagDebugContext, reserved1412, 1412);
ZEL_AT(tagDebugContext, window, 1608);
ZEL_AT(tagDebugContext, reserved1612, 1612);
ZEL_AT(tagDebugContext, windowStart, 1624);
ZEL_AT(tagDebugContext, windowEnd, 1628);
ZEL_AT(tagDebugContext, reserved1632, 1632);
// A two-byte index: the next field follows at 1668, and ruleIndex below has the same width.
ZEL_AT(tagDebugContext, objectIndex, 1666);
ZEL_AT(tagDebugContext, reserved1668, 1668);
ZEL_AT(tagDebugContext, ruleIndex, 1676);
ZEL_AT(tagDebugContext, reserved1678, 1678);
ZEL_AT(tagDebugContext, ruleTextLength, 1792);
ZEL_AT(tagDebugContext, reserved1796, 1796);
ZEL_AT(tagDebugContext, scratch, 3900);
// The flag's offset leaves 7228 - 3900 = 3328 bytes for scratch.
ZEL_AT(tagDebugContext, ruleFlag, 7228);
ZEL_SIZE(tagDebugContext, 7232);

ZEL_AT(tagDebugValue, text, 0);
// length starts at an odd offset directly behind 2049 bytes of text, and the total of 2105 is odd
// too, so the record has no padding to absorb a change.
ZEL_AT(tagDebugValue, length, 2049);
ZEL_SIZE(tagDebugValue, 2105);

// What a debugger asks about a stop: the place and one field of the record.
ZEL_AT(tagDebugPlace, record, 0);
ZEL_AT(tagDebugPlace, offset, 8);
ZEL_AT(tagDebugPlace, card, 16);
ZEL_AT(tagDebugPlace, output, 20);
ZEL_AT(tagDebugPlace, field, 24);
ZEL_AT(tagDebugPlace, cardNumber, 28);
ZEL_AT(tagDebugPlace, fieldCount, 32);
ZEL_AT(tagDebugPlace, length, 36);
ZEL_AT(tagDebugPlace, bytes, 40);
ZEL_SIZE(tagDebugPlace, 44);
ZEL_AT(tagDebugField, name, 0);
ZEL_AT(tagDebugField, type, 4);
ZEL_AT(tagDebugField, value, 8);
ZEL_AT(tagDebugField, bytes, 12);
ZEL_AT(tagDebugField, length, 16);
ZEL_AT(tagDebugField, status, 20);
ZEL_SIZE(tagDebugField, 24);
