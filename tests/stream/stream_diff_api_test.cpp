// A stream driven by a long random sequence of operations, with a limit so
// small that it spills all the time, compared after every step with a plain
// model: a byte vector and a position.
#include "zel.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs a stream and a plain string with a position side by side, so that a difference shows at the
// step that causes it. Driver owns the stream, the random numbers and this model. Its Step picks
// one operation, which makes the interface call and changes the model to match, and then Check
// compares size, position and end. Content is compared where it is read, in Read, ReadPage and
// CopyToFile. The position never passes the size, and the subtractions here and in Driver rely on
// that.
struct Model {
    std::string bytes;
    size_t pos = 0;

    void Write(const std::string& data) {
        // Overwrites first and extends only past the end: 5 bytes at position 8 of 10 give size 13
        // and position 13.
        if (pos + data.size() > bytes.size()) bytes.resize(pos + data.size(), '\0');
        bytes.replace(pos, data.size(), data);
        pos += data.size();
    }
    // A page handed over goes to the end wherever the position is, and takes the position there,
    // unlike Write.
    void Append(const std::string& data) {
        bytes += data;
        pos = bytes.size();
    }
    void Grow(size_t size) {
        if (size > bytes.size()) bytes.resize(size, '\0');
    }
    // The first delimiter at or after the position, tested as the data would
    // be by strncmp over a NUL-terminated copy.
    size_t Delimited(const std::vector<std::string>& delims, int& index) const {
        index = -1;
        for (size_t p = pos; p < bytes.size(); ++p) {
            // At one offset the earlier entry wins, so with CR LF CR LF listed before CR LF the
            // longer one is reported where both match.
            for (size_t j = 0; j < delims.size(); ++j) {
                const std::string& d = delims[j];
                // Near the end this is shorter than the delimiter and cannot be equal, so a
                // delimiter cut off by the end is no match.
                std::string here = bytes.substr(p, d.size());
                if (here == d) {
                    index = static_cast<int>(j);
                    return p - pos;
                }
            }
        }
        return bytes.size() - pos;
    }
};

class Driver {
public:
    // Writes of up to `longest` bytes (most of them far shorter); one byte in
    // `rarity` or so begins a line end.
    Driver(unsigned seed, unsigned limit, bool referring, unsigned longest = 300, unsigned rarity = 24)
        : _rng(seed), _referring(referring), _longest(longest), _rarity(rarity), _long(longest > 300) {
        EXPECT_EQ(zelStreamCreate(&_s, limit, _dir.path().c_str(), nullptr, 0), ZEL_OK);
    }
    ~Driver() { zelStreamDestroy(_s); }

