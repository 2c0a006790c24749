// The reader of XML records (format xml on inputs), streamed through
// Xerces-C++'s SAX2 reader.
//
// Paths: element steps joined by '/'. `records "orders/order"` names the
// record elements from the document's root; without it the records are the
// root's children. A field's path is relative to its record: "city",
// "address/city", "@id" (an attribute of the record), "address/@type", "."
// (the record's own text). A step is a local name in any namespace, a name
// with its prefix as the document writes it ("p:order"), a namespace and
// local name ("{urn:x}order") or "*" (any element). A field's value is the
// text of the first element its path finds, with the text of the elements
// inside it (CDATA as text), or the attribute's value; nothing found is null.
//
// The SAX2 reader pulls its bytes; the run pushes bursts. So the parse runs
// on a thread of the reader's own, and the two take turns: the parser runs
// while the run waits in next(), until it needs the next burst or has a
// batch of records, and then waits in its turn. They never run at once.
// External entities are never read (a document that refers to one is
// refused), external DTDs are not loaded, and entity expansion is capped.
#include "platapi/io/xml_reader.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

namespace zelengine {

namespace xc = XERCES_CPP_NAMESPACE;

namespace {

constexpr size_t kBatch = 256;                  // records the parser makes before the run takes them
constexpr unsigned kEntityExpansions = 100000;  // entity references one document may expand

void AppendUtf8(std::string& out, const XMLCh* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string Utf8(const XMLCh* s) {
    std::string out;
    if (s) AppendUtf8(out, s, xc::XMLString::stringLen(s));
    return out;
}

struct Step {
    enum Kind { Local, Prefixed, Namespaced, Any } kind = Local;
    std::string name;  // local name, or prefix:local
    std::string uri;
};

bool ParseStep(const std::string& text, Step& step, std::string& error) {
    step = Step();
    if (text == "*") {
        step.kind = Step::Any;
        return true;
    }
    if (!text.empty() && text[0] == '{') {
        size_t close = text.find('}');
        if (close == std::string::npos || close + 1 >= text.size()) {
            error = "'" + text + "' is not {namespace}name";
            return false;
        }
        step.kind = Step::Namespaced;
        step.uri = text.substr(1, close - 1);
        step.name = text.substr(close + 1);
        return true;
    }
    if (text.empty() || text.find_first_of("{}@/ \t") != std::string::npos) {
        error = "'" + text + "' is not an element name";
        return false;
    }
    step.kind = text.find(':') != std::string::npos ? Step::Prefixed : Step::Local;
    step.name = text;
    return true;
}

// "a/b/@c" into element steps and an attribute; "." is the record itself.
bool ParseXmlPath(const std::string& path, std::vector<Step>& steps, bool& hasAttr, Step& attr, std::string& error,
                  bool attributes) {
    steps.clear();
    hasAttr = false;
    auto bad = [&](const std::string& why) {
        error = "path \"" + path + "\": " + why;
        return false;
    };
    if (path.empty()) return bad("it is empty");
    if (path == ".") return true;
    size_t from = 0;
    for (;;) {
        size_t slash = path.find('/', from);
        std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (part.empty()) return bad("a step is empty");
        if (part[0] == '@') {
            if (!attributes) return bad("the records are elements, not attributes");
            if (slash != std::string::npos) return bad("an attribute ends the path");
            if (!ParseStep(part.substr(1), attr, error) || attr.kind == Step::Any) {
                return bad("'" + part + "' is not an attribute name");
            }
            hasAttr = true;
            return true;
        }
        Step s;
        if (!ParseStep(part, s, error)) return bad(error);
        steps.push_back(s);
        if (slash == std::string::npos) return true;
        from = slash + 1;
    }
}

bool CheckXmlFieldPath(const std::string& path, std::string& error) {
    std::vector<Step> steps;
    bool hasAttr;
    Step attr;
    return ParseXmlPath(path, steps, hasAttr, attr, error, true);
}

bool Matches(const Step& s, const XMLCh* uri, const XMLCh* local, const XMLCh* qname) {
    switch (s.kind) {
        case Step::Any: return true;
        case Step::Local: return Utf8(local) == s.name;
        case Step::Prefixed: return Utf8(qname) == s.name;
        case Step::Namespaced: return Utf8(local) == s.name && Utf8(uri) == s.uri;
    }
    return false;
}

struct XmlRecord {
    std::vector<std::string> values;
    std::vector<bool> present;
    uint64_t offset = 0;
};

struct FieldPath {
    std::vector<Step> steps;
    bool hasAttr = false;
    Step attr;
};

class XmlReader;

// The bytes of the bursts, as the SAX2 reader asks for them.
class BurstStream final : public xc::BinInputStream {
public:
    explicit BurstStream(XmlReader& reader) : reader_(reader) {}
    XMLFilePos curPos() const override { return pos_; }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override;
    const XMLCh* getContentType() const override { return nullptr; }

private:
    XmlReader& reader_;
    XMLFilePos pos_ = 0;
};

class BurstSource final : public xc::InputSource {
public:
    explicit BurstSource(XmlReader& reader) : reader_(reader) {}
    xc::BinInputStream* makeStream() const override { return new BurstStream(reader_); }

private:
    XmlReader& reader_;
};

class XmlReader final : public RecordReader, private xc::DefaultHandler {
public:
    XmlReader(const Layout& layout, const ReaderLimits& limits) : RecordReader(Plain(), limits) {
        std::string error;
        Step unused;
        bool attr = false;
        if (layout.recordPath.empty()) {
            recordPath_.resize(2);
            recordPath_[0].kind = recordPath_[1].kind = Step::Any;
        } else if (!ParseXmlPath(layout.recordPath, recordPath_, attr, unused, error, false) || recordPath_.empty()) {
            Bad("records " + (error.empty() ? "path \"" + layout.recordPath + "\": it names no element" : error));
            return;
        }
        for (const FieldDecl& f : layout.fields) {
            FieldPath p;
            if (!ParseXmlPath(f.HeaderName(), p.steps, p.hasAttr, p.attr, error, true)) {
                Bad("field " + f.name + ": " + error);
                return;
            }
            paths_.push_back(std::move(p));
        }
        static std::once_flag once;
        std::call_once(once, [] { xc::XMLPlatformUtils::Initialize(); });
        thread_ = std::thread([this] { Parse(); });
    }

    ~XmlReader() override {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            abort_ = true;
            parserTurn_ = true;
        }
        turn_.notify_all();
        thread_.join();
    }

    void feed(const char* data, size_t size, bool last) override {
        in_ = data;
        inSize_ = size;
        inPos_ = 0;
        if (last) last_ = true;
        haveInput_ = true;
    }
    void finish() override {
        last_ = true;
        haveInput_ = true;
    }

    ReadStatus next() override {
        if (!ok()) return ReadStatus::Error;
        for (;;) {
            if (outPos_ < out_.size()) return HandOut(out_[outPos_++]);
            if (done_) {
                if (failed_ && !failureTold_) {
                    failureTold_ = true;
                    return ReadStatus::Error;
                }
                return ReadStatus::End;
            }
            if (wantsData_ && !haveInput_) return ReadStatus::NeedData;
            haveInput_ = false;
            out_.clear();
            outPos_ = 0;
            std::unique_lock<std::mutex> lock(mutex_);
            parserTurn_ = true;
            turn_.notify_all();
            turn_.wait(lock, [this] { return !parserTurn_; });
        }
    }

    // The parser's side of BurstStream::readBytes.
    // It fills the parser's buffer whole (but at the end), so that the
    // parser sees the same reads however the bursts fall.
    size_t Read(XMLByte* to, size_t max) {
        size_t filled = 0;
        while (filled < max) {
            if (abort_) return 0;
            if (inPos_ < inSize_) {
                size_t n = inSize_ - inPos_ < max - filled ? inSize_ - inPos_ : max - filled;
                std::memcpy(to + filled, in_ + inPos_, n);
                for (size_t k = filled; !content_ && k < filled + n; ++k)
                    content_ = !(to[k] == ' ' || to[k] == '\t' || to[k] == '\n' || to[k] == '\r');
                inPos_ += n;
                filled += n;
                continue;
            }
            if (last_) break;
            wantsData_ = true;
            Yield();
            wantsData_ = false;
        }
        return filled;
    }

private:
    static Layout Plain() {
        Layout l;
        l.record = RecordKind::Whole;
        return l;
    }

    void Bad(const std::string& why) {
        layoutError_.code = ReadErrc::BadLayout;
        layoutError_.fatal = true;
        layoutError_.message = why;
        error_ = layoutError_;
    }

    ReadStatus HandOut(const XmlRecord& r) {
        record_.number = ++number_;
        record_.offset = r.offset;
        record_.bytes = std::string_view();
        record_.fields.resize(r.values.size());
        for (size_t k = 0; k < r.values.size(); ++k)
            record_.fields[k] = r.present[k] ? std::string_view(r.values[k].data(), r.values[k].size()) : std::string_view();
        return ReadStatus::Record;
    }

    // ---- the parser's thread ----

    // Hands the turn to the run and waits for it to come back (not after an abort).
    void Yield() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (abort_) return;
        parserTurn_ = false;
        turn_.notify_all();
        turn_.wait(lock, [this] { return parserTurn_; });
    }

