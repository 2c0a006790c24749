// The runner of the engine's cases as data: every NAME.maptest file of this
// folder (README.md describes the format) becomes the test Cases.NAME, which
// loads the case's maps through libzel as a host does, writes its inputs,
// runs the map and checks the result code, the message and the files the run
// left. A failed check points at its line in the case file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "engine/platapi/run_test_support.h"
#include "support/files.h"

namespace {

using runtest::MapFixture;
using runtest::Outcome;

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new runtest::Engine);

// The result codes by name (docs/running.md).
const std::pair<const char*, int> kCodeNames[] = {
    {"ok", runtest::kOk},
    {"aborted", runtest::kAborted},
    {"record-failed", runtest::kRecordFailed},
    {"map-failed", runtest::kMapFailed},
    {"input-failed", runtest::kInputFailed},
    {"output-failed", runtest::kOutputFailed},
    {"duplicate-key", runtest::kDuplicateKey},
    {"burst-limit", runtest::kBurstLimit},
    {"bursts-dropped", runtest::kBurstsDropped},
    {"workspace", runtest::kWorkspace},
    {"setup", runtest::kSetup},
};

// One "=== KIND ARGS" section of a case file and the lines after it.
struct Section {
    int line = 0;
    std::string kind;
    std::string args;  // the rest of the header line
    std::string body;  // the lines up to the next section, each with its "\n"
    std::vector<std::pair<int, std::string>> lines;
};

bool ParseSections(const std::string& text, std::vector<Section>* sections, std::string* error) {
    size_t at = 0;
    int number = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        ++number;
        if (line.compare(0, 4, "=== ") == 0) {
            Section s;
            s.line = number;
            std::string header = line.substr(4);
            size_t space = header.find(' ');
            s.kind = header.substr(0, space);
            s.args = space == std::string::npos ? "" : header.substr(space + 1);
            sections->push_back(std::move(s));
        } else if (sections->empty()) {
            if (!line.empty() && line[0] != '#') {
                *error = "line " + std::to_string(number) + ": text before the first section";
                return false;
            }
        } else {
            sections->back().body += line + "\n";
            sections->back().lines.emplace_back(number, line);
        }
    }
    return true;
}

// Reads a value at `*at` of `text`: pieces "C-escaped text" or N*"text",
// separated by spaces, concatenated.
bool ParseValue(const std::string& text, size_t at, std::string* value, std::string* error) {
    value->clear();
    bool any = false;
    while (true) {
        while (at < text.size() && text[at] == ' ') ++at;
        if (at == text.size()) break;
        size_t repeat = 1;
        if (std::isdigit(static_cast<unsigned char>(text[at]))) {
            size_t star = text.find('*', at);
            if (star == std::string::npos) {
                *error = "a count without '*\"text\"'";
                return false;
            }
            repeat = std::stoul(text.substr(at, star - at));
            at = star + 1;
        }
        if (at >= text.size() || text[at] != '"') {
            *error = "a value is a quoted text: " + text.substr(at);
            return false;
        }
        std::string piece;
        for (++at;; ++at) {
            if (at >= text.size()) {
                *error = "a text without its closing quote";
                return false;
            }
            char c = text[at];
            if (c == '"') break;
            if (c != '\\') {
                piece += c;
                continue;
            }
            if (++at >= text.size()) {
                *error = "a text that ends in '\\'";
                return false;
            }
            switch (text[at]) {
                case 'n': piece += '\n'; break;
                case 'r': piece += '\r'; break;
                case 't': piece += '\t'; break;
                case '0': piece += '\0'; break;
                case '\\': piece += '\\'; break;
                case '"': piece += '"'; break;
                case 'x':
                    if (at + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at + 1])) ||
                        !std::isxdigit(static_cast<unsigned char>(text[at + 2]))) {
                        *error = "\\x takes two hex digits";
                        return false;
                    }
                    piece += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
                    at += 2;
                    break;
                default: *error = std::string("unknown escape \\") + text[at]; return false;
            }
        }
        ++at;
        for (size_t i = 0; i < repeat; ++i) *value += piece;
        any = true;
    }
    if (!any) *error = "a value is missing";
    return any;
}

// Splits off the first word of `text` at `*at`.
std::string Word(const std::string& text, size_t* at) {
    while (*at < text.size() && text[*at] == ' ') ++*at;
    size_t begin = *at;
    while (*at < text.size() && text[*at] != ' ') ++*at;
    return text.substr(begin, *at - begin);
}

