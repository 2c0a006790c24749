#ifndef ZEL_TESTS_ENGINE_ORVRMGR_ADAPTER_CARD_H
#define ZEL_TESTS_ENGINE_ORVRMGR_ADAPTER_CARD_H

// A stand-alone card with the adapter of a named type, driven through libzel
// as the engine drives it: properties, transactions, Get and Put, streams.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zel.h"
#include "zel/zel_plugin.h"

class ZelAdapterCard {
public:
    ZelAdapterCard(const char* adapterName, bool input, const std::string& commandLine) {
        EXPECT_EQ(0, zelCardCreate(&card_));
        EXPECT_EQ(0, zelPropertySetInteger(card_, ZEL_CARD_PROP_DIRECTION, 0, input ? 1 : 0));
        status_ = zelCardOverrideAdapter(card_, adapterName, 0);
        if (status_ == 0) status_ = zelCardGetAdapterObject(card_, &adapter_);
        if (adapter_) SetCommandLine(commandLine);
    }
    ~ZelAdapterCard() {
        if (card_) zelObjectDestroy(card_);
    }
    ZelAdapterCard(const ZelAdapterCard&) = delete;
    ZelAdapterCard& operator=(const ZelAdapterCard&) = delete;

    // The status of making the adapter (0 when it exists).
    int status() const { return status_; }
    ZELOBJ* card() const { return card_; }
    ZELOBJ* adapter() const { return adapter_; }

    void SetCommandLine(const std::string& text) {
        ASSERT_EQ(0, zelPropertySetText(adapter_, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, text.c_str(), 0));
    }
    void SetInteger(int id, int value) { ASSERT_EQ(0, zelPropertySetInteger(adapter_, id, 0, value)); }

    int Validate() { return zelAdaptValidateProperties(adapter_); }
    int Begin() { return zelAdaptBeginTransaction(adapter_, nullptr); }
    int End(int value) { return zelAdaptEndTransaction(adapter_, nullptr, value); }
    int Get() { return zelAdaptGet(adapter_, nullptr); }
    int Put() { return zelAdaptPut(adapter_, nullptr); }

    ZELOBJ* InputStream() {
        ZELOBJ* s = nullptr;
        zelAdaptGetInputStreamObject(adapter_, &s);
        return s;
    }
    ZELOBJ* OutputStream() {
        ZELOBJ* s = nullptr;
        zelAdaptGetOutputStreamObject(adapter_, &s);
        return s;
    }

    // The input stream's bytes; the stream is emptied as the engine does.
    std::string TakeInput() {
        ZELOBJ* s = InputStream();
        std::string out = StreamText(s);
        zelStreamSetSize(s, 0);
        return out;
    }
    // Replaces the output stream's content.
    void SetOutput(const std::string& data) {
        ZELOBJ* s = OutputStream();
        zelStreamSetSize(s, 0);
        if (!data.empty()) zelStreamWrite(s, data.data(), static_cast<unsigned>(data.size()));
    }
    // Puts `data` and empties the stream after a successful Put.
    int PutText(const std::string& data) {
        SetOutput(data);
        int rc = Put();
        if (rc >= 0) zelStreamSetSize(OutputStream(), 0);
        return rc;
    }

    // Every burst until the adapter answers 1 or 2 (or fails): the results
    // and the bursts' bytes.
    struct Bursts {
        std::vector<int> results;
        std::vector<std::string> data;
        std::string All() const {
            std::string all;
            for (const std::string& d : data) all += d;
            return all;
        }
    };
    Bursts ReadAll(int maxBursts = 100000) {
        Bursts b;
        for (int i = 0; i < maxBursts; ++i) {
            int rc = Get();
            b.results.push_back(rc);
            if (rc < 0) break;
            b.data.push_back(TakeInput());
            if (rc != 0) break;
        }
        return b;
    }

    int ProviderCode() {
        int code = 0;
        zelPropertyGetInteger(adapter_, ZEL_ADAPTER_PROP_PROVIDER_CODE, 0, &code);
        return code;
    }
    std::string ProviderMsg() {
        const char* text = nullptr;
        zelPropertyGetText(adapter_, ZEL_ADAPTER_PROP_PROVIDER_MSG, 0, &text, nullptr);
        return text ? text : "";
    }

    static std::string StreamText(ZELOBJ* s) {
        unsigned size = 0;
        zelStreamGetSize(s, &size);
        std::string out(size, '\0');
        zelStreamSeek(s, 0, ZEL_STREAM_SEEK_SET);
        unsigned got = 0;
        if (size) zelStreamRead(s, &out[0], size, &got);
        out.resize(got);
        return out;
    }

private:
    ZELOBJ* card_ = nullptr;
    ZELOBJ* adapter_ = nullptr;
    int status_ = 0;
};

// Starts the interface once for a test program.
class ZelEngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(0, zelInitAPI(0)); }
    void TearDown() override { zelTermAPI(); }
};

#endif
