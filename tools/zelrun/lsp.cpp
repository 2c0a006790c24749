/*
 * Serves an editor from one loop that reads a framed JSON message, parses it and passes it to a
 * server object, which writes its replies to the same output stream. The server keeps the open
 * documents by URI; opening or changing one replaces its text, tokenizes it again and publishes
 * diagnostics. Diagnostics come from loading the text in the engine and turning its report into
 * positions counted from 0. Completion and definition work from the tokens instead, so they also
 * answer for a map that does not load.
 */
#include "lsp.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "map_text.h"
#include "map_words.h"
#include "zel.h"

using nlohmann::json;

namespace {

// LSP's numbers for what it needs here.
constexpr int kSeverityError = 1;
constexpr int kSeverityWarning = 2;
constexpr int kCompletionKeyword = 14;
constexpr int kCompletionFunction = 3;
constexpr int kCompletionField = 5;
constexpr int kCompletionClass = 7;    // a card
constexpr int kCompletionTypeParameter = 25;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidRequest = -32600;
constexpr int kParseError = -32700;

// Reads one message; false at the end of the input.
bool ReadMessage(std::istream& in, std::string& body) {
    std::string line;
    // -1 means that no length header has been seen, which tells a stray blank line from the one
    // that ends the headers. A stated length of 0 counts as seen and gives an empty body.
    long long length = -1;
    while (std::getline(in, line)) {
        // Header lines end in CR LF and getline removes only the LF; with the CR left on, the
        // blank line that ends the headers would not be recognized.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            if (length < 0) continue;  // stray blank line
            break;
        }
        const std::string key = "content-length:";
        std::string lower;
        for (char c : line.substr(0, key.size())) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Header names are compared in lower case and other headers are skipped. atoll passes over
        // the space after the colon.
        if (lower == key) length = std::atoll(line.c_str() + key.size());
    }
    // The stream has failed here if the input ended within the headers, so a message cut short
    // counts as the end of the input, as does a body shorter than its stated length.
    if (length < 0 || !in) return false;
    body.assign(static_cast<size_t>(length), '\0');
    in.read(&body[0], length);
    return in.gcount() == length;
}

void WriteMessage(std::ostream& out, const json& message) {
    // dump() throws for text that is not valid UTF-8. It runs before the header is written, so no
    // half message goes out, and the length counts bytes, not characters.
    std::string body = message.dump();
    out << "Content-Length: " << body.size() << "\r\n\r\n" << body;
    // The client waits for the answer, which could otherwise stay in the stream's buffer.
    out.flush();
}

// The LSP position of a 1-based line and column; columns count UTF-16 units
// in the protocol, bytes here (maps are mostly ASCII).
json Position(int line, int column) { return {{"line", line}, {"character", column}}; }

// The numbers pass through unchanged, so callers give lines and columns counted from 0. The end
// column is exclusive.
json Range(int line, int column, int endColumn) {
    return {{"start", Position(line, column)}, {"end", Position(line, endColumn)}};
}

// The tokens are made from the text, so the two have to be replaced together.
struct Document {
    std::string text;
    std::vector<ZelrunToken> tokens;
};

// The cards of a document: name -> the token that names it.
std::map<std::string, const ZelrunToken*> Cards(const Document& d) {
    // The pointers lead into d.tokens and hold only until the document's tokens are replaced. Of
    // two cards with the same name, emplace keeps the first.
    std::map<std::string, const ZelrunToken*> cards;
    for (size_t i = 0; i + 1 < d.tokens.size(); ++i) {
        const ZelrunToken& t = d.tokens[i];
        // The word counts only as the first token of a line, whatever its indentation, so "input"
        // within an expression names no card.
        bool lineStart = i == 0 || d.tokens[i - 1].kind == ZelrunTokenKind::Newline;
        if (lineStart && t.kind == ZelrunTokenKind::Name && (t.text == "input" || t.text == "output") &&
            (d.tokens[i + 1].kind == ZelrunTokenKind::Name || d.tokens[i + 1].kind == ZelrunTokenKind::Quoted))
            cards.emplace(d.tokens[i + 1].text, &d.tokens[i + 1]);
    }
    return cards;
}

std::set<std::string> Fields(const Document& d) {
    // A set, so a field name used in several cards is offered once.
    std::set<std::string> fields;
    for (size_t i = 0; i + 1 < d.tokens.size(); ++i) {
        const ZelrunToken& t = d.tokens[i];
        bool lineStart = i == 0 || d.tokens[i - 1].kind == ZelrunTokenKind::Newline;
        if (lineStart && t.kind == ZelrunTokenKind::Name && (t.text == "field" || t.text == "key") &&
            (d.tokens[i + 1].kind == ZelrunTokenKind::Name || d.tokens[i + 1].kind == ZelrunTokenKind::Quoted))
            fields.insert(d.tokens[i + 1].text);
    }
    return fields;
}