// The content of an input or expect section: the value after "NAME =", or
// else the section's lines.
bool ContentOf(const Section& s, std::string* name, std::string* content, std::string* error) {
    size_t at = 0;
    *name = Word(s.args, &at);
    if (name->empty()) {
        *error = "a file name is missing";
        return false;
    }
    std::string op = Word(s.args, &at);
    if (op.empty()) {
        *content = s.body;
        return true;
    }
    if (op != "=" || !s.body.empty()) {
        *error = "write '" + *name + " = VALUE' or the content on the lines below, not both";
        return false;
    }
    return ParseValue(s.args, at, content, error);
}

// Checks `actual` (the text of `what`) against "OP VALUE" at `*at` of `text`.
// OP: = (exact), starts, contains, lacks, matches (an ECMAScript regular
// expression for the whole text), count N (contains VALUE N times).
bool Check(const std::string& what, const std::string& actual, const std::string& text, size_t at, std::string* error,
           std::string* failure) {
    std::string op = Word(text, &at);
    long times = -1;
    if (op == "count") {
        std::string n = Word(text, &at);
        if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit)) {
            *error = "count takes a number";
            return false;
        }
        times = std::stol(n);
    }
    std::string value;
    if (!ParseValue(text, at, &value, error)) return false;
    auto shown = [](const std::string& s) {
        return s.size() > 4000 ? s.substr(0, 4000) + "... (" + std::to_string(s.size()) + " bytes)" : s;
    };
    bool ok;
    if (op == "=") {
        ok = actual == value;
    } else if (op == "starts") {
        ok = actual.compare(0, value.size(), value) == 0;
    } else if (op == "contains") {
        ok = actual.find(value) != std::string::npos;
    } else if (op == "lacks") {
        ok = actual.find(value) == std::string::npos;
    } else if (op == "matches") {
        try {
            ok = std::regex_match(actual, std::regex(value, std::regex::ECMAScript));
        } catch (const std::regex_error& e) {
            *error = std::string("a bad regular expression: ") + e.what();
            return false;
        }
    } else if (op == "count") {
        long n = 0;
        if (!value.empty())
            for (size_t p = 0; (p = actual.find(value, p)) != std::string::npos; p += value.size()) ++n;
        ok = n == times;
        if (!ok)
            *failure = what + " holds \"" + value + "\" " + std::to_string(n) + " times, not " + std::to_string(times);
        return true;
    } else {
        *error = "unknown check '" + op + "' (=, starts, contains, lacks, matches, count N)";
        return false;
    }
    if (!ok) *failure = what + " " + op + " \"" + shown(value) + "\" fails; it is:\n" + shown(actual);
    return true;
}

class MapCase : public ::testing::Test {
public:
    explicit MapCase(std::string path) : path_(std::move(path)) {}

    void TestBody() override { Follow(); }

private:
    // Follows the case file's sections in order; false when one ends the case.
    bool Follow() {
        std::vector<Section> sections;
        std::string error;
        if (!ParseSections(ZelReadFile(path_), &sections, &error)) return Bad(0, error);
        if (sections.empty()) return Bad(0, "the case has no sections");
        std::unique_ptr<MapFixture> map;
        std::string mapName;
        bool ran = false;
        for (size_t k = 0; k < sections.size(); ++k) {
            const Section& s = sections[k];
            if (s.kind == "map") {
                mapName = s.args.empty() ? "t.map" : s.args;
                map = std::make_unique<MapFixture>(s.body, mapName);
                ran = false;
                bool checked = k + 1 < sections.size() && sections[k + 1].kind == "load";
                if (!checked && map->status() != 0) return Fail(s.line, "the map does not load:\n" + map->diagnostic());
            } else if (!map) {
                return Bad(s.line, "the first section is a map");
            } else if (s.kind == "load") {
                if (!Load(*map, mapName, s)) return false;
            } else if (s.kind == "input") {
                std::string name, content;
                if (!ContentOf(s, &name, &content, &error)) return Bad(s.line, error);
                map->Write(name, content);
            } else if (s.kind == "run") {
                if (!map->map()) return Bad(s.line, "the map did not load: there is nothing to run");
                if (!Run(*map, s)) return false;
                ran = true;
            } else if (s.kind == "expect") {
                if (!ran) return Bad(s.line, "expect follows a run");
                std::string name, content;
                if (!ContentOf(s, &name, &content, &error)) return Bad(s.line, error);
                if (!map->Exists(name)) {
                    Fail(s.line, "the run left no file " + name);
                    continue;
                }
                std::string actual = map->Read(name);
                if (actual != content) {
                    std::string shown = actual.size() > 4000 ? actual.substr(0, 4000) + "..." : actual;
                    Fail(s.line, name + " differs: " + std::to_string(actual.size()) + " bytes, not " +
                                     std::to_string(content.size()) + "; it is:\n" + shown);
                }
            } else {
                return Bad(s.line, "unknown section '" + s.kind + "' (map, load, input, run, expect)");
            }
        }
        return true;
    }

