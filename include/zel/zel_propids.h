/* The property ids of maps (100 to 170), cards (200 to 219), adapters (300
 * to 334) and connections (400 to 410), each list written once here and read
 * by the library, the engine, zelrun and the tests. The ids 0 to 2 that
 * every object has are ZEL_OBJECT_PROP_LIST of zel_props.h, in the same form.
 *
 * Every list is an X-macro of rows X(ID, number, name, descriptor, served,
 * field):
 *   ID          the constant's name (an enum constant made below);
 *   number      the property id;
 *   name        the property's name, as zelrun, map files and property
 *               documents spell it; NULL for a property reached by number
 *               only (its document element reads "Property");
 *   descriptor  ZEL_PROP_* type, with ZEL_PROP_MAPPED for a property served
 *               by the object's own rule and ZEL_PROP_INDEXED for one that
 *               holds any number of values;
 *   served      FIELD: bound to the record field named in `field` (the map's
 *               tagExecutionOptions, the card's tagCardInfo; an adapter's
 *               are fields of its card's tagCardInfo), which every read and
 *               write reaches directly; MAPPER: a rule of the object over
 *               its record; OWN: a value of the object's own, which the
 *               library sets where the comment says so;
 *   field       the record field of a FIELD row, `none` otherwise.
 * Rows stand in id order, and the ids of a list run without a gap from its
 * first id. */
#ifndef ZEL_PROPIDS_H
#define ZEL_PROPIDS_H

#include "zel_props.h"

#define ZEL_PROPID_I ZEL_PROP_INTEGER
#define ZEL_PROPID_T ZEL_PROP_TEXT
#define ZEL_PROPID_O ZEL_PROP_OBJECT
#define ZEL_PROPID_P ZEL_PROP_POINTER
#define ZEL_PROPID_MI (ZEL_PROP_MAPPED | ZEL_PROP_INTEGER)
#define ZEL_PROPID_MT (ZEL_PROP_MAPPED | ZEL_PROP_TEXT)
#define ZEL_PROPID_XP (ZEL_PROP_INDEXED | ZEL_PROP_POINTER)

/* Map properties. MapName is set to the map's name when it loads,
 * DestroyObjectPool to 1; BurstNumber is written on every run event. Part
 * ("K/N", empty for the whole input) makes a run part K of N of a
 * partitioned run: its input cards read only their share (docs/scale-out.md). */