    void Parse() {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            turn_.wait(lock, [this] { return parserTurn_; });
            if (abort_) return;
        }
        try {
            std::unique_ptr<xc::SAX2XMLReader> parser(xc::XMLReaderFactory::createXMLReader());
            parser->setFeature(xc::XMLUni::fgSAX2CoreNameSpaces, true);
            parser->setFeature(xc::XMLUni::fgSAX2CoreValidation, false);
            parser->setFeature(xc::XMLUni::fgXercesSchema, false);
            parser->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
            parser->setFeature(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
            xc::SecurityManager security;
            security.setEntityExpansionLimit(kEntityExpansions);
            parser->setProperty(xc::XMLUni::fgXercesSecurityManager, &security);
            parser->setContentHandler(this);
            parser->setErrorHandler(this);
            parser->setEntityResolver(this);
            parser_ = parser.get();
            BurstSource source(*this);
            parser->parse(source);
            parser_ = nullptr;
        } catch (const xc::SAXParseException&) {
            // told by fatalError()
        } catch (const xc::SAXException& e) {
            Fail(0, 0, Utf8(e.getMessage()));
        } catch (const xc::XMLException& e) {
            Fail(0, 0, Utf8(e.getMessage()));
        } catch (const xc::OutOfMemoryException&) {
            Fail(0, 0, "out of memory");
        } catch (const std::exception& e) {
            Fail(0, 0, e.what());
        } catch (...) {
            Fail(0, 0, "the parser failed");
        }
        parser_ = nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        parserTurn_ = false;
        turn_.notify_all();
    }

