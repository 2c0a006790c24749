// Cards and the rules of the card and map properties, against the stand-in
// engine.
#include <gtest/gtest.h>

#include <string>

#include "fake_engine.h"
#include "support/last_error.h"

namespace {

class Cards : public ::testing::Test {
protected:
    void SetUp() override {
        FakeEngine::Install();
        // 18 is the number of characters in the text without its terminator, so a changed text
        // needs a changed number.
        map.reset(new CZelMap("cards", nullptr, "inputs 2 outputs 3", 18));
    }
    void TearDown() override { map.reset(); }
    CZelCard& In(int n) { return map->GetInputCardObject(n); }
    CZelCard& Out(int n) { return map->GetOutputCardObject(n); }
    int Get(CZelObject& o, int id) { return o.Property(id).GetInt(); }
    std::unique_ptr<CZelMap> map;
};

TEST_F(Cards, NumberAndDirectionCountPerDirection) {
    EXPECT_EQ(Get(In(1), ZEL_CARD_PROP_NUMBER), 1);
    EXPECT_EQ(Get(In(1), ZEL_CARD_PROP_DIRECTION), 1);
    EXPECT_EQ(Get(Out(1), ZEL_CARD_PROP_NUMBER), 1);
    EXPECT_EQ(Get(Out(1), ZEL_CARD_PROP_DIRECTION), 0);
    EXPECT_EQ(Get(Out(3), ZEL_CARD_PROP_NUMBER), 3);
    Out(1).Property(ZEL_CARD_PROP_NUMBER).Set(9);  // ignored
    // The record numbers cards across both directions, while the property counts within one. With
    // two inputs, the first output is record number 2 + 1 = 3 but reads as 1, and the ignored 9
    // must leave that 3 alone.
    EXPECT_EQ(Out(1).GetCardInfo()->number, 3);
    Out(1).GetCardInfo()->flags = ZEL_CARD_FLAG_REUSE_WORK;
    // Writing 3 may only add the input bit. The reuse bit is set beforehand so that a write
    // replacing the whole flags word would show.
    Out(1).Property(ZEL_CARD_PROP_DIRECTION).Set(3);
    EXPECT_EQ(Out(1).GetCardInfo()->flags, ZEL_CARD_FLAG_REUSE_WORK | ZEL_CARD_FLAG_INPUT);
}

TEST_F(Cards, CodedIntegerRules) {
    // Each row gives the code written, the code read back and the value the record must hold.
    // Codes and stored values differ: backup-when 10 is stored as 1 and 11 as 0. The member
    // pointer lets one loop check a different field per row.
    const struct {
        int id;
        int written;
        int read;
        int tagCardInfo::*field;
        int fieldValue;
    } ok[] = {
        {ZEL_CARD_PROP_BACKUP_WHEN, 10, 10, &tagCardInfo::backupWhen, 1},
        {ZEL_CARD_PROP_BACKUP_WHEN, 11, 11, &tagCardInfo::backupWhen, 0},
        {ZEL_CARD_PROP_BACKUP_FILE_NAME, 2, 2, &tagCardInfo::backupFileName, 1},
        {ZEL_CARD_PROP_BACKUP_FILE_NAME, 0, 0, &tagCardInfo::backupFileName, 0},
        {ZEL_CARD_PROP_BACKUP_ACTION, 8, 8, &tagCardInfo::backupAction, 1},
        {ZEL_CARD_PROP_BACKUP_ACTION, 1, 1, &tagCardInfo::backupAction, 0},
    };
    CZelCard& card = In(1);
    for (const auto& c : ok) {
        card.Property(c.id).Set(c.written);
        EXPECT_EQ(Get(card, c.id), c.read) << c.id;
        EXPECT_EQ(card.GetCardInfo()->*c.field, c.fieldValue) << c.id;
    }
    const int bad[][2] = {{ZEL_CARD_PROP_BACKUP_WHEN, 12},
                          {ZEL_CARD_PROP_BACKUP_FILE_NAME, 1},
                          {ZEL_CARD_PROP_BACKUP_ACTION, 0},
                          {ZEL_CARD_PROP_REUSE_WORK_AREA, 1}};
    // These codes are refused, not rounded to a neighbour: backup-when takes 10 and 11 but not 12,
    // and reuse-work-area takes 0 and 2 but not 1.
    for (const auto& b : bad) {
        EXPECT_EQ(ZelStatusOf([&] { card.Property(b[0]).Set(b[1]); }), ZEL_E_INVALID_ARGUMENT) << b[0];
    }
    // Code 2 sets one bit in the flags and 0 clears it again. The input bit sits in the same word
    // and must survive both writes.
    card.Property(ZEL_CARD_PROP_REUSE_WORK_AREA).Set(2);
    EXPECT_EQ(card.GetCardInfo()->flags, ZEL_CARD_FLAG_INPUT | ZEL_CARD_FLAG_REUSE_WORK);
    EXPECT_EQ(Get(card, ZEL_CARD_PROP_REUSE_WORK_AREA), 2);
    card.Property(ZEL_CARD_PROP_REUSE_WORK_AREA).Set(0);
    EXPECT_EQ(card.GetCardInfo()->flags, ZEL_CARD_FLAG_INPUT);
}

TEST_F(Cards, AttachedFieldsAndTheBackupPath) {
    CZelCard& card = Out(2);
    tagCardInfo& info = *card.GetCardInfo();
    card.Property(ZEL_CARD_PROP_MODE).Set(7);
    card.Property(ZEL_CARD_PROP_DOCUMENT_VERIFICATION).Set(300);  // an 8-bit field
    card.Property(ZEL_CARD_PROP_XML_NAMESPACE).Set("urn:x");
    EXPECT_EQ(info.mode, 7);
    // An oversized number is cut to its low byte without an error: 300 - 256 = 44. Text that is
    // too long is refused instead.
    EXPECT_EQ(info.documentVerification, 300 & 0xFF);
    EXPECT_STREQ(info.xmlNameSpace, "urn:x");
    // A name longer than its 32 characters is refused, the field unchanged.
    EXPECT_EQ(ZelStatusOf([&] { card.Property(ZEL_CARD_PROP_NAME).Set(std::string(33, 'n').c_str()); }),
              ZEL_E_NOT_RESIZABLE);
    EXPECT_STREQ(info.name, "Out2");

    // Directory and file name are two views of the single `backupPath`. Setting the name with no
    // directory yet still writes the separator, giving "/b.bak"; setting the directory later
    // replaces only what stands before the last slash.
    card.Property(ZEL_CARD_PROP_BACKUP_FILE_NAME_CUSTOM).Set("b.bak");
    EXPECT_STREQ(info.backupPath, "/b.bak");
    card.Property(ZEL_CARD_PROP_BACKUP_DIRECTORY_CUSTOM).Set("/var/backup");
    EXPECT_STREQ(info.backupPath, "/var/backup/b.bak");
    EXPECT_STREQ(card.Property(ZEL_CARD_PROP_BACKUP_DIRECTORY_CUSTOM).GetText().GetPtr(), "/var/backup");
    EXPECT_STREQ(card.Property(ZEL_CARD_PROP_BACKUP_FILEPATH).GetText().GetPtr(), "/var/backup/b.bak");
    // A joined path that would not fit its 256 characters is refused whole.
    std::string longDir(250, 'd');
    // 250 characters of directory, one slash and the five of "b.bak" make 256, which is already
    // too long. The old path must stay whole, not half replaced.
    EXPECT_EQ(ZelStatusOf([&] { card.Property(ZEL_CARD_PROP_BACKUP_DIRECTORY_CUSTOM).Set(longDir.c_str()); }),
              ZEL_E_INVALID_ARGUMENT);
    EXPECT_STREQ(info.backupPath, "/var/backup/b.bak");
}

TEST_F(Cards, TheAdapterIsMadeOnceAndReplacedWhenTheTypeChanges) {
    CZelCard& card = In(1);
    CZelObject* first = card.GetAdapter();
    EXPECT_EQ(card.GetAdapter(), first);
    EXPECT_EQ(FakeEngine::adaptersMade, 1);
    // The name decides here, not the number: "FILE" resolves to type 1, which the card already
    // has, so 99 is disregarded and the adapter object stays.
    card.OverrideAdapter("FILE", 99);  // the same type by name: kept
    EXPECT_EQ(card.PeekAdapter(), first);
    EXPECT_EQ(ZelStatusOf([&] { card.OverrideAdapter("NOSUCH", 0); }), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(card.GetAdapterType(), 1);
    // With a null name the number counts. The old adapter goes at once, but a new one is made only
    // by the next `GetAdapter`, so `PeekAdapter` gives null in between.
    card.OverrideAdapter(nullptr, 2);
    EXPECT_EQ(card.PeekAdapter(), nullptr);
    EXPECT_EQ(FakeEngine::adaptersDestroyed, 1);
    CZelObject* second = card.GetAdapter();
    EXPECT_EQ(second->Property(ZEL_PROP_ERROR_CODE).GetInt(), 2);  // the stand-in records the type
    // The type has to change after the failure is armed, since `GetAdapter` would otherwise hand
    // back the adapter it already has and never reach the engine.
    FakeEngine::failAdapter = ZEL_E_CONNECTION;
    card.OverrideAdapter(nullptr, 1);
    EXPECT_EQ(ZelStatusOf([&] { card.GetAdapter(); }), ZEL_E_CONNECTION);
}

TEST_F(Cards, ABusyAdapterWaitsForTheCard) {
    CZelCard& card = In(2);
    card.GetAdapter();
    // A busy adapter cannot be destroyed when the type changes, so the count stays at 0 and the
    // card keeps it aside. Destroying the map then ends two adapters: the one set aside and its
    // replacement.
    FakeEngine::busyAdapters = 1;
    card.OverrideAdapter(nullptr, 2);
    EXPECT_EQ(FakeEngine::adaptersDestroyed, 0);
    card.GetAdapter();
    map.reset();
    EXPECT_EQ(FakeEngine::adaptersDestroyed, 2);  // both, with force
}

TEST_F(Cards, UpdatingTheRecordDropsTheAdapter) {
    CZelCard& card = In(1);
    card.GetAdapter();
    tagCardInfo fresh = *card.GetCardInfo();
    memset(fresh.name, 'z', sizeof fresh.name);  // not terminated: cut at its last character
    // The type in the copied record is unchanged, yet the adapter is dropped all the same. An
    // adapter pointer fetched earlier must not be used after this call.
    card._UpdateCardInfo(&fresh);
    EXPECT_EQ(card.PeekAdapter(), nullptr);
    EXPECT_EQ(card.Property(ZEL_CARD_PROP_NAME).GetText().GetLen(), 32u);
}

TEST_F(Cards, AStandAloneCardOwnsItsRecordAndBareMap) {
    auto* card = new CZelCard(1);
    CZelMap& bare = card->GetMap();
    EXPECT_EQ(bare.GetCardCount(), 0);
    EXPECT_EQ(bare.GetMapOptions(), nullptr);
    EXPECT_EQ(card->GetCardInfo()->number, 0);
    EXPECT_EQ(ZelStatusOf([&] { bare.Property(ZEL_MAP_PROP_AUDIT_FILENAME).GetInt(); }), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(ZelStatusOf([&] { card->_Init(bare, card->GetCardInfo()); }), ZEL_E_ILLEGAL_CALL);
    delete card;
    CZelCard unbound;
    EXPECT_EQ(ZelStatusOf([&] { unbound.GetMap(); }), ZEL_E_NO_PARENT);
    EXPECT_EQ(ZelStatusOf([&] { unbound._Init(*map, nullptr); }), ZEL_E_NULL_ARGUMENT);
}

// The rules of the map's mapped properties, on a map over zeroed records.
class MapProps : public ::testing::Test {
protected:
    void SetUp() override {
        FakeEngine::Install();
        map.reset(new CZelMap("props", &options, nullptr, 0, nullptr, nullptr));
        // Checks read the record through the pointer the map hands out rather than through
        // `options`, so they look at what the map itself uses.
        o = map->GetMapOptions();
    }
    void Set(int id, int value) { map->Property(id).Set(value); }
    int Get(int id) { return map->Property(id).GetInt(); }
    // Declared before `map`, so it is destroyed after it and stays valid for the map's whole life.
    tagExecutionOptions options{};
    std::unique_ptr<CZelMap> map;
    tagExecutionOptions* o = nullptr;
};

TEST_F(MapProps, ContentLevelsShareOneWord) {
    Set(ZEL_MAP_PROP_TRACE_RULES_CONTENT, 2);
    Set(ZEL_MAP_PROP_TRACE_INPUT_CONTENT, 2);
    Set(ZEL_MAP_PROP_TRACE_INPUT_CONTENT, 0);
    EXPECT_EQ(Get(ZEL_MAP_PROP_TRACE_INPUT_CONTENT), 0);
    Set(ZEL_MAP_PROP_TRACE_INPUT_CONTENT, 3);
    EXPECT_EQ(Get(ZEL_MAP_PROP_TRACE_INPUT_CONTENT), 3);
    EXPECT_EQ(o->traceInputLevel, 3);
    EXPECT_EQ(o->traceRulesLevel, 2);
    EXPECT_EQ(Get(ZEL_MAP_PROP_TRACE_RULES_CONTENT), 2);
    EXPECT_EQ(ZelStatusOf([&] { Set(ZEL_MAP_PROP_TRACE_RULES_CONTENT, 3); }), ZEL_E_INVALID_ARGUMENT);
}

TEST_F(MapProps, WorkspaceLocationAndPrefix) {
    Set(ZEL_MAP_PROP_WORKSPACE_LOCATION, 1);     // WorkspaceLocation 1: mode 2
    Set(ZEL_MAP_PROP_WORKSPACE_FILE_PREFIX, 1);  // WorkspaceFilePrefix 1 leaves mode 2
    EXPECT_EQ(o->workspaceMode, 2);
    Set(ZEL_MAP_PROP_WORKSPACE_LOCATION, 0);
    EXPECT_EQ(o->workspaceMode, 1);
    EXPECT_EQ(Get(ZEL_MAP_PROP_WORKSPACE_FILE_PREFIX), 1);
    o->workspaceMode = 7;
    EXPECT_EQ(ZelStatusOf([&] { Get(ZEL_MAP_PROP_WORKSPACE_LOCATION); }), ZEL_E_INVALID_ARGUMENT);
}

TEST_F(MapProps, AuditAndValidationRules) {
    Set(ZEL_MAP_PROP_AUDIT_FILENAME, 2);
    Set(ZEL_MAP_PROP_AUDIT_FILENAME, 0);
    EXPECT_EQ(Get(ZEL_MAP_PROP_AUDIT_FILENAME), 2);
    Set(ZEL_MAP_PROP_CV_SIZE_ERROR, 1);  // inverted
    EXPECT_EQ(o->cvSizeError, 0);
    Set(ZEL_MAP_PROP_CV_VALIDATION_ERROR, 1);  // not inverted
    EXPECT_EQ(o->cvValidationError, 1);
    Set(ZEL_MAP_PROP_AUDIT_BURST_DATA, 3);
    Set(ZEL_MAP_PROP_AUDIT_BURST_DATA_SIZE_VALIDATION, 1);
    EXPECT_EQ(o->auditBurst, 0x10003u);
    EXPECT_EQ(Get(ZEL_MAP_PROP_AUDIT_BURST_DATA), 3);
    EXPECT_EQ(ZelStatusOf([&] { Set(ZEL_MAP_PROP_AUDIT_BURST_DATA, 4); }), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(o->auditBurst, 0x10003u);
    Set(ZEL_MAP_PROP_AUDIT_FILENAME_ACTION, 2);
    EXPECT_EQ(o->auditFileAction, 1);
}

TEST_F(MapProps, WarningSlots) {
    o->warnings = 0xFFFFFFFFu;
    Set(ZEL_MAP_PROP_WARNINGS21, 16);  // slot 2
    EXPECT_EQ(o->warnings, 0xFFFFFFFFu & ~((1u << 18) | (1u << 2)));
    EXPECT_EQ(Get(ZEL_MAP_PROP_WARNINGS21), 16);
    unsigned before = o->warnings;
    Set(ZEL_MAP_PROP_WARNINGS21, 7);  // changes nothing, no error
    EXPECT_EQ(o->warnings, before);
    Set(ZEL_MAP_PROP_WARNINGS34, 0);  // slot 7, upper bit set, lower clear
    EXPECT_EQ(o->warnings & ((1u << 23) | (1u << 7)), 1u << 23);
    EXPECT_EQ(Get(ZEL_MAP_PROP_WARNINGS34), 0);
    Set(ZEL_MAP_PROP_WARNINGS34, 32);
    EXPECT_EQ(Get(ZEL_MAP_PROP_WARNINGS34), 32);
}

TEST_F(MapProps, PathPartsOfTheAuditAndTracePaths) {
    strcpy(o->auditPath, "plain.log");
    EXPECT_STREQ(map->Property(ZEL_MAP_PROP_AUDIT_DIRECTORY_CUSTOM_VALUE).GetText().GetPtr(), "");
    EXPECT_STREQ(map->Property(ZEL_MAP_PROP_AUDIT_FILENAME_CUSTOM_VALUE).GetText().GetPtr(), "plain.log");
    map->Property(ZEL_MAP_PROP_AUDIT_FILENAME_CUSTOM_VALUE).Set("a.log");
    EXPECT_STREQ(o->auditPath, "/a.log");
    map->Property(ZEL_MAP_PROP_TRACE_DIRECTORY_CUSTOM_VALUE).Set("/tmp/t");
    map->Property(ZEL_MAP_PROP_TRACE_FILENAME_CUSTOM_VALUE).Set("run.trc");
    EXPECT_STREQ(o->tracePath, "/tmp/t/run.trc");
    std::string longName(260, 'f');
    EXPECT_EQ(ZelStatusOf([&] { map->Property(ZEL_MAP_PROP_TRACE_FILENAME_CUSTOM_VALUE).Set(longName.c_str()); }),
              ZEL_E_INVALID_ARGUMENT);
    EXPECT_STREQ(o->tracePath, "/tmp/t/run.trc");
    EXPECT_EQ(ZelStatusOf([&] { map->Property(ZEL_MAP_PROP_COMMON_TRACE_FILE).Set(std::string(264, 'c').c_str()); }),
              ZEL_E_NOT_RESIZABLE);
}

TEST_F(MapProps, NamesAndUnnamedIds) {
    EXPECT_STREQ(map->LookupPropertyName(ZEL_MAP_PROP_BURST_NUMBER), "BurstNumber");
    EXPECT_STREQ(map->LookupPropertyName(ZEL_MAP_PROP_OWN_160), "Property");
    EXPECT_STREQ(map->LookupPropertyName(ZEL_MAP_PROP_OWN_161), "Property");
    Set(ZEL_MAP_PROP_OWN_160, 5);
    EXPECT_EQ(Get(ZEL_MAP_PROP_OWN_160), 5);
    EXPECT_EQ(ZelStatusOf([&] { Get(ZEL_MAP_FIRST_PROP + ZEL_MAP_PROP_COUNT); }), ZEL_E_INVALID_PROPERTY);
    EXPECT_EQ(map->Property(ZEL_MAP_PROP_GTX_CONTEXT).GetType(), ZEL_PROP_POINTER);
}

}  // namespace