#define ZEL_MAP_FIRST_PROP 100
#define ZEL_MAP_PROP_COUNT 71
#define ZEL_MAP_PROP_LIST(X)                                                                                  \
    X(ZEL_MAP_PROP_MAP_NAME, 100, "MapName", ZEL_PROPID_T, OWN, none)                                         \
    X(ZEL_MAP_PROP_INSTANCE, 101, "Instance", ZEL_PROPID_I, OWN, none)                                        \
    X(ZEL_MAP_PROP_WATCH_NUMBER, 102, "WatchNumber", ZEL_PROPID_I, OWN, none)                                 \
    X(ZEL_MAP_PROP_GTX_CONTEXT, 103, "GtxContext", ZEL_PROPID_P, OWN, none)                                   \
    X(ZEL_MAP_PROP_GTX_MANAGER, 104, "GtxManager", ZEL_PROPID_I, OWN, none)                                   \
    X(ZEL_MAP_PROP_TRANSACTION_COUNT, 105, "TransactionCount", ZEL_PROPID_I, OWN, none)                       \
    X(ZEL_MAP_PROP_AUDIT_SWITCH, 106, "AuditSwitch", ZEL_PROPID_I, FIELD, auditSwitch)                        \
    X(ZEL_MAP_PROP_AUDIT_BURST_DATA, 107, "AuditBurstData", ZEL_PROPID_MI, MAPPER, none)                      \
    X(ZEL_MAP_PROP_AUDIT_BURST_EXECUTION, 108, "AuditBurstExecution", ZEL_PROPID_I, FIELD, auditBurstExecution) \
    X(ZEL_MAP_PROP_AUDIT_SUMMARY_EXECUTION, 109, "AuditSummaryExecution", ZEL_PROPID_I, FIELD,                \
      auditSummaryExecution)                                                                                  \
    X(ZEL_MAP_PROP_AUDIT_SETTINGS_MAP, 110, "AuditSettingsMap", ZEL_PROPID_I, FIELD, auditSettingsMap)        \
    X(ZEL_MAP_PROP_AUDIT_SETTINGS_DATA, 111, "AuditSettingsData", ZEL_PROPID_I, FIELD, auditSettingsData)     \
    X(ZEL_MAP_PROP_AUDIT_LOCATION, 112, "AuditLocation", ZEL_PROPID_I, FIELD, auditLocation)                  \
    X(ZEL_MAP_PROP_AUDIT_DIRECTORY, 113, "AuditDirectory", ZEL_PROPID_I, FIELD, auditDirectory)               \
    X(ZEL_MAP_PROP_AUDIT_DIRECTORY_CUSTOM_VALUE, 114, "AuditDirectoryCustomValue", ZEL_PROPID_MT, MAPPER, none) \
    X(ZEL_MAP_PROP_AUDIT_FILENAME, 115, "AuditFilename", ZEL_PROPID_MI, MAPPER, none)                         \
    X(ZEL_MAP_PROP_AUDIT_FILENAME_ACTION, 116, "AuditFilenameAction", ZEL_PROPID_MI, MAPPER, none)            \
    X(ZEL_MAP_PROP_AUDIT_FILENAME_CUSTOM_VALUE, 117, "AuditFilenameCustomValue", ZEL_PROPID_MT, MAPPER, none) \
    X(ZEL_MAP_PROP_AUDIT_MEMORY_SIZED, 118, "AuditMemorySized", ZEL_PROPID_I, FIELD, auditMemorySized)        \
    X(ZEL_MAP_PROP_TRACE_SWITCH, 119, "TraceSwitch", ZEL_PROPID_I, FIELD, traceSwitch)                        \
    X(ZEL_MAP_PROP_TRACE_LOCATION, 120, "TraceLocation", ZEL_PROPID_I, FIELD, traceLocation)                  \
    X(ZEL_MAP_PROP_TRACE_DIRECTORY, 121, "TraceDirectory", ZEL_PROPID_I, FIELD, traceDirectory)               \
    X(ZEL_MAP_PROP_TRACE_DIRECTORY_CUSTOM_VALUE, 122, "TraceDirectoryCustomValue", ZEL_PROPID_MT, MAPPER, none) \
    X(ZEL_MAP_PROP_TRACE_FILENAME, 123, "TraceFilename", ZEL_PROPID_I, FIELD, traceFilename)                  \
    X(ZEL_MAP_PROP_TRACE_FILENAME_CUSTOM_VALUE, 124, "TraceFilenameCustomValue", ZEL_PROPID_MT, MAPPER, none) \
    X(ZEL_MAP_PROP_TRACE_INPUT_CONTENT, 125, "TraceInputContent", ZEL_PROPID_MI, MAPPER, none)                \
    X(ZEL_MAP_PROP_TRACE_INPUT_CARD_NUMBER, 126, "TraceInputCardNumber", ZEL_PROPID_I, FIELD,                 \
      traceInputCardNumber)                                                                                   \
    X(ZEL_MAP_PROP_TRACE_INPUT_CARD_START, 127, "TraceInputCardStart", ZEL_PROPID_I, FIELD, traceInputCardStart) \
    X(ZEL_MAP_PROP_TRACE_INPUT_CARD_END, 128, "TraceInputCardEnd", ZEL_PROPID_I, FIELD, traceInputCardEnd)    \
    X(ZEL_MAP_PROP_TRACE_RULES_CONTENT, 129, "TraceRulesContent", ZEL_PROPID_MI, MAPPER, none)                \
    X(ZEL_MAP_PROP_TRACE_RULES_CARD_NUMBER, 130, "TraceRulesCardNumber", ZEL_PROPID_I, FIELD,                 \
      traceRulesCardNumber)                                                                                   \
    X(ZEL_MAP_PROP_TRACE_SUMMARY_CONTENT, 131, "TraceSummaryContent", ZEL_PROPID_I, FIELD, traceSummaryContent) \
    X(ZEL_MAP_PROP_WORKSPACE_LOCATION, 132, "WorkspaceLocation", ZEL_PROPID_MI, MAPPER, none)                 \
    X(ZEL_MAP_PROP_WORKSPACE_DIRECTORY, 133, "WorkspaceDirectory", ZEL_PROPID_I, FIELD, workspaceDirectory)   \
    X(ZEL_MAP_PROP_WORKSPACE_DIRECTORY_CUSTOM, 134, "WorkspaceDirectoryCustom", ZEL_PROPID_T, FIELD,          \
      workspaceDirectoryCustom)                                                                               \
    X(ZEL_MAP_PROP_WORKSPACE_FILE_PREFIX, 135, "WorkspaceFilePrefix", ZEL_PROPID_MI, MAPPER, none)            \
    X(ZEL_MAP_PROP_WORKSPACE_FILE_ACTION, 136, "WorkspaceFileAction", ZEL_PROPID_I, FIELD, workspaceFileAction) \
    X(ZEL_MAP_PROP_WORKSPACE_PAGING_SIZE, 137, "WorkspacePagingSize", ZEL_PROPID_I, FIELD, workspacePagingSize) \
    X(ZEL_MAP_PROP_WORKSPACE_PAGING_COUNT, 138, "WorkspacePagingCount", ZEL_PROPID_I, FIELD,                  \
      workspacePagingCount)                                                                                   \
    X(ZEL_MAP_PROP_SLIDING_CENTURY, 139, "SlidingCentury", ZEL_PROPID_I, FIELD, slidingCentury)               \
    X(ZEL_MAP_PROP_SLIDING_CENTURY_CC_LOOKUP, 140, "SlidingCenturyCCLookup", ZEL_PROPID_I, FIELD,             \
      slidingCenturyCCLookup)                                                                                 \
    X(ZEL_MAP_PROP_CUSTOM_VALIDATION, 141, "CustomValidation", ZEL_PROPID_I, FIELD, customValidation)         \
    X(ZEL_MAP_PROP_CV_VALIDATION_ERROR, 142, "CVValidationError", ZEL_PROPID_I, FIELD, cvValidationError)     \
    X(ZEL_MAP_PROP_CV_RESTRICTION_ERROR, 143, "CVRestrictionError", ZEL_PROPID_MI, MAPPER, none)              \
    X(ZEL_MAP_PROP_CV_SIZE_ERROR, 144, "CVSizeError", ZEL_PROPID_MI, MAPPER, none)                            \
    X(ZEL_MAP_PROP_CV_PRESENTATION_ERROR, 145, "CVPresentationError", ZEL_PROPID_MI, MAPPER, none)            \
    X(ZEL_MAP_PROP_MAP_RETRY, 146, "MapRetry", ZEL_PROPID_I, FIELD, mapRetry)                                 \
    X(ZEL_MAP_PROP_MAP_RETRY_ATTEMPTS, 147, "MapRetryAttempts", ZEL_PROPID_I, FIELD, mapRetryAttempts)        \
    X(ZEL_MAP_PROP_MAP_RETRY_INTERVAL, 148, "MapRetryInterval", ZEL_PROPID_I, FIELD, mapRetryInterval)        \
    X(ZEL_MAP_PROP_BURST_RESTART, 149, "BurstRestart", ZEL_PROPID_I, FIELD, burstRestart)                     \
    X(ZEL_MAP_PROP_BURST_RESTART_ERROR_LIMIT, 150, "BurstRestartErrorLimit", ZEL_PROPID_I, FIELD,             \
      burstRestartErrorLimit)                                                                                 \
    X(ZEL_MAP_PROP_WARNINGS_EVERY, 151, "WarningsEvery", ZEL_PROPID_I, FIELD, warningsEvery)                  \
    X(ZEL_MAP_PROP_WARNINGS14, 152, "Warnings14", ZEL_PROPID_MI, MAPPER, none)                                \
    X(ZEL_MAP_PROP_WARNINGS18, 153, "Warnings18", ZEL_PROPID_MI, MAPPER, none)                                \
    X(ZEL_MAP_PROP_WARNINGS21, 154, "Warnings21", ZEL_PROPID_MI, MAPPER, none)                                \
    X(ZEL_MAP_PROP_WARNINGS26, 155, "Warnings26", ZEL_PROPID_MI, MAPPER, none)                                \
    X(ZEL_MAP_PROP_WARNINGS27, 156, "Warnings27", ZEL_PROPID_MI, MAPPER, none)                                \
    X(ZEL_MAP_PROP_WARNINGS28, 157, "Warnings28", ZEL_PROPID_MI, MAPPER, none)                                \
    X(ZEL_MAP_PROP_WARNINGS29, 158, "Warnings29", ZEL_PROPID_MI, MAPPER, none)                                \
    X(ZEL_MAP_PROP_BURST_NUMBER, 159, "BurstNumber", ZEL_PROPID_I, OWN, none)                                 \
    X(ZEL_MAP_PROP_OWN_160, 160, NULL, ZEL_PROPID_I, OWN, none)                                               \
    X(ZEL_MAP_PROP_OWN_161, 161, NULL, ZEL_PROPID_I, OWN, none)                                               \
    X(ZEL_MAP_PROP_WARNINGS34, 162, "Warnings34", ZEL_PROPID_MI, MAPPER, none)                                \
    X(ZEL_MAP_PROP_AUDIT_BURST_DATA_SIZE_VALIDATION, 163, "AuditBurstDataSizeValidation", ZEL_PROPID_MI,      \
      MAPPER, none)                                                                                           \
    X(ZEL_MAP_PROP_DESTROY_OBJECT_POOL, 164, "DestroyObjectPool", ZEL_PROPID_I, OWN, none)                    \
    X(ZEL_MAP_PROP_COMMON_TRACE, 165, "CommonTrace", ZEL_PROPID_I, FIELD, commonTrace)                        \
    X(ZEL_MAP_PROP_COMMON_TRACE_ACTION, 166, "CommonTraceAction", ZEL_PROPID_I, FIELD, commonTraceAction)     \
    X(ZEL_MAP_PROP_COMMON_TRACE_FILE, 167, "CommonTraceFile", ZEL_PROPID_T, FIELD, commonTraceFile)           \
    X(ZEL_MAP_PROP_RUN_TIME_APPLICATION, 168, "RunTimeApplication", ZEL_PROPID_T, OWN, none)                  \
    X(ZEL_MAP_PROP_ENABLE_TRANSACTIONS, 169, "EnableTransactions", ZEL_PROPID_I, OWN, none)                   \
    X(ZEL_MAP_PROP_PART, 170, "Part", ZEL_PROPID_T, OWN, none)