// The name token under (line, character), if any.
const ZelrunToken* TokenAt(const Document& d, int line, int character) {
    for (const ZelrunToken& t : d.tokens) {
        if (t.line != line || (t.kind != ZelrunTokenKind::Name && t.kind != ZelrunTokenKind::Quoted)) continue;
        // The end is included, so a cursor just behind a word still finds it: a name of 4
        // characters at column 6 matches columns 6 to 10.
        if (character >= t.column && character <= t.column + static_cast<int>(t.text.size())) return &t;
    }
    return nullptr;
}

json Diagnostics(const std::string& text) {
    json list = json::array();
    std::string lines = ZelrunMapDiagnostics(text);
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        std::string line = lines.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? lines.size() : end + 1;
        char* rest = nullptr;
        // strtol leaves rest at the first character after the number. For "4:3: unknown" row is 4
        // and rest points to the first colon; without a number row is 0 and rest stays at the
        // start.
        long row = std::strtol(line.c_str(), &rest, 10);
        long column = 1;
        if (rest && *rest == ':') {
            char* after = nullptr;
            column = std::strtol(rest + 1, &after, 10);
            if (after && *after == ':') rest = after;
        }
        // A line that does not begin with a number and a colon is kept whole as the message.
        std::string message = rest && *rest == ':' ? std::string(rest + 1) : line;
        while (!message.empty() && message[0] == ' ') message.erase(0, 1);
        int severity = kSeverityError;
        if (message.rfind("warning: ", 0) == 0) {
            severity = kSeverityWarning;
            message.erase(0, 9);
        }
        int l = row > 0 ? static_cast<int>(row) - 1 : 0, c = column > 0 ? static_cast<int>(column) - 1 : 0;
        list.push_back({{"range", Range(l, c, c + 1)}, {"severity", severity}, {"source", "zelrun"},
                        {"message", message}});
    }
    return list;
}

class Server {
public:
    explicit Server(std::ostream& out) : out_(out) {}