    void Step(int step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Out of 20 steps on average 6 write, 4 read, 2 each hand over, seek, resize and search,
        // and 1 each flush and read a page. A fatal failure leaves only the operation, so the test
        // loops ask for it themselves.
        switch (Pick(10)) {
            case 0: case 1: case 2: Write(); break;
            case 3: HandOver(); break;
            case 4: Seek(); break;
            case 5: case 6: Read(); break;
            case 7: Resize(); break;
            case 8: Delimit(); break;
            default:
                if (Pick(2)) Flush();
                else ReadPage();
                break;
        }
        Check();
    }
    void CopyToFile() {
        std::string path = _dir / "copy.out";
        ASSERT_EQ(zelStreamToFile(_s, path.c_str(), 0), ZEL_OK);
        EXPECT_EQ(ZelReadFile(path), _m.bytes);
        // Check takes any file in the directory for a spill file, so the copy must not stay.
        std::remove(path.c_str());
    }
    bool Spilled() const { return _spilled; }

private:
    unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(_rng); }
    // Mostly letters with CR LF pairs and a few lone CR and LF, so that
    // searches often run across page and spill borders, and pairs are often
    // split by them.
    std::string Bytes(size_t n) {
        static const char letters[] = "abcdxyz";
        std::string s;
        while (s.size() < n) {
            unsigned k = Pick(_rarity);
            if (k < 2) s += "\r\n";
            else if (k == 2) s += '\r';
            else if (k == 3) s += '\n';
            else s += letters[Pick(sizeof letters - 1)];
        }
        s.resize(n);
        return s;
    }

    void Write() {
        std::string data = Bytes(Pick(4) ? Pick(40) : Pick(_longest));
        ASSERT_EQ(zelStreamWrite(_s, data.data(), static_cast<unsigned>(data.size())), ZEL_OK);
        _m.Write(data);
    }
    void HandOver() {
        std::string data = Bytes(Pick(4) ? Pick(40) : Pick(_longest));
        ZELOBJ* page = nullptr;
        unsigned used = static_cast<unsigned>(-1);
        if (_referring) {
            _kept.push_back(data);
            std::string& memory = _kept.back();
            ASSERT_EQ(zelStreamNewPageRef(_s, &page, memory.data(), static_cast<unsigned>(memory.size())), ZEL_OK);
        } else if (Pick(2)) {
            ASSERT_EQ(zelStreamNewPageCopy(_s, &page, data.data(), static_cast<unsigned>(data.size())), ZEL_OK);
        } else {
            ASSERT_EQ(zelStreamNewPage(_s, &page, static_cast<unsigned>(data.size())), ZEL_OK);
            void* bytes;
            unsigned size;
            ASSERT_EQ(zelStreamPageGetInfo(page, &bytes, &size), ZEL_OK);
            ASSERT_EQ(size, data.size());
            if (size) memcpy(bytes, data.data(), size);
        }
        if (Pick(2)) {
            used = Pick(static_cast<unsigned>(data.size()) + 1);
            data.resize(used);
            ASSERT_EQ(zelStreamWritePageEx(_s, page, used), ZEL_OK);
        } else {
            ASSERT_EQ(zelStreamWritePage(_s, page), ZEL_OK);
        }
        _m.Append(data);
    }
    void Seek() {
        long size = static_cast<long>(_m.bytes.size()), pos = static_cast<long>(_m.pos);
        int origin = static_cast<int>(Pick(3));
        long base = origin == 0 ? 0 : origin == 1 ? pos : size;
        long target = static_cast<long>(Pick(static_cast<unsigned>(size + 40))) - 5;
        int rc = zelStreamSeek(_s, target - base, origin);
        if (target < 0) {
            ASSERT_EQ(rc, ZEL_E_INVALID_SEEK);
            return;
        }
        ASSERT_EQ(rc, ZEL_OK);
        _m.Grow(static_cast<size_t>(target));
        _m.pos = static_cast<size_t>(target);
    }
    void Read() {
        unsigned count = Pick(4) ? Pick(50) : Pick(400);
        std::string buf(count, '\0');
        unsigned got = 12345;
        ASSERT_EQ(zelStreamRead(_s, count ? &buf[0] : nullptr, count, &got), ZEL_OK);
        size_t expect = std::min<size_t>(count, _m.bytes.size() - _m.pos);
        ASSERT_EQ(got, expect);
        EXPECT_EQ(buf.substr(0, got), _m.bytes.substr(_m.pos, got));
        _m.pos += got;
    }
    void ReadPage() {
        ZELOBJ* page = nullptr;
        int rc = zelStreamReadPage(_s, &page);
        if (_m.pos == _m.bytes.size()) {
            ASSERT_EQ(rc, ZEL_E_EOF);
            return;
        }
        ASSERT_EQ(rc, ZEL_OK);
        void* data;
        unsigned size;
        ASSERT_EQ(zelStreamPageGetInfo(page, &data, &size), ZEL_OK);
        ASSERT_GT(size, 0u);
        ASSERT_LE(size, _m.bytes.size() - _m.pos);
        EXPECT_EQ(std::string(static_cast<char*>(data), size), _m.bytes.substr(_m.pos, size));
        _m.pos += size;
    }
    void Resize() {
        unsigned size = Pick(static_cast<unsigned>(_m.bytes.size()) + 30);
        if (!Pick(20)) size = 0;
        ASSERT_EQ(zelStreamSetSize(_s, size), ZEL_OK);
        _m.bytes.resize(size, '\0');
        _m.pos = std::min<size_t>(_m.pos, size);
    }
    void Flush() {
        ASSERT_EQ(zelStreamFlush(_s), ZEL_OK);
        if (!_m.bytes.empty()) _spilled = true;
    }
    void Delimit() {
        static const std::vector<std::vector<std::string>> sets = {
            {"\r\n", "\n"}, {"\n"}, {"\r\n"}, {"\r\n\r\n", "\r\n"}, {"\r\n\r\n"}, {"yz", "b\r", "x"}, {},
            {"z\r\na"},
            // with long pages also: four first bytes, and more than four
            {"a", "b", "c", "d"}, {"\n", "x", "y", "\r", "z"},
            // a first byte whose first delimiter needs more bytes, or not
            {"\r\n", "\r"}, {"\n", "\n\r"}};
        const auto& set = sets[Pick(static_cast<unsigned>(_long ? sets.size() : 8))];
        std::vector<const char*> delims;
        std::vector<int> lengths;
        for (const auto& d : set) {
            delims.push_back(d.c_str());
            lengths.push_back(static_cast<int>(d.size()));
        }
        delims.push_back(nullptr);
        // Search from anywhere, then often go on as a reader does: past the
        // delimiter, and search again.
        if (Pick(4)) {
            _m.pos = Pick(static_cast<unsigned>(_m.bytes.size()) + 1);
            ASSERT_EQ(zelStreamSeek(_s, static_cast<long>(_m.pos), 0), ZEL_OK);
        }
        for (unsigned n = Pick(2) ? 1 : 1 + Pick(_long && !Pick(4) ? 200 : 8); n; --n) {
            int index = 77, expectIndex;
            unsigned length = 0;
            ASSERT_EQ(zelStreamGetDelimitedLength(_s, delims.data(), lengths.data(), &index, &length), ZEL_OK);
            size_t expect = _m.Delimited(set, expectIndex);
            ASSERT_EQ(length, expect);
            ASSERT_EQ(index, expectIndex);
            size_t skip = length + (index >= 0 ? set[static_cast<size_t>(index)].size() : 0);
            ASSERT_EQ(zelStreamSeek(_s, static_cast<long>(skip), 1), ZEL_OK);
            _m.pos += skip;
        }
    }
    void Check() {
        unsigned size = 0, pos = 0;
        int end = -1;
        ASSERT_EQ(zelStreamGetSize(_s, &size), ZEL_OK);
        ASSERT_EQ(zelStreamTell(_s, &pos), ZEL_OK);
        ASSERT_EQ(zelStreamIsEnd(_s, &end), ZEL_OK);
        ASSERT_EQ(size, _m.bytes.size());
        ASSERT_EQ(pos, _m.pos);
        ASSERT_EQ(end, _m.pos >= _m.bytes.size() ? 1 : 0);
        if (!_dir.Files().empty()) _spilled = true;
    }

    ZelScratchDir _dir;
    std::mt19937 _rng;
    bool _referring;
    unsigned _longest, _rarity;
    bool _long;  // long pages: more delimiter sets, longer runs of lines
    bool _spilled = false;
    std::deque<std::string> _kept;  // memory behind referring pages
    ZELOBJ* _s = nullptr;
    Model _m;
};