/* Card properties. */
#define ZEL_CARD_FIRST_PROP 200
#define ZEL_CARD_PROP_COUNT 20
#define ZEL_CARD_PROP_LIST(X)                                                                                  \
    X(ZEL_CARD_PROP_NAME, 200, "Name", ZEL_PROPID_T, FIELD, name)                                             \
    X(ZEL_CARD_PROP_NUMBER, 201, "Number", ZEL_PROPID_MI, MAPPER, none)                                       \
    X(ZEL_CARD_PROP_DIRECTION, 202, "Direction", ZEL_PROPID_MI, MAPPER, none)                                 \
    X(ZEL_CARD_PROP_OBJECT_COUNT, 203, "ObjectCount", ZEL_PROPID_I, OWN, none)                                \
    X(ZEL_CARD_PROP_BACKUP, 204, "Backup", ZEL_PROPID_I, FIELD, backup)                                       \
    X(ZEL_CARD_PROP_BACKUP_WHEN, 205, "BackupWhen", ZEL_PROPID_MI, MAPPER, none)                              \
    X(ZEL_CARD_PROP_BACKUP_DIRECTORY, 206, "BackupDirectory", ZEL_PROPID_I, FIELD, backupDirectory)           \
    X(ZEL_CARD_PROP_BACKUP_DIRECTORY_CUSTOM, 207, "BackupDirectoryCustomValue", ZEL_PROPID_MT, MAPPER, none)  \
    X(ZEL_CARD_PROP_BACKUP_FILE_NAME, 208, "BackupFileName", ZEL_PROPID_MI, MAPPER, none)                     \
    X(ZEL_CARD_PROP_BACKUP_FILE_NAME_CUSTOM, 209, "BackupFileNameCustomValue", ZEL_PROPID_MT, MAPPER, none)   \
    X(ZEL_CARD_PROP_BACKUP_ACTION, 210, "BackupAction", ZEL_PROPID_MI, MAPPER, none)                          \
    X(ZEL_CARD_PROP_BACKUP_FILEPATH, 211, "BackupFilepath", ZEL_PROPID_T, FIELD, backupPath)                  \
    X(ZEL_CARD_PROP_MODE, 212, "Mode", ZEL_PROPID_I, FIELD, mode)                                             \
    X(ZEL_CARD_PROP_REUSE_WORK_AREA, 213, "ReuseWorkArea", ZEL_PROPID_MI, MAPPER, none)                       \
    X(ZEL_CARD_PROP_DOCUMENT_VERIFICATION, 214, "DocumentVerification", ZEL_PROPID_I, FIELD,                  \
      documentVerification)                                                                                   \
    X(ZEL_CARD_PROP_ERROR_CONTEXT, 215, "ErrorContext", ZEL_PROPID_T, OWN, none)                              \
    X(ZEL_CARD_PROP_METADATA_LOCATION, 216, "MetadataLocation", ZEL_PROPID_T, FIELD, metadataLocation)        \
    X(ZEL_CARD_PROP_ROOT_TYPE_NAME, 217, "RootTypeName", ZEL_PROPID_T, FIELD, rootTypeName)                   \
    X(ZEL_CARD_PROP_XML_NAMESPACE, 218, "XmlNameSpace", ZEL_PROPID_T, FIELD, xmlNameSpace)                    \
    X(ZEL_CARD_PROP_IS_XDS_ENABLED, 219, "IsXdsEnabled", ZEL_PROPID_I, FIELD, isXdsEnabled)