    // A load that fails: "status N" and checks of the diagnostic, in which
    // the map file's path reads as its name.
    bool Load(const MapFixture& map, const std::string& mapName, const Section& s) {
        std::string diagnostic = runtest::Replace(map.diagnostic(), map.Path(mapName), mapName);
        for (const auto& [line, text] : s.lines) {
            size_t at = 0;
            std::string word = Word(text, &at);
            std::string error, failure;
            if (word.empty() || word[0] == '#') continue;
            if (word == "status") {
                std::string n = Word(text, &at);
                char* end = nullptr;
                long status = std::strtol(n.c_str(), &end, 10);
                if (n.empty() || *end) return Bad(line, "status takes a number");
                if (map.status() != status)
                    return Fail(line,
                                "the load gave " + std::to_string(map.status()) + ", not " + n + "\n" + diagnostic);
                if (status != 0 && map.map()) Fail(line, "a load that fails leaves no map");
            } else if (word == "diagnostic") {
                if (!Check("the diagnostic", diagnostic, text, at, &error, &failure)) return Bad(line, error);
                if (!failure.empty()) Fail(line, failure);
            } else {
                return Bad(line, "unknown load check '" + word + "' (status, diagnostic)");
            }
        }
        return true;
    }

    // A run and its checks: "code NAME" (ok unless given), "message OP
    // VALUE", "file NAME OP VALUE", "no file NAME".
    bool Run(MapFixture& map, const Section& s) {
        Outcome r = map.Run();
        bool codeChecked = false;
        for (const auto& [line, text] : s.lines) {
            size_t at = 0;
            std::string word = Word(text, &at);
            std::string error, failure;
            if (word.empty() || word[0] == '#') continue;
            if (word == "code") {
                std::string name = Word(text, &at);
                int code = -1;
                for (const auto& [n, c] : kCodeNames)
                    if (name == n) code = c;
                if (code < 0) return Bad(line, "unknown result code '" + name + "'");
                codeChecked = true;
                // Nothing else of a run that ended otherwise is worth checking.
                if (r.code != code)
                    return Fail(line,
                                "the run ended with " + std::to_string(r.code) + ", not " + name + ": " + r.message);
            } else if (word == "message") {
                if (!Check("the message", r.message, text, at, &error, &failure)) return Bad(line, error);
            } else if (word == "file") {
                std::string name = Word(text, &at);
                if (name.empty()) return Bad(line, "file takes a name");
                if (!map.Exists(name)) {
                    Fail(line, "the run left no file " + name);
                    continue;
                }
                if (!Check(name, map.Read(name), text, at, &error, &failure)) return Bad(line, error);
            } else if (word == "no") {
                std::string name = Word(text, &at) == "file" ? Word(text, &at) : "";
                if (name.empty()) return Bad(line, "write 'no file NAME'");
                if (map.Exists(name)) failure = "the run left the file " + name;
            } else {
                return Bad(line, "unknown check '" + word + "' (code, message, file, no file)");
            }
            if (!failure.empty()) Fail(line, failure);
        }
        if (!codeChecked && r.code != runtest::kOk)
            return Fail(s.line, "the run ended with " + std::to_string(r.code) + ", not ok: " + r.message);
        return true;
    }

    // A check that does not hold; false, for the checks that end the case.
    bool Fail(int line, const std::string& what) {
        ADD_FAILURE_AT(path_.c_str(), line) << what;
        return false;
    }
    // A case file the runner cannot follow; false, to end the case.
    bool Bad(int line, const std::string& what) {
        ADD_FAILURE_AT(path_.c_str(), line) << "a bad case file: " << what;
        return false;
    }

    std::string path_;
};

// Registers one test per case file, in the order of their names: the files
// of this folder, or of $ZEL_MAPTEST_DIR when it is set (the runner's own
// test runs cases that must fail).
const bool g_registered = [] {
    const char* dir = std::getenv("ZEL_MAPTEST_DIR");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir && *dir ? dir : ZEL_CASES_DIR))
        if (entry.path().extension() == ".maptest") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::string path = file.string();
        ::testing::RegisterTest("Cases", file.stem().string().c_str(), nullptr, nullptr, path.c_str(), 1,
                                [path]() -> ::testing::Test* { return new MapCase(path); });
    }
    return true;
}();

}  // namespace
