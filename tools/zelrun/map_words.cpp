/*
 * Serves three fixed word lists, each built on the first call of its accessor and kept until the
 * program ends. Callers share one read-only vector by reference, so nothing is copied and C++
 * makes the first construction safe between threads. The lists overlap, so a word alone does not
 * tell its kind.
 */
#include "map_words.h"

const std::vector<std::string>& ZelrunMapKeywords() {
    // Grouped roughly by use, not sorted, so a binary search would miss words. "format", "length"
    // and "trim" are function names as well.
    static const std::vector<std::string> kWords = {
        "map",     "options", "input", "output", "adapter", "format", "field", "key",  "from", "rejects", "partition",
        "of",      "where",   "group", "order",  "by",      "asc",    "desc",  "header", "trailer", "and",
        "or",      "not",     "if",    "then",   "else",    "null",   "true",  "false", "in", "is",
        "csv",     "delimited", "fixed", "lines", "whole",  "json",   "jsonl", "xml",   "separator", "quote", "records",
        "skip_empty", "length", "pad", "keep_pad", "bytes", "root", "record", "explode", "quotes", "ragged", "comments",
        "trim"};
    return kWords;
}

const std::vector<std::string>& ZelrunMapTypes() {
    // All seven are also in the function list, so a merged list would hold each of them twice.
    static const std::vector<std::string> kTypes = {"text", "integer", "decimal", "date", "time", "datetime", "binary"};
    return kTypes;
}

const std::vector<std::string>& ZelrunMapFunctions() {
    // Kept in alphabetical order; a new name goes in its sorted place.
    static const std::vector<std::string> kFunctions = {
        "abs",        "add_days",   "add_months", "add_seconds", "average",  "base64",    "binary",
        "boolean",    "ceiling",    "coalesce",   "concat",      "contains", "count",     "date",
        "datetime",   "day",        "days_between", "decimal",   "ends_with", "exists",   "fail",
        "find",       "floor",      "format",     "hex",         "hour",     "integer",   "is_null",
        "left",       "length",     "lookup",     "lower",       "ltrim",    "max",       "min",
        "minute",     "month",      "now",        "pad_left",    "pad_right", "replace",  "right",
        "round",      "rtrim",      "second",     "starts_with", "substring", "sum",      "text",
        "time",       "today",      "trim",       "truncate",    "unbase64", "unhex",     "upper",
        "weekday",    "year"};
    return kFunctions;
}
