// What editors get from zelrun: the canonical layout of `--format` and the
// language server of `--lsp`, driven by a scripted client over pipes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platapi/map_docs_test.h"
#include "map_text.h"
#include "support/files.h"
#include "tools/process.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The tokens that carry meaning, as written: what a layout may not change.
std::vector<std::string> Meaning(const std::string& text) {
    std::vector<std::string> words;
    // Newline tokens are left out because the layout may drop blank lines. Comments are tokens too
    // and stay in the list, so a lost or reordered comment shows as a difference.
    for (const ZelrunToken& t : ZelrunTokenize(text))
        if (t.kind != ZelrunTokenKind::Newline) words.push_back(t.text);
    return words;
}

// Pairs each map's text with a name for failure messages: the file name for an example, or the
// document and line for a map quoted in the language guide.
std::vector<std::pair<std::string, std::string>> EveryShippedMap() {
    std::vector<std::pair<std::string, std::string>> maps;
    for (const auto& e : fs::directory_iterator(ZELRUN_EXAMPLE_MAPS))
        if (e.path().extension() == ".map") maps.emplace_back(e.path().filename().string(), ZelReadFile(e.path()));
    for (const maptest::DocExample& d : maptest::MapDocExamples())
        maps.emplace_back("map-language.md:" + std::to_string(d.line), d.text);
    return maps;
}

TEST(ZelrunFormat, EveryExampleAndDocumentedMapKeepsItsTokensAndFormatsOnce) {
    auto maps = EveryShippedMap();
    // Without this floor, an empty or wrong examples folder would leave the loop with little or
    // nothing to check, and the test would still pass.
    ASSERT_GT(maps.size(), 10u);
    for (const auto& [name, text] : maps) {
        std::string once = ZelrunFormatMap(text);
        EXPECT_EQ(ZelrunFormatMap(once), once) << name << ": formatting twice changes nothing";
        EXPECT_EQ(Meaning(once), Meaning(text)) << name << ": the same tokens and comments, in order";
    }
}