    void Fail(uint64_t line, uint64_t column, const std::string& what) {
        if (failed_ || abort_) return;
        if (!content_ && last_) return;  // an input of no bytes, or blanks only: no records
        failed_ = true;
        error_ = ReadError();
        error_.code = ReadErrc::BadDocument;
        error_.fatal = true;
        error_.message = line ? "the document at line " + std::to_string(line) + ", column " + std::to_string(column) +
                                    ": " + what
                              : "the document: " + what;
    }

    void fatalError(const xc::SAXParseException& e) override {
        Fail(e.getLineNumber(), e.getColumnNumber(), Utf8(e.getMessage()));
        throw e;
    }
    void error(const xc::SAXParseException&) override {}    // validity: no validation here
    void warning(const xc::SAXParseException&) override {}

    xc::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const systemId) override {
        throw xc::SAXException(("the document refers to the external entity \"" + Utf8(systemId) +
                                "\", which is not read")
                                   .c_str());
    }

    void startElement(const XMLCh* const uri, const XMLCh* const local, const XMLCh* const qname,
                      const xc::Attributes& attrs) override {
        ++depth_;
        if (recordDepth_ == 0) {
            size_t d = depth_;
            if (matched_ + 1 == d && d <= recordPath_.size() && Matches(recordPath_[d - 1], uri, local, qname)) {
                matched_ = d;
                if (d == recordPath_.size()) {
                    recordDepth_ = d;
                    current_.values.assign(paths_.size(), std::string());
                    current_.present.assign(paths_.size(), false);
                    current_.offset = 0;  // the SAX2 reader tells lines and columns, not bytes
                    rel_.clear();
                    Element(uri, local, qname, attrs);
                }
            }
            return;
        }
        rel_.push_back({Utf8(uri), Utf8(local), Utf8(qname)});
        Element(uri, local, qname, attrs);
    }

