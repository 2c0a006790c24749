// XML INI names of every letter case with digits, and files edited by hand
// with carriage returns and tabs.
#include "zel.h"

#include <gtest/gtest.h>

#include <string>

#include "support/files.h"

namespace {

TEST(XmlIniNames, LettersOfBothCasesAndDigitsMakeNames) {
    ZELXMLINI* ini = nullptr;
    ASSERT_EQ(zelXmlIniCreate(&ini), 0);
    const struct {
        const char* name;
        int written;
    } cases[] = {
        {"Zone9", 1}, {"aZ09", 1}, {"MIXEDcase", 1}, {"z", 1},
        {"{x", 0},    {"@x", 0},   {"Z{", 0},        {"a:b", 0}, {"[x]", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zelXmlIniSetText(ini, "v", nullptr, "Cfg", c.name, nullptr), c.written) << c.name;
        EXPECT_STREQ(zelXmlIniGetText(ini, "<absent>", nullptr, "Cfg", c.name, nullptr), c.written ? "v" : "<absent>")
            << c.name;
    }
    zelXmlIniDestroy(ini);
}

// The line ends and indentation of the file are no part of the values.
TEST(XmlIniNames, CarriageReturnsAndTabsOfAHandEditedFileAreNoPartOfTheValues) {
    ZelScratchDir dir;
    const std::string path = dir / "edited.xml";
    ZelWriteFile(path, "<?xml version=\"1.0\"?>\r\n<Cfg>\r\n\t<Host>db.example\t\r\n\t</Host>\r\n"
                       "\t<Port>5432\r\n</Port>\r\n</Cfg>\r\n");
    ZELXMLINI* ini = nullptr;
    ASSERT_EQ(zelXmlIniCreate(&ini), 0);
    ASSERT_EQ(zelXmlIniLoad(ini, path.c_str(), nullptr), 0);
    EXPECT_STREQ(zelXmlIniGetText(ini, "", nullptr, "Cfg", "Host", nullptr), "db.example");
    EXPECT_EQ(zelXmlIniGetInt(ini, 0, nullptr, "Cfg", "Port", nullptr), 5432);
    EXPECT_STREQ(zelXmlIniGetText(ini, "", nullptr, "Cfg", "Port", nullptr), "5432");
    zelXmlIniDestroy(ini);
}

}  // namespace
