#ifndef ZEL_PROPS_PROP_TABLES_H
#define ZEL_PROPS_PROP_TABLES_H

// The descriptor and name tables of an object's property set, made at
// compile time from one of the property lists of zel/zel_propids.h, and the
// binding of the list's FIELD rows to the record fields they name:
//
//   constexpr CZelPropRow kRows[] = {ZEL_MAP_PROP_LIST(ZEL_PROP_TABLE_ROW)};
//   static_assert(ZelPropRowsContiguous(kRows, ZEL_MAP_FIRST_PROP), "...");
//   constexpr auto gProps = ZelPropDescriptors<ZEL_MAP_PROP_COUNT>(kRows);
//   constexpr auto gNames = ZelPropNames<ZelPropNamedCount(kRows)>(kRows);
//   // with `object` (the CZelObject) and `record` in scope:
//   ZEL_MAP_PROP_LIST(ZEL_PROP_BIND_ROW)

#include <array>
#include <cstddef>

#include "props/property.h"
#include "zel/zel_propids.h"

struct CZelPropRow {
    int id;
    const char* name;  // null: reached by number only
    int descriptor;
};

#define ZEL_PROP_TABLE_ROW(constant, number, name, descriptor, served, field) {number, name, descriptor},

// True when the rows hold the ids first .. first + N - 1 in order.
template <std::size_t N>
constexpr bool ZelPropRowsContiguous(const CZelPropRow (&rows)[N], int first) {
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].id != first + static_cast<int>(i)) return false;
    return true;
}

template <std::size_t N>
constexpr std::size_t ZelPropNamedCount(const CZelPropRow (&rows)[N]) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].name) ++count;
    return count;
}

// The descriptors in id order (the caller checks ZelPropRowsContiguous); a
// list whose length is not `Count` does not compile.
template <std::size_t Count, std::size_t N>
constexpr std::array<int, Count> ZelPropDescriptors(const CZelPropRow (&rows)[N]) {
    static_assert(Count == N, "the list holds the set's count of rows");
    std::array<int, Count> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = rows[i].descriptor;
    return out;
}

// The names of the named rows, in the list's order.
template <std::size_t Named, std::size_t N>
constexpr std::array<ZEL_PROPNAME_ENTRY, Named> ZelPropNames(const CZelPropRow (&rows)[N]) {
    std::array<ZEL_PROPNAME_ENTRY, Named> out{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].name) out[at++] = ZEL_PROPNAME_ENTRY{rows[i].id, rows[i].name};
    return out;
}

// Attaches a property to a record field: a character array as a text of its
// size, an integer field with its width and signedness.
template <std::size_t Size>
void ZelPropBindField(CZelProperty& property, char (&text)[Size]) {
    property.AttachExternalText(text, static_cast<unsigned>(Size));
}
template <class T>
void ZelPropBindField(CZelProperty& property, T& integer) {
    property.AttachExternalInteger(integer);
}

// One row of a list, expanded where `object` (the property-bearing object)
// and `record` (its record) are in scope: FIELD rows attach the property to
// their field, the others stay as they are.
#define ZEL_PROP_BIND_FIELD(constant, field) ZelPropBindField(object.Property(constant), record.field);
#define ZEL_PROP_BIND_MAPPER(constant, field)
#define ZEL_PROP_BIND_OWN(constant, field)
#define ZEL_PROP_BIND_ROW(constant, number, name, descriptor, served, field) ZEL_PROP_BIND_##served(constant, field)

#endif