    // An element of the current record at depth rel_.size() below it.
    void Element(const XMLCh* const, const XMLCh* const, const XMLCh* const, const xc::Attributes& attrs) {
        size_t r = rel_.size();
        for (size_t k = 0; k < paths_.size(); ++k) {
            const FieldPath& p = paths_[k];
            if (current_.present[k] || p.steps.size() != r) continue;
            bool same = true;
            for (size_t s = 0; same && s < r; ++s) same = StepMatches(p.steps[s], rel_[s]);
            if (!same) continue;
            if (p.hasAttr) {
                for (XMLSize_t a = 0; a < attrs.getLength(); ++a) {
                    Name n{Utf8(attrs.getURI(a)), Utf8(attrs.getLocalName(a)), Utf8(attrs.getQName(a))};
                    if (StepMatches(p.attr, n)) {
                        current_.values[k] = Utf8(attrs.getValue(a));
                        current_.present[k] = true;
                        break;
                    }
                }
                continue;
            }
            current_.present[k] = true;
            captures_.push_back({k, r});
        }
    }

    struct Name {
        std::string uri, local, qname;
    };
    static bool StepMatches(const Step& s, const Name& n) {
        switch (s.kind) {
            case Step::Any: return true;
            case Step::Local: return n.local == s.name;
            case Step::Prefixed: return n.qname == s.name;
            case Step::Namespaced: return n.local == s.name && n.uri == s.uri;
        }
        return false;
    }

    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        if (captures_.empty()) return;
        text_.clear();
        AppendUtf8(text_, chars, length);
        for (const Capture& c : captures_) current_.values[c.field] += text_;
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
        if (recordDepth_) {
            size_t r = depth_ - recordDepth_;
            while (!captures_.empty() && captures_.back().depth == r) captures_.pop_back();
            if (r == 0) {
                recordDepth_ = 0;
                out_.push_back(std::move(current_));
                current_ = XmlRecord();
                if (out_.size() >= kBatch) Yield();
            } else {
                rel_.pop_back();
            }
        }
        if (matched_ == depth_) --matched_;
        --depth_;
    }

    struct Capture {
        size_t field;
        size_t depth;  // below the record
    };

    std::vector<Step> recordPath_;
    std::vector<FieldPath> paths_;
    std::thread thread_;

    // mutex_ guards parserTurn_, abort_ and done_; everything else is used by
    // one side at a time, in its turn, which the mutex hands over.
    std::mutex mutex_;
    std::condition_variable turn_;
    bool parserTurn_ = false;
    bool abort_ = false;
    bool done_ = false;

    // The run's bursts.
    const char* in_ = nullptr;
    size_t inSize_ = 0, inPos_ = 0;
    bool last_ = false;
    bool haveInput_ = false;  // a burst (or the end) came since the parser asked
    bool wantsData_ = false;
    bool content_ = false;  // a byte other than a blank was read

    // The records made, and the parse.
    std::vector<XmlRecord> out_;
    size_t outPos_ = 0;
    bool failed_ = false, failureTold_ = false;
    xc::SAX2XMLReader* parser_ = nullptr;
    size_t depth_ = 0, matched_ = 0, recordDepth_ = 0;
    std::vector<Name> rel_;
    XmlRecord current_;
    std::vector<Capture> captures_;
    std::string text_;
};

XMLSize_t BurstStream::readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) {
    size_t n = reader_.Read(toFill, maxToRead);
    pos_ += n;
    return n;
}

}  // namespace

std::unique_ptr<RecordReader> MakeXmlReader(const Layout& layout, const ReaderLimits& limits) {
    return std::make_unique<XmlReader>(layout, limits);
}

bool CheckXmlInputPath(const std::string& path, std::string& error) { return CheckXmlFieldPath(path, error); }

bool CheckXmlRecordPath(const std::string& path, std::string& error) {
    std::vector<Step> steps;
    bool hasAttr;
    Step attr;
    return ParseXmlPath(path, steps, hasAttr, attr, error, false);
}

}  // namespace zelengine