/* Adapter properties, ids 300 to 334. Their fields are those of the card's
 * tagCardInfo. The library sets Context at creation (16 for an output card;
 * for an input card 15 when the record's contextFlag is not 0, else 14), the
 * two streams (lent: never destroy them) and ADAPTER_VALUE (the record's
 * adapterValue at creation). WRITER_DATA is the adapter writer's own (for
 * example the address of the adapter's state): neither libzel nor the
 * engine reads or writes it. FIELDS is the text the engine sets before a
 * run's ValidateProperties: the card's fields as the map declares them, one
 * a line, "name<TAB>type" with the type as the map language writes it (text,
 * integer, decimal(12,2), date, time, datetime, binary, boolean); empty when
 * the card declares none or the adapter is driven without the engine. An
 * output adapter may create its table from it (SQLITE's create=yes). The
 * other OWN values are the caller's: they keep what was last set. */
#define ZEL_ADAPTER_FIRST_PROP 300
#define ZEL_ADAPTER_PROP_COUNT 35
#define ZEL_ADAPTER_PROP_LIST(X)                                                                               \
    X(ZEL_ADAPTER_PROP_TYPE, 300, "Type", ZEL_PROPID_I, FIELD, adapterType)                                   \
    X(ZEL_ADAPTER_PROP_ABBREV, 301, "Abbrev", ZEL_PROPID_T, OWN, none)                                        \
    X(ZEL_ADAPTER_PROP_PROVIDER_CODE, 302, "ProviderCode", ZEL_PROPID_I, OWN, none)                           \
    X(ZEL_ADAPTER_PROP_PROVIDER_MSG, 303, "ProviderMsg", ZEL_PROPID_T, OWN, none)                             \
    X(ZEL_ADAPTER_PROP_WILDCARD, 304, "Wildcard", ZEL_PROPID_T, OWN, none)                                    \
    X(ZEL_ADAPTER_PROP_CONTEXT, 305, "Context", ZEL_PROPID_I, OWN, none)                                      \
    X(ZEL_ADAPTER_PROP_ON_SUCCESS, 306, "OnSuccess", ZEL_PROPID_MI, MAPPER, none)                             \
    X(ZEL_ADAPTER_PROP_ON_FAILURE, 307, "OnFailure", ZEL_PROPID_MI, MAPPER, none)                             \
    X(ZEL_ADAPTER_PROP_RETRY, 308, "Retry", ZEL_PROPID_I, FIELD, retry)                                       \
    X(ZEL_ADAPTER_PROP_RETRY_ATTEMPTS, 309, "RetryAttempts", ZEL_PROPID_I, FIELD, retryAttempts)              \
    X(ZEL_ADAPTER_PROP_RETRY_INTERVAL, 310, "RetryInterval", ZEL_PROPID_I, FIELD, retryInterval)              \
    X(ZEL_ADAPTER_PROP_SCOPE, 311, "Scope", ZEL_PROPID_I, FIELD, scope)                                       \
    X(ZEL_ADAPTER_PROP_WARNINGS, 312, "Warnings", ZEL_PROPID_MI, MAPPER, none)                                \
    X(ZEL_ADAPTER_PROP_FETCH_UNIT, 313, "FetchUnit", ZEL_PROPID_I, FIELD, fetchUnit)                          \
    X(ZEL_ADAPTER_PROP_QUANTITY, 314, "Quantity", ZEL_PROPID_I, OWN, none)                                    \
    X(ZEL_ADAPTER_PROP_LISTEN_TIME, 315, "ListenTime", ZEL_PROPID_I, OWN, none)                               \
    X(ZEL_ADAPTER_PROP_OWN_316, 316, NULL, ZEL_PROPID_O, OWN, none)                                           \
    X(ZEL_ADAPTER_PROP_OWN_317, 317, NULL, ZEL_PROPID_XP, OWN, none)                                          \
    X(ZEL_ADAPTER_PROP_COMMAND_LINE, 318, "CommandLine", ZEL_PROPID_T, FIELD, commandLine)                    \
    X(ZEL_ADAPTER_PROP_INPUT_STREAM, 319, NULL, ZEL_PROPID_O, OWN, none)                                      \
    X(ZEL_ADAPTER_PROP_OUTPUT_STREAM, 320, NULL, ZEL_PROPID_O, OWN, none)                                     \
    X(ZEL_ADAPTER_PROP_LISTEN_USE_SAME_CONN, 321, "ListenUseSameConn", ZEL_PROPID_I, OWN, none)               \
    X(ZEL_ADAPTER_PROP_SQL_STMT, 322, "SqlStmt", ZEL_PROPID_T, OWN, none)                                     \
    X(ZEL_ADAPTER_PROP_OWN_323, 323, NULL, ZEL_PROPID_O, OWN, none)                                           \
    X(ZEL_ADAPTER_PROP_NUM_MESSAGES, 324, "NumMessages", ZEL_PROPID_I, OWN, none)                             \
    X(ZEL_ADAPTER_PROP_ADAPTER_VALUE, 325, NULL, ZEL_PROPID_P, OWN, none)                                     \
    X(ZEL_ADAPTER_PROP_GLOBAL_TX, 326, "GlobalTx", ZEL_PROPID_I, OWN, none)                                   \
    X(ZEL_ADAPTER_PROP_WRITER_DATA, 327, NULL, ZEL_PROPID_P, OWN, none)                                       \
    X(ZEL_ADAPTER_PROP_OWN_328, 328, NULL, ZEL_PROPID_P, OWN, none)                                           \
    X(ZEL_ADAPTER_PROP_OWN_329, 329, NULL, ZEL_PROPID_I, OWN, none)                                           \
    X(ZEL_ADAPTER_PROP_FIELDS, 330, NULL, ZEL_PROPID_T, OWN, none)                                            \
    X(ZEL_ADAPTER_PROP_OWN_331, 331, NULL, ZEL_PROPID_I, OWN, none)                                           \
    X(ZEL_ADAPTER_PROP_OWN_332, 332, NULL, ZEL_PROPID_I, OWN, none)                                           \
    X(ZEL_ADAPTER_PROP_EXT_DATA_HANDLER_INSTANCE, 333, NULL, ZEL_PROPID_P, OWN, none)                         \
    X(ZEL_ADAPTER_PROP_EXT_DATA_HANDLER, 334, NULL, ZEL_PROPID_P, OWN, none)