TEST(ZelrunFormat, TheCanonicalLayout) {
    // Each pair is a source text and its exact layout. Widths follow the longest neighbour: "id"
    // is padded to the 8 characters of "customer" plus one space, and aligned comments start two
    // spaces after the longest code line. Spacing depends on the token's role: round(a * qty, 2)
    // has a space after its comma, the type decimal(12,2) has none, and "if" keeps a space before
    // its parenthesis because it is not a call.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        // Sections at the margin, statements by two, continued lines by four.
        {"map m\n   input A\nadapter FILE \"path=a\"\n", "map m\ninput A\n  adapter FILE \"path=a\"\n"},
        {"output O\n field x = a +\nb\n", "output O\n  field x = a +\n    b\n"},
        // One space between tokens, none inside calls, around dots, after a unary minus.
        {"output O\n  field  x=round( a*qty ,2)\n", "output O\n  field x = round(a * qty, 2)\n"},
        {"output O\n  field x = lookup(C, k) . name ?? - 1\n", "output O\n  field x = lookup(C, k).name ?? -1\n"},
        {"output O\n  field x = if(a<>b) then a-b else -(a)\n",
         "output O\n  field x = if (a <> b) then a - b else -(a)\n"},
        {"input I\n  field d decimal( 12 , 2 )\n", "input I\n  field d decimal(12,2)\n"},
        // Field names in one column; trailing comments of consecutive lines aligned.
        {"input I\n  field id integer\n  field customer text\n",
         "input I\n  field id       integer\n  field customer text\n"},
        {"input I\n  key a # one\n  format csv header # two\n",
         "input I\n  key a              # one\n  format csv header  # two\n"},
        // Comments keep their place and go with the code below; blank lines shrink to one.
        {"\n\n# a map\nmap m\n\n\n\n   # the input\ninput I\n", "# a map\nmap m\n\n# the input\ninput I\n"},
        {"output O\n    # why\n field `order date` = $3   \n", "output O\n  # why\n  field `order date` = $3\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ZelrunFormatMap(c.in), c.out) << c.in;
}

TEST(ZelrunFormat, ThroughTheCommandLine) {
    ZelScratchDir dir;
    // This map has no format, fields or output, and still formats with status 0: the layout does
    // not need a map that could run.
    ZelWriteFile(dir / "m.map", "map m\ninput I\nadapter FILE \"path=x\"\n");
    ZelProgramResult r = ZelRunProgram({ZELRUN_PATH, "--format", dir / "m.map"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "map m\ninput I\n  adapter FILE \"path=x\"\n");
    ZelProgramResult missing = ZelRunProgram({ZELRUN_PATH, "--format", dir / "none.map"});
    // An unreadable map has its own status, 3, so a caller can tell it from success without
    // reading the message.
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("cannot read map"), std::string::npos) << missing.err;
}

// A language client on the far side of two pipes.
class LspClient {
public:
    LspClient() {
        // The pipes are named from the server's side: "in" becomes its standard input and "out"
        // its standard output. Index 0 is the end to read from, index 1 the end to write to.
        int in[2], out[2];
        if (pipe(in) || pipe(out)) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            // If the child kept this write end, it would hold its own standard input open and
            // never see end of file when the client closes its side.
            close(in[1]);
            close(out[0]);
            execl(ZELRUN_PATH, ZELRUN_PATH, "--lsp", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and stream buffers
            // copied from the test process by fork, which exit would run or flush a second time.
            _exit(127);
        }
        close(in[0]);
        // The client must drop its copy of the server's output end; otherwise read would not
        // report end of file after the server dies, and Next would sit out its timeout instead.
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~LspClient() {
        if (to_ >= 0) close(to_);
        close(from_);
        // A test that stops at a failed assertion or an exception never reaches Wait. Killing and
        // reaping the server here keeps it from outliving the test.
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void Send(const json& message) {
        std::string body = message.dump();
        // The length is that of the body in bytes, as the protocol asks, not in characters; the
        // blank line ends the header and is not counted.
        std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        if (write(to_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
            throw std::runtime_error("write failed");
    }
    // The server answers a request with a message carrying the same id. Next does not match ids,
    // so a test must read the messages in the order in which the server sends them.
    void Request(int id, const std::string& method, const json& params) {
        Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    }
    // Has no id, so there is no direct reply. The document notifications still cause a diagnostics
    // message, which the test must take with Next before it reads a later answer.
    void Notify(const std::string& method, const json& params) {
        Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
    }

    // The next message from the server (within 30 seconds).
    json Next() {
        // Looks in the buffer before reading, because one read can bring several messages, or only
        // part of one. A call may therefore return without touching the pipe.
        for (;;) {
            size_t end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t at = buffer_.find("Content-Length: ");
                // 16 is the length of "Content-Length: "; stoul stops at the carriage return after
                // the digits.
                size_t length = std::stoul(buffer_.substr(at + 16));
                if (buffer_.size() >= end + 4 + length) {
                    json m = json::parse(buffer_.substr(end + 4, length));
                    // Removes the header, the 4 bytes of the blank line and the body, so the next
                    // message starts at offset 0.
                    buffer_.erase(0, end + 4 + length);
                    return m;
                }
            }
            pollfd p = {from_, POLLIN, 0};
            // The limit covers one wait for bytes and starts again after each chunk. Zero means a
            // timeout and a negative value an error.
            if (poll(&p, 1, 30000) <= 0) throw std::runtime_error("no answer from the server");
            char chunk[4096];
            ssize_t n = read(from_, chunk, sizeof chunk);
            if (n <= 0) throw std::runtime_error("the server closed its output");
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // Closes the server's input, then blocks with no time limit until the process ends, so the
    // exit notification must be sent before this. Bytes already written stay readable in the pipe.
    // Returns -1 when a signal ended the server; nothing can be sent afterwards.
    int Wait() {
        close(to_);
        to_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        // Once reaped, the process id may be given to another process, so the destructor must not
        // signal it.
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool waited_ = false;
    std::string buffer_;
};

// The kind is the protocol's completion item number: 3 is a function, 5 a field, 7 a class and 14
// a keyword.
bool HasLabel(const json& items, const std::string& label, int kind) {
    for (const json& i : items)
        if (i["label"] == label && i["kind"] == kind) return true;
    return false;
}

TEST(ZelrunLsp, AScriptedSession) {
    LspClient c;
    c.Request(1, "initialize", {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", json::object()}});
    json init = c.Next();
    ASSERT_EQ(init["id"], 1);
    // 1 means full synchronisation: each change carries the whole text, which is why didChange
    // below sends no range.
    EXPECT_EQ(init["result"]["capabilities"]["textDocumentSync"], 1);
    EXPECT_TRUE(init["result"]["capabilities"]["definitionProvider"].get<bool>());
    c.Notify("initialized", json::object());

    const std::string uri = "file:///work/orders.map";
    const std::string good =
        "map orders\n"
        "input Orders\n"
        "  adapter FILE \"path=orders.csv\"\n"
        "  format csv header\n"
        "  field id integer\n"
        "  field amount decimal(10,2)\n"
        "output Big\n"
        "  adapter FILE \"path=big.csv\"\n"
        "  format csv header\n"
        "  from Orders where amount > 100\n"
        "  field id = id\n";
    c.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"languageId", "zelmap"}, {"version", 1}, {"text", good}}}});
    // Diagnostics are published even when there are none, so this message must be read here or the
    // next Next would return it.
    json published = c.Next();
    EXPECT_EQ(published["method"], "textDocument/publishDiagnostics");
    EXPECT_EQ(published["params"]["uri"], uri);
    EXPECT_TRUE(published["params"]["diagnostics"].empty()) << published.dump();

    // As the user types a misspelt statement and a misspelt field.
    std::string bad = good;
    // Searching with the following line pins the input's format statement; the output has the same
    // statement, followed by "from". No line is added or removed, so line numbers stay valid.
    bad.replace(bad.find("  format csv header\n  field id"), 9, "  formt csv");
    bad.replace(bad.find("where amount"), 12, "where amout");
    c.Notify("textDocument/didChange",
             {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", json::array({{{"text", bad}}})}});
    json errors = c.Next()["params"]["diagnostics"];
    ASSERT_FALSE(errors.empty());
    bool statement = false;
    for (const json& d : errors) {
        EXPECT_EQ(d["severity"], 1);
        if (d["message"].get<std::string>().find("unknown statement 'formt'") != std::string::npos) {
            statement = true;
            // Protocol positions count from zero: the fourth line is 3, and the word after a
            // two-space indent starts at 2. The messages on the command line count from one.
            EXPECT_EQ(d["range"]["start"]["line"], 3) << d.dump();
            EXPECT_EQ(d["range"]["start"]["character"], 2) << d.dump();
        }
    }
    EXPECT_TRUE(statement) << errors.dump();

    c.Request(2, "textDocument/completion", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 9}, {"character", 7}}}});
    json items = c.Next()["result"]["items"];
    EXPECT_TRUE(HasLabel(items, "Orders", 7)) << "cards";
    EXPECT_TRUE(HasLabel(items, "amount", 5)) << "fields";
    EXPECT_TRUE(HasLabel(items, "round", 3)) << "functions";
    EXPECT_TRUE(HasLabel(items, "where", 14)) << "keywords";

    // "from Orders": the cursor on Orders goes to `input Orders`.
    c.Request(3, "textDocument/definition", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 9}, {"character", 8}}}});
    json where = c.Next()["result"];
    EXPECT_EQ(where["uri"], uri);
    EXPECT_EQ(where["range"]["start"]["line"], 1);
    // The target is the name, not the statement: "input " takes 6 characters.
    EXPECT_EQ(where["range"]["start"]["character"], 6);
    c.Request(4, "textDocument/definition", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 0}, {"character", 0}}}});
    EXPECT_TRUE(c.Next()["result"].is_null()) << "no card under the cursor";

    c.Request(5, "textDocument/formatting", {{"textDocument", {{"uri", uri}}}, {"options", {{"tabSize", 2}}}});
    json edits = c.Next()["result"];
    ASSERT_EQ(edits.size(), 1u);
    // Formatting also works on the broken text, and gives one edit with the same result as the
    // formatter called directly.
    EXPECT_EQ(edits[0]["newText"], ZelrunFormatMap(bad));

    c.Request(6, "workspace/unknownThing", json::object());
    // The JSON-RPC code for a method not found. The session goes on after it, as the following
    // steps show.
    EXPECT_EQ(c.Next()["error"]["code"], -32601);

    c.Notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
    // Closing publishes an empty list, which clears the marks the editor still shows for the
    // document.
    EXPECT_TRUE(c.Next()["params"]["diagnostics"].empty());
    c.Request(7, "shutdown", nullptr);
    EXPECT_TRUE(c.Next()["result"].is_null());
    c.Notify("exit", nullptr);
    // Status 0 depends on the shutdown request having come before exit.
    EXPECT_EQ(c.Wait(), 0);
}

TEST(ZelrunLsp, AnExitWithoutShutdownIsStatusOne) {
    LspClient c;
    c.Notify("exit", nullptr);
    EXPECT_EQ(c.Wait(), 1);
}

}  // namespace
