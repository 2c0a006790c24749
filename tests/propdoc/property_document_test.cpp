// Property XML documents of maps, cards and adapters, against the stand-in
// engine.
#include <gtest/gtest.h>

#include <string>

#include "map/fake_engine.h"
#include "propdoc/property_document.h"
#include "support/files.h"
#include "support/last_error.h"

namespace {

class Documents : public ::testing::Test {
protected:
    void SetUp() override {
        FakeEngine::Install();
        map.reset(new CZelMap("doc", nullptr, "inputs 1 outputs 2", 18));
    }
    void TearDown() override { map.reset(); }
    std::string All(CZelObject& o, int descent) {
        CZelString<char> text;
        ZelGetAllPropertiesXML(o, text, descent);
        return text.GetPtr();
    }
    // Writes the listed properties only. The extra element is taken off the count again, so an
    // empty list passes a valid pointer with a count of 0.
    std::string Listed(CZelObject& o, std::initializer_list<int> ids) {
        std::vector<int> list(ids);
        list.push_back(-1);  // never read: keeps the array non-null for an empty list
        CZelString<char> text;
        ZelGetPropertiesXML(o, list.data(), 0, static_cast<int>(list.size()) - 1, text);
        return text.GetPtr();
    }
    // Turns the outcome of applying a document into a status, so that a table of cases can compare
    // it.
    int Apply(CZelObject& o, const std::string& xml) {
        return ZelStatusOf([&] { ZelSetPropertiesXML(o, xml.c_str()); });
    }
    CZelCard& Out(int n) { return map->GetOutputCardObject(n); }
    std::unique_ptr<CZelMap> map;
};

TEST_F(Documents, ListedPropertiesInTheirOrder) {
    CZelCard& card = map->GetInputCardObject(1);
    // Elements follow the order of the ids given, not their numeric order: 200, 0, 1, 201. An
    // empty text still gets its element, with nothing inside.
    EXPECT_EQ(Listed(card, {ZEL_CARD_PROP_NAME, ZEL_PROP_ERROR_CODE, ZEL_PROP_ERROR_MSG, ZEL_CARD_PROP_NUMBER}),
              "<Card direction=\"input\" number=\"1\"><Name id=\"200\" type=\"text\">In1</Name>"
              "<ErrorCode id=\"0\" type=\"int\">0</ErrorCode><ErrorMsg id=\"1\" type=\"text\"></ErrorMsg>"
              "<Number id=\"201\" type=\"int\">1</Number></Card>");
    EXPECT_EQ(Listed(*map, {}), "<Map/>");
    EXPECT_EQ(Listed(*map, {ZEL_MAP_PROP_OWN_160}), "<Map><Property id=\"160\" type=\"int\">0</Property></Map>");
    // An object and a pointer are left out silently; an unknown id fails.
    EXPECT_EQ(Listed(*map, {ZEL_PROP_PARENT, ZEL_MAP_PROP_GTX_CONTEXT}), "<Map/>");
    EXPECT_EQ(ZelStatusOf([&] { Listed(*map, {999}); }), ZEL_E_INVALID_PROPERTY);
    CZelString<char> text;
    // A null list is refused even when the count is 0.
    EXPECT_EQ(ZelStatusOf([&] { ZelGetPropertiesXML(*map, nullptr, 0, 0, text); }), ZEL_E_NULL_ARGUMENT);
}

TEST_F(Documents, AllPropertiesWithAndWithoutDescent) {
    CZelCard& card = Out(2);
    std::string flat = All(card, 0);
    // Searching backwards from position 0 can only match at the very start, so this checks how the
    // document begins.
    EXPECT_EQ(flat.rfind("<Card direction=\"output\" number=\"2\"><ErrorCode id=\"0\" type=\"int\">0</ErrorCode>", 0),
              0u)
        << flat;
    EXPECT_EQ(flat.find("<Adapter"), std::string::npos);
    EXPECT_NE(flat.find("<Name id=\"200\" type=\"text\">Out2</Name>"), std::string::npos);
    std::string deep = All(card, 1);
    EXPECT_NE(deep.find("<Adapter><ErrorCode id=\"0\" type=\"int\">1</ErrorCode>"), std::string::npos) << deep;
    // The 17 characters are the two end tags, 10 for the adapter and 7 for the card: the adapter
    // is the last thing inside its card.
    EXPECT_EQ(deep.substr(deep.size() - 17), "</Adapter></Card>");

    std::string whole = All(*map, 1);
    size_t in1 = whole.find("<Card direction=\"input\" number=\"1\">");
    size_t out1 = whole.find("<Card direction=\"output\" number=\"1\">");
    size_t out2 = whole.find("<Card direction=\"output\" number=\"2\">");
    // Cards follow the map's own properties, inputs before outputs and each direction by number.
    EXPECT_TRUE(in1 != std::string::npos && in1 < out1 && out1 < out2) << whole;
    EXPECT_NE(whole.find("<Warnings14 id=\"152\" type=\"int\">"), std::string::npos);
    EXPECT_LT(whole.find("<MapName"), in1);
}

TEST_F(Documents, ApplyingSelectsCardsByNumberAndDirection) {
    // The element is named X, yet the card's name is set: the id attribute selects the property,
    // and the element name plays no part.
    EXPECT_EQ(Apply(*map, "<Map><Card number=\"2\" direction=\"output\"><X id=\"200\" type=\"text\">a.txt</X>"
                          "</Card></Map>"),
              ZEL_OK);
    EXPECT_STREQ(Out(2).GetCardInfo()->name, "a.txt");
    // The rows separate failures that look alike. The card element may be in lower case, but the
    // direction must be. Card number -1 is invalid, whereas output 3 is merely not found, as there
    // are two. A value that is no number is an XML error, an unknown type word is an invalid type,
    // and a known type that does not fit property 100 is a mismatch.
    const struct {
        const char* xml;
        int status;
    } cases[] = {
        {"<Map><Card number=\"2\" direction=\"Output\"><X id=\"200\" type=\"text\">b</X></Card></Map>",
         ZEL_E_INVALID_DIRECTION},
        {"<Map><card number=\"1\" direction=\"INPUT\"/></Map>", ZEL_E_INVALID_DIRECTION},
        {"<Map><card number=\"1\" direction=\"input\"><X id=\"212\" type=\"int\">4</X></card></Map>", ZEL_OK},
        {"<Map><Card number=\"-1\" direction=\"input\"/></Map>", ZEL_E_INVALID_CARD},
        {"<Map><Card number=\"3\" direction=\"output\"/></Map>", ZEL_E_NOT_FOUND},
        {"<Map><Card number=\"one\" direction=\"output\"/></Map>", ZEL_E_XERCES},
        {"<Map><X id=\"106\" type=\"float\">1</X></Map>", ZEL_E_INVALID_PROPERTY_TYPE},
        {"<Map><X id=\"-1\" type=\"int\">1</X></Map>", ZEL_E_INVALID_PROPERTY_ID},
        {"<Map><X id=\"abc\" type=\"int\">1</X></Map>", ZEL_E_XERCES},
        {"<Map><X id=\"106\" type=\"int\">yes</X></Map>", ZEL_E_XERCES},
        {"<Map><X id=\"106\" type=\"int\"></X></Map>", ZEL_E_XERCES},
        {"<Map><X id=\"777\" type=\"int\">1</X></Map>", ZEL_E_INVALID_PROPERTY},
        {"<Map><X id=\"100\" type=\"int\">1</X></Map>", ZEL_E_TYPE_MISMATCH},
        {"<Map><Adapter/></Map>", ZEL_E_XML_MISMATCH},
        {"<Map><X id=\"106\"", ZEL_E_XERCES},
        {"", ZEL_E_XERCES},
    };
    for (const auto& c : cases) EXPECT_EQ(Apply(*map, c.xml), c.status) << c.xml;
    // Comes from the one row that succeeds, which sets property 212 to 4 on input card 1.
    EXPECT_EQ(map->GetInputCardObject(1).GetCardInfo()->mode, 4);
    EXPECT_EQ(ZelStatusOf([&] { ZelSetPropertiesXML(*map, nullptr); }), ZEL_E_NULL_ARGUMENT);
}

TEST_F(Documents, ProcessingStopsAtTheFirstFailure) {
    EXPECT_EQ(Apply(*map, "<Map><A id=\"106\" type=\"int\">7</A><B id=\"999\" type=\"int\">1</B>"
                          "<C id=\"119\" type=\"int\">7</C></Map>"),
              ZEL_E_INVALID_PROPERTY);
    // Nothing is rolled back. Property 106, before the unknown id 999, keeps its new value 7,
    // while property 119 after it is never reached and stays 0.
    EXPECT_EQ(map->GetMapOptions()->auditSwitch, 7);
    EXPECT_EQ(map->GetMapOptions()->traceSwitch, 0);
}

TEST_F(Documents, OwnDocumentsGoBackToTheObjectOrItsParent) {
    CZelCard& card = Out(1);
    card.Property(ZEL_CARD_PROP_NAME).Set("<&\"'>");
    card.Property(ZEL_CARD_PROP_MODE).Set(3);
    std::string document = All(card, 1);
    card.Property(ZEL_CARD_PROP_NAME).Set("changed");
    card.Property(ZEL_CARD_PROP_MODE).Set(0);
    // A card takes its own document directly. The values were changed after the document was read,
    // so finding the old ones again shows that it was applied.
    EXPECT_EQ(Apply(card, document), ZEL_OK);
    EXPECT_STREQ(card.GetCardInfo()->name, "<&\"'>");
    EXPECT_EQ(card.GetCardInfo()->mode, 3);
    card.Property(ZEL_CARD_PROP_NAME).Set("changed");
    EXPECT_EQ(Apply(*map, document), ZEL_OK);  // the map selects output card 1
    EXPECT_STREQ(card.GetCardInfo()->name, "<&\"'>");

    CZelObject& adapter = *card.GetAdapter();
    adapter.Property(ZEL_PROP_ERROR_MSG).Set("adapter text");
    std::string own = All(adapter, 0);
    EXPECT_EQ(own.rfind("<Adapter>", 0), 0u);
    adapter.Property(ZEL_PROP_ERROR_MSG).Set("");
    // A card passes an adapter document on to its adapter, just as the map passes on a card
    // document. The adapter also takes it directly, but refuses a document whose root is a card.
    EXPECT_EQ(Apply(card, own), ZEL_OK);
    EXPECT_STREQ(adapter.Property(ZEL_PROP_ERROR_MSG).GetText().GetPtr(), "adapter text");
    EXPECT_EQ(Apply(adapter, own), ZEL_OK);
    EXPECT_EQ(Apply(adapter, "<Card/>"), ZEL_E_XML_MISMATCH);
}

TEST_F(Documents, OnlyMapsCardsAndAdaptersHaveDocuments) {
    CZelObject connection(ZEL_TYPE_CONNECTION);
    CZelString<char> text;
    EXPECT_EQ(ZelStatusOf([&] { ZelGetAllPropertiesXML(connection, text, 0); }), ZEL_E_NOT_SUPPORTED);
    // The type is refused for a listed id as well, although id 0 is a property common to all
    // objects.
    EXPECT_EQ(ZelStatusOf([&] { Listed(connection, {0}); }), ZEL_E_NOT_SUPPORTED);
}

// A document from outside may not make the parser read files or expand
// entities without bound.
TEST_F(Documents, ExternalEntitiesAreNotFetched) {
    ZelScratchDir dir;
    ZelWriteFile(dir / "secret.txt", "SECRET");
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE Map [<!ENTITY x SYSTEM \"file://" + (dir / "secret.txt") +
                      "\">]><Map><N id=\"168\" type=\"text\">&x;</N></Map>";
    // Whether such a document is refused or applied without the entity is left open. The status is
    // only printed if the file's content turns up in the property.
    int rc = Apply(*map, xml);
    std::string value = map->Property(ZEL_MAP_PROP_RUN_TIME_APPLICATION).GetText().GetPtr();
    EXPECT_EQ(value.find("SECRET"), std::string::npos) << rc;
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE Map [<!ENTITY a \"aaaaaaaaaa\">";
    const char* prev = "a";
    std::vector<std::string> names = {"b", "c", "d", "e", "f", "g"};
    // Each entity refers ten times to the one before it. From the 10 characters of a, b expands to
    // 100, and so on up to g with 10,000,000, all from a short document. The parser has to give up
    // at its bound on expansions.
    for (const auto& n : names) {
        bomb += "<!ENTITY " + n + " \"";
        for (int i = 0; i < 10; ++i) bomb += std::string("&") + prev + ";";
        bomb += "\">";
        // prev points into a string held by names, which stays valid because the loop goes by
        // reference and the vector does not change.
        prev = n.c_str();
    }
    bomb += "]><Map><N id=\"168\" type=\"text\">&g;</N></Map>";
    EXPECT_EQ(Apply(*map, bomb), ZEL_E_XERCES);
}

}  // namespace