/* Connection properties: 400 holds any number of pointers, 401 to 410 are
 * integers; all are the caller's own and none has a name. */
#define ZEL_CONNECTION_FIRST_PROP 400
#define ZEL_CONNECTION_PROP_COUNT 11
#define ZEL_CONNECTION_PROP_LIST(X)                                                                            \
    X(ZEL_CONNECTION_PROP_POINTERS, 400, NULL, ZEL_PROPID_XP, OWN, none)                                      \
    X(ZEL_CONNECTION_PROP_OWN_401, 401, NULL, ZEL_PROPID_I, OWN, none)                                        \
    X(ZEL_CONNECTION_PROP_OWN_402, 402, NULL, ZEL_PROPID_I, OWN, none)                                        \
    X(ZEL_CONNECTION_PROP_OWN_403, 403, NULL, ZEL_PROPID_I, OWN, none)                                        \
    X(ZEL_CONNECTION_PROP_OWN_404, 404, NULL, ZEL_PROPID_I, OWN, none)                                        \
    X(ZEL_CONNECTION_PROP_OWN_405, 405, NULL, ZEL_PROPID_I, OWN, none)                                        \
    X(ZEL_CONNECTION_PROP_OWN_406, 406, NULL, ZEL_PROPID_I, OWN, none)                                        \
    X(ZEL_CONNECTION_PROP_OWN_407, 407, NULL, ZEL_PROPID_I, OWN, none)                                        \
    X(ZEL_CONNECTION_PROP_OWN_408, 408, NULL, ZEL_PROPID_I, OWN, none)                                        \
    X(ZEL_CONNECTION_PROP_OWN_409, 409, NULL, ZEL_PROPID_I, OWN, none)                                        \
    X(ZEL_CONNECTION_PROP_OWN_410, 410, NULL, ZEL_PROPID_I, OWN, none)

#define ZEL_PROPID_ENUM_ROW(id, number, name, descriptor, served, field) id = number,
enum { ZEL_MAP_PROP_LIST(ZEL_PROPID_ENUM_ROW) };
enum { ZEL_CARD_PROP_LIST(ZEL_PROPID_ENUM_ROW) };
enum { ZEL_ADAPTER_PROP_LIST(ZEL_PROPID_ENUM_ROW) };
enum { ZEL_CONNECTION_PROP_LIST(ZEL_PROPID_ENUM_ROW) };
#undef ZEL_PROPID_ENUM_ROW

#endif