TEST(StreamDifferential, OwnedPagesWithATinyLimit) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Driver d(seed, 64, false);
        for (int i = 0; i < 6000 && !::testing::Test::HasFatalFailure(); ++i) {
            d.Step(i);
            if (i % 1000 == 999) d.CopyToFile();
        }
        // Without a spill the run would have compared the memory part only.
        EXPECT_TRUE(d.Spilled());
    }
}

// Referring pages are not spilled for their size, so it takes the Flush in Step to move them to
// the file.
TEST(StreamDifferential, ReferringPagesAndExplicitSpills) {
    Driver d(99, 64, true);
    for (int i = 0; i < 4000 && !::testing::Test::HasFatalFailure(); ++i) d.Step(i);
    d.CopyToFile();
}

// Long pages that stay in memory, lines long and short, and readers that go
// on through many lines: the searches that keep what they learnt about the
// bytes ahead must forget it whenever the bytes change.
TEST(StreamDifferential, LongPagesInMemoryAndLongRunsOfLines) {
    for (unsigned rarity : {24u, 400u}) {
        SCOPED_TRACE("rarity " + std::to_string(rarity));
        Driver d(7 + rarity, 1u << 20, false, 6000, rarity);
        for (int i = 0; i < 3000 && !::testing::Test::HasFatalFailure(); ++i) d.Step(i);
    }
    // And with spills, so that runs of lines cross from the file into memory.
    Driver d(11, 16u << 10, false, 6000, 100);
    for (int i = 0; i < 3000 && !::testing::Test::HasFatalFailure(); ++i) d.Step(i);
    EXPECT_TRUE(d.Spilled());
}

}  // namespace
