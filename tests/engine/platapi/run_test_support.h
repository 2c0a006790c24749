#ifndef ZEL_TESTS_ENGINE_PLATAPI_RUN_TEST_SUPPORT_H
#define ZEL_TESTS_ENGINE_PLATAPI_RUN_TEST_SUPPORT_H

// Running small maps through libzel as a host does: the map text (with
// "{dir}" standing for a scratch directory) is written to a file, loaded
// with zelMapLoadFile and run with zelMapRun; the result is the map's
// ErrorCode and ErrorMsg, and the audit document when one was kept.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/files.h"
#include "zel.h"

namespace runtest {

// The engine's result codes (docs/running.md).
enum Code {
    kOk = 0,
    kAborted = 1,
    kRecordFailed = 2,
    kMapFailed = 3,
    kInputFailed = 4,
    kOutputFailed = 5,
    kDuplicateKey = 6,
    kBurstLimit = 7,
    kBurstsDropped = 8,
    kWorkspace = 9,
    kSetup = 10,
};

struct Outcome {
    int code = -1;
    std::string message;
    std::string audit;
};

class Engine : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(0, zelInitAPI(0)); }
    void TearDown() override { zelTermAPI(); }
};

inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

inline int IntegerProperty(ZELOBJ* object, int id) {
    int value = -1;
    EXPECT_EQ(0, zelPropertyGetInteger(object, id, 0, &value));
    return value;
}

inline std::string TextProperty(ZELOBJ* object, int id) {
    const char* text = nullptr;
    unsigned length = 0;
    EXPECT_EQ(0, zelPropertyGetText(object, id, 0, &text, &length));
    return text ? std::string(text, length) : std::string();
}

inline std::string AuditOf(ZELOBJ* map) {
    unsigned length = 0;
    if (zelMapGetAuditDataLen(map, &length) != 0 || length == 0) return std::string();
    std::vector<unsigned char> data(length);
    unsigned char* p = data.data();
    EXPECT_EQ(0, zelMapGetAuditData(map, &p));
    return std::string(data.begin(), data.end());
}

// A map loaded from a text, in a scratch directory that also holds its data.
class MapFixture {
public:
    explicit MapFixture(const std::string& text, const std::string& name = "t.map") {
        // Other suites of the program may have ended the interface: a map
        // made without it has no pause event.
        EXPECT_EQ(0, zelInitAPI(0));
        path_ = dir_ / name;
        ZelWriteFile(path_, Replace(text, "{dir}", dir_.path()));
        status_ = zelMapLoadFile(&map_, path_.c_str());
        if (status_ != 0) {
            std::vector<char> buffer(65536);
            unsigned length = static_cast<unsigned>(buffer.size());
            zelMapGetLoadDiagnostic(buffer.data(), &length);
            diagnostic_ = buffer.data();
        }
    }
    ~MapFixture() {
        if (map_) zelMapUnload(map_);
    }
    MapFixture(const MapFixture&) = delete;
    MapFixture& operator=(const MapFixture&) = delete;

    ZELOBJ* map() const { return map_; }
    // Hands the map over to the caller, who unloads it.
    ZELOBJ* Release() {
        ZELOBJ* map = map_;
        map_ = nullptr;
        return map;
    }
    int status() const { return status_; }
    const std::string& diagnostic() const { return diagnostic_; }
    const ZelScratchDir& dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ / name; }
    void Write(const std::string& name, const std::string& data) const { ZelWriteFile(dir_ / name, data); }
    std::string Read(const std::string& name) const { return ZelReadFile(dir_ / name); }
    bool Exists(const std::string& name) const { return ZelFileExists(dir_ / name); }

    Outcome Run() {
        Outcome o;
        EXPECT_EQ(0, zelMapRun(map_));
        o.code = IntegerProperty(map_, ZEL_PROP_ERROR_CODE);
        o.message = TextProperty(map_, ZEL_PROP_ERROR_MSG);
        o.audit = AuditOf(map_);
        return o;
    }

    ZELOBJ* Input(int n) const {
        ZELOBJ* c = nullptr;
        EXPECT_EQ(0, zelMapGetInputCardObject(map_, n, &c));
        return c;
    }
    ZELOBJ* Output(int n) const {
        ZELOBJ* c = nullptr;
        EXPECT_EQ(0, zelMapGetOutputCardObject(map_, n, &c));
        return c;
    }

private:
    ZelScratchDir dir_;
    std::string path_;
    ZELOBJ* map_ = nullptr;
    int status_ = -1;
    std::string diagnostic_;
};

inline void SetInt(ZELOBJ* object, int id, int value) { ASSERT_EQ(0, zelPropertySetInteger(object, id, 0, value)); }
inline void SetText(ZELOBJ* object, int id, const std::string& value) {
    ASSERT_EQ(0, zelPropertySetText(object, id, 0, value.c_str(), 0));
}

// Whether `text` holds `part`.
inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A map that copies In to Out, the text upper-cased, in small bursts; with
// Rows() for its input ("1,row1\n2,row2\n...").
inline const char* const kCopyMap = R"(map copy
input In
  adapter FILE "path={dir}/in.csv"
  FetchUnit = 64
  format csv
  field n integer
  field text text
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In
  field n = n
  field text = upper(text)
)";

inline std::string Rows(int n, const char* text = "row") {
    std::string s;
    for (int i = 1; i <= n; ++i) s += std::to_string(i) + "," + text + std::to_string(i) + "\n";
    return s;
}

inline ZELOBJ* AdapterOf(ZELOBJ* card) {
    ZELOBJ* a = nullptr;
    EXPECT_EQ(0, zelCardGetAdapterObject(card, &a));
    return a;
}

}  // namespace runtest

#endif
