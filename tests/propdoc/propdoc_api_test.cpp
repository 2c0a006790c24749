// Property XML documents through the exported interface.
#include "zel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/last_error.h"

namespace {

// Builds a map named "doc" from two records through the exported functions, and checks the unload
// status after each test. The arrays start zeroed, so a field that is not set here is zero,
// including the flags that make the second card an output.
class PropertyDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        cards[0].flags = ZEL_CARD_FLAG_INPUT;
        cards[0].number = 1;
        strcpy(cards[0].name, "In");
        cards[1].number = 2;
        strcpy(cards[1].name, "Out");
        ASSERT_EQ(zelMapCreateAllObjects(&map, "doc", &options, cards, 2, nullptr, nullptr), 0);
    }
    void TearDown() override { EXPECT_EQ(zelMapUnload(map), 0); }
    // Reads a whole document into a 64 KiB buffer; size passes the capacity in. A descent of 0
    // keeps to the object itself, while 1 also writes the objects below it.
    std::string All(ZELOBJ* object, int descent) {
        std::vector<char> buffer(1 << 16);
        unsigned size = static_cast<unsigned>(buffer.size());
        EXPECT_EQ(zelPropertyGetAllPropertiesXML(object, buffer.data(), &size, descent), 0);
        return buffer.data();
    }
    tagExecutionOptions options{};
    tagCardInfo cards[2]{};
    ZELOBJ* map = nullptr;
};

