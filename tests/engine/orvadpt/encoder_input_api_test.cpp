// The encoders given input that is not of their encoding, empty input, and
// sizes whose output could not be held, through libzel's encoder functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zel.h"

namespace {

int Execute(const char* encoder, const void* input, size_t size, int direction, std::string* output = nullptr) {
    void* out = nullptr;
    size_t outSize = 12345;
    int rc = zelEncoderExecute(encoder, reinterpret_cast<intptr_t>(input), static_cast<intptr_t>(size),
                               reinterpret_cast<intptr_t>(&out), reinterpret_cast<intptr_t>(&outSize), direction);
    if (rc == 0) {
        if (output) output->assign(static_cast<const char*>(out), outSize);
        EXPECT_EQ(zelEncoderFreeData(encoder, out), 0);
    }
    return rc;
}

int Decode(const char* encoder, const std::string& input) {
    return Execute(encoder, input.data(), input.size(), ZEL_DECODE);
}

TEST(EncoderInput, CharactersOutsideTheAlphabet) {
    struct Case {
        const char* encoder;
        std::string input;
        int status;
    } cases[] = {
        {"HEX", "0 ", -1002},            // below '0'
        {"HEX", "@0", -1002},            // between '9' and 'A'
        {"HEX", "0g", -1002},            // past 'f'
        {"HEX", std::string("\xff\x00", 2), -1002},
        {"HEX", "0 1", -1001},           // the length is checked first
        {"BASE64", "Zm9~", -1012},       // past 'z'
        {"BASE64", "Zm9\xff", -1012},
        {"BASE64", "Zm 9", -1012},
        {"BASE64", "Zg=", -1011},
        {"BASE64", "Z=g=", -1012},       // padding inside the last group
        {"BASE64", "====", -1012},
        {"BASE64", "Zg==Zg==", -1012},   // padding before the last group
        {"BASE64", "Zm8", -1011},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.encoder, c.input), c.status) << c.encoder << " " << c.input;
}

TEST(EncoderInput, EmptyInputNeedsNoPointer) {
    for (const char* encoder : {"HEX", "BASE64"}) {
        for (int direction : {ZEL_ENCODE, ZEL_DECODE}) {
            std::string out = "x";
            EXPECT_EQ(Execute(encoder, nullptr, 0, direction, &out), 0) << encoder;
            EXPECT_EQ(out, "");
        }
    }
    void* out = nullptr;
    EXPECT_EQ(zelEncoderExecute("BASE64", reinterpret_cast<intptr_t>("ab"), 2, reinterpret_cast<intptr_t>(&out), 0,
                                ZEL_ENCODE),
              ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelEncoderExecute("HEX", reinterpret_cast<intptr_t>("ab"), 2, reinterpret_cast<intptr_t>(&out), 0,
                                ZEL_DECODE),
              ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Execute(nullptr, "ab", 2, ZEL_ENCODE), ZEL_E_LOAD_LIBRARY) << "no encoder named";
}

TEST(EncoderInput, OutputTooLargeToHoldIsRefusedBeforeReading) {
    // The input is not read: the size alone tells that the output would not
    // fit the address space.
    const char small[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(Execute("HEX", small, SIZE_MAX / 2 + 1, ZEL_ENCODE), ZEL_E_NO_MEMORY);
    EXPECT_EQ(Execute("BASE64", small, SIZE_MAX, ZEL_ENCODE), ZEL_E_NO_MEMORY);
    EXPECT_EQ(Execute("BASE64", small, SIZE_MAX - 2, ZEL_ENCODE), ZEL_E_NO_MEMORY);
}

}  // namespace
