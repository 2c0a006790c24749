// A property document that the XML library refuses leaves its reason in the
// simple trace, beside the status the caller gets.
#include <gtest/gtest.h>

#include <string>

#include "frame/simple_trace.h"
#include "map/fake_engine.h"
#include "propdoc/property_document.h"
#include "support/files.h"
#include "support/last_error.h"

namespace {

// The simple trace of the library in a scratch file for one test.
class TracedDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        FakeEngine::Install();
        map.reset(new CZelMap("doc", nullptr, "inputs 1 outputs 1", 18));
        saved = vrsg_pTrace;
        vrsg_pTrace = new CZelSimpleTrace((dir / "trace.log").c_str());
    }
    void TearDown() override { CloseTrace(); }
    std::string CloseTrace() {
        if (vrsg_pTrace != saved) {
            delete vrsg_pTrace;
            vrsg_pTrace = saved;
        }
        return ZelReadFile(dir / "trace.log");
    }
    ZelScratchDir dir;
    CZelSimpleTrace* saved = nullptr;
    std::unique_ptr<CZelMap> map;
};

TEST_F(TracedDocuments, ARefusedDocumentLeavesItsReasonInTheTrace) {
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE Map [<!ENTITY a \"aaaaaaaaaa\">";
    const char* prev = "a";
    const char* names[] = {"b", "c", "d", "e", "f", "g"};
    for (const char* n : names) {
        bomb += std::string("<!ENTITY ") + n + " \"";
        for (int i = 0; i < 10; ++i) bomb += std::string("&") + prev + ";";
        bomb += "\">";
        prev = n;
    }
    bomb += "]><Map><N id=\"168\" type=\"text\">&g;</N></Map>";
    const struct {
        std::string xml;
        const char* reason;  // after "*ERR: Xerces function failed: " in the trace
    } cases[] = {
        {"<Map><X id=\"106\"", "the document is not well-formed"},
        {"", "the document is not well-formed"},
        {bomb, "the document is not well-formed"},  // past the bound on entity expansions
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZelStatusOf([&] { ZelSetPropertiesXML(*map, c.xml.c_str()); }), ZEL_E_XERCES) << c.xml.substr(0, 40);
    }
    std::string trace = CloseTrace();
    size_t at = 0;
    for (const auto& c : cases) {
        size_t found = trace.find(std::string("*ERR: Xerces function failed: ") + c.reason, at);
        EXPECT_NE(found, std::string::npos) << c.reason << "\n" << trace;
        if (found != std::string::npos) at = found + 1;
    }
}

// A property whose registered name cannot name an XML element: the document
// is refused with the XML library's reason in the trace, and the object's
// other documents are unharmed.
TEST_F(TracedDocuments, APropertyNameThatCannotNameAnElementIsReported) {
    const int descriptors[] = {ZEL_PROP_INTEGER};
    map->NewPropertySet(500, 1, descriptors);
    const ZEL_PROPNAME_ENTRY names[] = {{500, "not a name"}};
    map->NewPropertyNameLookup(names, 1);
    CZelString<char> text;
    EXPECT_EQ(ZelStatusOf([&] { ZelGetAllPropertiesXML(*map, text, 0); }), ZEL_E_XERCES);
    const int listed[] = {ZEL_MAP_PROP_AUDIT_SWITCH};
    EXPECT_EQ(ZelStatusOf([&] { ZelGetPropertiesXML(*map, listed, 0, 1, text); }), 0);
    EXPECT_NE(std::string(text.GetPtr()).find("<AuditSwitch id=\"106\""), std::string::npos) << text.GetPtr();
    std::string trace = CloseTrace();
    EXPECT_NE(trace.find("*ERR: Xerces function failed: "), std::string::npos) << trace;
    EXPECT_NE(trace.find("(code="), std::string::npos) << trace;
}

}  // namespace