TEST_F(PropertyDocuments, TheBufferMustHoldTheTerminator) {
    int ids[] = {ZEL_MAP_PROP_MAP_NAME};
    char buffer[256];
    unsigned size = sizeof buffer;
    ASSERT_EQ(zelPropertyGetPropertiesXML(map, ids, 0, 1, buffer, &size), 0);
    std::string document = buffer;
    EXPECT_EQ(document, "<Map><MapName id=\"100\" type=\"text\">doc</MapName></Map>");
    // The length without the terminator, here 54. A size of 54 is one byte short: the call fails
    // and writes back 55, and repeating it with that size succeeds.
    unsigned n = static_cast<unsigned>(document.size());
    // Plants a recognisable last error. The short-buffer failure only returns its status, so
    // "before" must still be there afterwards.
    zelSetLastError(ZEL_E_UNKNOWN, "before", nullptr, 0);
    size = n;
    EXPECT_EQ(zelPropertyGetPropertiesXML(map, ids, 0, 1, buffer, &size), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(size, n + 1);
    EXPECT_EQ(ZelReadLastError(ZEL_E_UNKNOWN).function, "before");  // no last error stored
    EXPECT_EQ(zelPropertyGetPropertiesXML(map, ids, 0, 1, buffer, &size), 0);
    // A count of zero reads no ids and gives an empty map element.
    EXPECT_EQ(zelPropertyGetPropertiesXML(map, ids, 0, 0, buffer, &size), 0);
    EXPECT_STREQ(buffer, "<Map/>");
    EXPECT_EQ(zelPropertyGetPropertiesXML(map, ids, 0, 1, nullptr, &size), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelPropertyGetPropertiesXML(map, ids, 0, 1, buffer, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelPropertyGetPropertiesXML(map, nullptr, 0, 1, buffer, &size), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "CZelObject::GetPropertiesXML");
}

// The element of every plain integer and text property of the lists, in id
// order: what a document of the object holds (and what map files name).
struct ListedRow {
    int id;
    const char* name;
    int descriptor;
};
// Each list passes six values per property to this macro, which keeps the constant, the name and
// the descriptor. The expected rows thus follow the property lists themselves, and a property
// added there is expected here without further work.
#define LISTED_ROW(constant, number, name, descriptor, served, field) {constant, name, descriptor},
const ListedRow kObjectRows[] = {ZEL_OBJECT_PROP_LIST(LISTED_ROW)};
const ListedRow kMapRows[] = {ZEL_MAP_PROP_LIST(LISTED_ROW)};
const ListedRow kCardRows[] = {ZEL_CARD_PROP_LIST(LISTED_ROW)};
const ListedRow kAdapterRows[] = {ZEL_ADAPTER_PROP_LIST(LISTED_ROW)};
#undef LISTED_ROW

// Builds the start tags a document should have, one a line, in the form StartTags cuts out of a
// real document. The rows common to all objects come first, then those of the object's own type. N
// is deduced from the array, so no row count can go out of step.
template <size_t N>
std::string ListedElements(const ListedRow (&rows)[N]) {
    std::string out;
    auto add = [&](const ListedRow& row) {
        // The descriptor holds flags beside the type, so the type is masked out before it is
        // compared. Indexed properties and types other than integer and text do not appear in a
        // document.
        int type = row.descriptor & ZEL_PROP_TYPE_MASK;
        if ((row.descriptor & ZEL_PROP_INDEXED) || (type != ZEL_PROP_INTEGER && type != ZEL_PROP_TEXT)) return;
        // A property without a name is written as an element called Property. The closing bracket
        // is left out because StartTags stops at the quote that ends the type.
        out += std::string("<") + (row.name ? row.name : "Property") + " id=\"" + std::to_string(row.id) +
               "\" type=\"" + (type == ZEL_PROP_INTEGER ? "int" : "text") + "\"\n";
    };
    for (const ListedRow& row : kObjectRows) add(row);
    for (const ListedRow& row : rows) add(row);
    return out;
}

// The start tags of a document's property elements, one a line.
std::string StartTags(const std::string& document) {
    std::string out;
    // Property elements are recognised by their id attribute, so the Map, Card and Adapter
    // elements are passed over. Moving on by one after a match is enough to keep find from
    // returning the same place again.
    for (size_t at = 0; (at = document.find(" id=\"", at)) != std::string::npos; ++at) {
        size_t open = document.rfind('<', at);
        // The 6 skips the characters of type=" so that the search begins inside the value and
        // stops at its closing quote.
        size_t end = document.find('"', document.find("type=\"", at) + 6);
        out += document.substr(open, end + 1 - open) + "\n";
    }
    return out;
}

TEST_F(PropertyDocuments, DocumentsHoldTheListsProperties) {
    ZELOBJ* card = nullptr;
    ASSERT_EQ(zelMapGetInputCardObject(map, 1, &card), 0);
    ZEL_ADAPTER_VTABLE table{};
    ZELOBJ* adapter = nullptr;
    // The adapter belongs to the map's input card, and is destroyed at the end of the test, before
    // TearDown unloads the map.
    ASSERT_EQ(zelAdapterCreate(&adapter, card, &table), 0);
    EXPECT_EQ(StartTags(All(map, 0)), ListedElements(kMapRows));
    EXPECT_EQ(StartTags(All(card, 0)), ListedElements(kCardRows));
    EXPECT_EQ(StartTags(All(adapter, 0)), ListedElements(kAdapterRows));
    EXPECT_EQ(zelObjectDestroy(adapter), 0);
}

TEST_F(PropertyDocuments, OnlyMapsCardsAndAdaptersHaveDocuments) {
    ZEL_CONNECTION_VTABLE table = {nullptr, nullptr, nullptr};
    ZELOBJ* connection = nullptr;
    ASSERT_EQ(zelConnectionCreate(&connection, &table), 0);
    char buffer[64];
    unsigned size = sizeof buffer;
    // A connection is a valid object of a type that has no document, so it is not supported. A
    // stream handle is refused earlier as an invalid object, and null has a status of its own.
    EXPECT_EQ(zelPropertyGetAllPropertiesXML(connection, buffer, &size, 0), ZEL_E_NOT_SUPPORTED);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NOT_SUPPORTED), "CZelObject::_CreateXMLDocument");
    EXPECT_EQ(zelObjectDestroy(connection), 0);
    ZELOBJ* stream = nullptr;
    ASSERT_EQ(zelStreamCreate(&stream, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(zelPropertyGetAllPropertiesXML(stream, buffer, &size, 0), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelPropertySetPropertiesXML(stream, "<Map/>"), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelObjectDestroy(stream), 0);
    EXPECT_EQ(zelPropertySetPropertiesXML(nullptr, "<Map/>"), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelPropertySetPropertiesXML(map, nullptr), ZEL_E_NULL_ARGUMENT);
}

TEST_F(PropertyDocuments, ADocumentReadAndAppliedBackIsStoredUnchanged) {
    ZELOBJ* out = nullptr;
    ASSERT_EQ(zelMapGetOutputCardObject(map, 1, &out), 0);
    // The text holds all five characters that XML reserves, so it survives the round trip only if
    // writing and parsing escape and restore them alike.
    ASSERT_EQ(zelPropertySetText(out, ZEL_CARD_PROP_XML_NAMESPACE, 0, "a<b & \"c\" 'd' >e", 0), 0);
    ASSERT_EQ(zelPropertySetInteger(map, ZEL_MAP_PROP_TRACE_INPUT_CONTENT, 0, 3), 0);
    std::string document = All(map, 0);
    // Sets the level to another value after the document was read, so the 3 found below can only
    // come from applying the document.
    ASSERT_EQ(zelPropertySetInteger(map, ZEL_MAP_PROP_TRACE_INPUT_CONTENT, 0, 0), 0);
    EXPECT_EQ(zelPropertySetPropertiesXML(map, document.c_str()), 0);
    int level = 0;
    EXPECT_EQ(zelPropertyGetInteger(map, ZEL_MAP_PROP_TRACE_INPUT_CONTENT, 0, &level), 0);
    EXPECT_EQ(level, 3);
    std::string card = All(out, 0);
    ASSERT_EQ(zelPropertySetText(out, ZEL_CARD_PROP_XML_NAMESPACE, 0, "", 0), 0);
    // The card's document is applied to the map, not to the card. Its number and direction
    // attributes lead the map to output card 1.
    EXPECT_EQ(zelPropertySetPropertiesXML(map, card.c_str()), 0);
    const char* text = nullptr;
    EXPECT_EQ(zelPropertyGetText(out, ZEL_CARD_PROP_XML_NAMESPACE, 0, &text, nullptr), 0);
    EXPECT_STREQ(text, "a<b & \"c\" 'd' >e");
    // Directions are compared with regard to case, so "Output" is refused. Both failures record
    // the same function, whether the direction or the id could not be read.
    EXPECT_EQ(zelPropertySetPropertiesXML(map, "<Map><Card number=\"1\" direction=\"Output\"/></Map>"),
              ZEL_E_INVALID_DIRECTION);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_DIRECTION), "CZelObject::SetPropertiesXML");
    EXPECT_EQ(zelPropertySetPropertiesXML(map, "<Map><X id=\"x\" type=\"int\">1</X></Map>"), ZEL_E_XERCES);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_XERCES), "CZelObject::SetPropertiesXML");
}

}  // namespace