    // False when the client said "exit".
    bool Handle(const json& m) {
        std::string method = m.value("method", "");
        // A message with an id is a request and needs an answer; one without is a notification and
        // must get none.
        bool request = m.contains("id");
        // A copy that is not const, so reading an absent key with operator[] here gives null.
        // Converting that null to a string then throws a json::exception, which the serving loop
        // catches.
        json params = m.value("params", json::object());
        if (method == "exit") return false;
        // "exit" is tested before this, so it still ends the loop after a shutdown. Notifications
        // also pass.
        if (shutDown_ && request && method != "shutdown") {
            Error(m["id"], kInvalidRequest, "the server is shutting down");
            return true;
        }
        if (method == "initialize") {
            // A sync kind of 1 asks the client for the whole text with each change; didChange
            // depends on it, since it ignores change ranges.
            Reply(m["id"], {{"capabilities",
                             {{"textDocumentSync", 1},
                              {"completionProvider", {{"triggerCharacters", json::array({"."})}}},
                              {"definitionProvider", true},
                              {"documentFormattingProvider", true}}},
                            {"serverInfo", {{"name", "zelrun"}}}});
        } else if (method == "shutdown") {
            shutDown_ = true;
            Reply(m["id"], nullptr);
        } else if (method == "textDocument/didOpen") {
            Update(params["textDocument"]["uri"], params["textDocument"].value("text", ""));
        } else if (method == "textDocument/didChange") {
            // Each change carries the whole text, so only the last one matters.
            const json& changes = params["contentChanges"];
            if (changes.is_array() && !changes.empty())
                Update(params["textDocument"]["uri"], changes.back().value("text", ""));
        } else if (method == "textDocument/didClose") {
            std::string uri = params["textDocument"]["uri"];
            documents_.erase(uri);
            // The empty list clears the marks that the editor still shows for the closed document.
            Notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}});
        } else if (method == "textDocument/completion") {
            Reply(m["id"], Completion(Find(params)));
        } else if (method == "textDocument/definition") {
            Reply(m["id"], Definition(params));
        } else if (method == "textDocument/formatting") {
            Reply(m["id"], Formatting(Find(params)));
        } else if (request) {
            Error(m["id"], kMethodNotFound, "unknown method '" + method + "'");
        }
        return true;
    }

    bool shutDown() const { return shutDown_; }

    void Error(const json& id, int code, const std::string& message) {
        WriteMessage(out_, {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
    }

private:
    void Reply(const json& id, const json& result) {
        WriteMessage(out_, {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
    }
    void Notify(const std::string& method, const json& params) {
        WriteMessage(out_, {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
    }

    void Update(const std::string& uri, const std::string& text) {
        Document& d = documents_[uri];
        d.text = text;
        d.tokens = ZelrunTokenize(text);
        // Sent even when the list is empty, because that is what removes the marks of faults since
        // corrected.
        Notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", Diagnostics(text)}});
    }

    // The pointer holds until the document is closed; null means that the URI is not open.
    const Document* Find(const json& params) const {
        auto it = documents_.find(params["textDocument"].value("uri", ""));
        return it == documents_.end() ? nullptr : &it->second;
    }

    json Completion(const Document* d) const {
        json items = json::array();
        auto add = [&](const std::string& label, int kind, const char* detail) {
            items.push_back({{"label", label}, {"kind", kind}, {"detail", detail}});
        };
        for (const std::string& w : ZelrunMapKeywords()) add(w, kCompletionKeyword, "keyword");
        for (const std::string& w : ZelrunMapTypes()) add(w, kCompletionTypeParameter, "type");
        for (const std::string& w : ZelrunMapFunctions()) add(w, kCompletionFunction, "function");
        // Without an open document the keywords, types and functions are still offered. The cursor
        // position plays no part in the list.
        if (d) {
            for (const auto& card : Cards(*d)) add(card.first, kCompletionClass, "card");
            for (const std::string& f : Fields(*d)) add(f, kCompletionField, "field");
        }
        return {{"isIncomplete", false}, {"items", items}};
    }

    json Definition(const json& params) const {
        const Document* d = Find(params);
        if (!d) return nullptr;
        const json& at = params["position"];
        const ZelrunToken* word = TokenAt(*d, at.value("line", 0), at.value("character", 0));
        if (!word) return nullptr;
        auto cards = Cards(*d);
        // Names are compared as written, backquotes included, so a quoted word finds only a card
        // declared with the same quotes.
        auto it = cards.find(word->text);
        if (it == cards.end()) return nullptr;
        const ZelrunToken* name = it->second;
        return {{"uri", params["textDocument"]["uri"]},
                {"range", Range(name->line, name->column, name->column + static_cast<int>(name->text.size()))}};
    }

    json Formatting(const Document* d) const {
        if (!d) return json::array();
        std::string formatted = ZelrunFormatMap(d->text);
        if (formatted == d->text) return json::array();
        int lines = 0;
        for (char c : d->text) lines += c == '\n';
        return json::array({{{"range", {{"start", Position(0, 0)}, {"end", Position(lines + 1, 0)}}},
                             {"newText", formatted}}});
    }

    std::ostream& out_;
    std::map<std::string, Document> documents_;
    bool shutDown_ = false;
};

// "<memory>:4:3: unknown ..." without what names the source: "4:3: unknown ...".
std::string WithoutSource(const std::string& line) {
    auto digits = [&](size_t at) {
        size_t k = at;
        while (k < line.size() && std::isdigit(static_cast<unsigned char>(line[k]))) ++k;
        return k;
    };
    // Each colon is tried until one is followed by two numbers that each end in a colon, so a
    // source name may hold colons itself: "a:b.map:4:3: x" gives "4:3: x".
    for (size_t colon = line.find(':'); colon != std::string::npos; colon = line.find(':', colon + 1)) {
        size_t row = digits(colon + 1);
        if (row == colon + 1 || row >= line.size() || line[row] != ':') continue;
        size_t column = digits(row + 1);
        if (column == row + 1 || column >= line.size() || line[column] != ':') continue;
        return line.substr(colon + 1);
    }
    return line;
}

}  // namespace

std::string ZelrunMapDiagnostics(const std::string& text) {
    // Each check loads the text under a name of its own, so that the map set
    // cache never hands back an earlier version; the last unload frees it.
    static unsigned long checks = 0;
    const std::string name = "zelrun-lsp-" + std::to_string(++checks) + ".map";
    ZELOBJ* map = nullptr;
    int rc = zelMapLoadMemory(&map, name.c_str(), nullptr, text.data(), static_cast<unsigned>(text.size()));
    if (rc >= 0) zelMapUnload(map);
    if (rc >= 0) return std::string();
    std::vector<char> buffer(4096);
    unsigned length = static_cast<unsigned>(buffer.size());
    int status = zelMapGetLoadDiagnostic(buffer.data(), &length);
    // Status 3 comes with the needed size in length, so the buffer grows to it and the call is
    // made once more.
    if (status == 3) {
        buffer.resize(length);
        status = zelMapGetLoadDiagnostic(buffer.data(), &length);
    }
    std::string lines = status == 0 ? std::string(buffer.data()) : std::string();
    std::string out;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        std::string line = lines.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? lines.size() : end + 1;
        line = WithoutSource(line);
        if (!line.empty()) out += line + "\n";
    }
    // A failed load has to give at least one line, since an empty result tells the caller that the
    // map loads. The last error stands in, placed at 1:1.
    if (out.empty()) {
        const char* why = nullptr;
        int code = rc;
        zelGetLastError(&why, nullptr, &code);
        out = std::string("1:1: ") + (why ? why : "the map does not load") + "\n";
    }
    return out;
}

int ZelrunLanguageServer(std::istream& in, std::ostream& out) {
    Server server(out);
    std::string body;
    while (ReadMessage(in, body)) {
        // With false as the last argument a syntax error gives a discarded value instead of an
        // exception. The reply then has a null id, as none could be read.
        json message = json::parse(body, nullptr, false);
        if (message.is_discarded() || !message.is_object()) {
            server.Error(nullptr, kParseError, "not a JSON object");
            continue;
        }
        try {
            if (!server.Handle(message)) return server.shutDown() ? 0 : 1;
        } catch (const json::exception& e) {
            // One bad message does not end the server. A notification that fails is dropped
            // without a reply.
            if (message.contains("id")) server.Error(message["id"], kInvalidRequest, e.what());
        }
    }
    return 1;
}
