// zelXmlParse on a generated document of about 20 MiB in the library's
// dialect (elements with attributes and text, names of letters and digits),
// beside expat with empty handlers and pugixml parsing the same bytes. The
// figures to compare are the bytes per second of the three in one run; each
// counts the whole document per parse. Before its timed loop every case
// parses the document once and checks that it read all of it into as many
// elements as expat reports; that parse also leaves the memory of the
// process as a parse of this parser leaves it, so that no case is timed in
// the heap that the one before it left behind.
#include "zel.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <string>

namespace {

const std::string& Document() {
    static const std::string doc = [] {
        const size_t target = 20u << 20;
        std::string s;
        s.reserve(target + 4096);
        s += "<?xml version=\"1.0\"?>\n<catalog version=\"3\" owner=\"bench\">\n";
        unsigned n = 0;
        while (s.size() < target) {
            std::string id = std::to_string(n);
            s += "  <item id=\"" + id + "\" name=\"item" + id + "\" price=\"" + std::to_string(n % 997) +
                 "\" stock=\"" + std::to_string((n * 7) % 100) + "\">\n";
            s += "    <title>Product number " + id + " of the generated catalog</title>\n";
            s += "    <group code=\"g" + std::to_string(n % 13) + "\"><entry key=\"a1\">first value</entry>"
                 "<entry key=\"b2\">second value with more text</entry><flag/></group>\n";
            s += "    <note>Plain text that runs for a while so that text content has its share</note>\n";
            s += "  </item>\n";
            ++n;
        }
        s += "</catalog>\n";
        return s;
    }();
    return doc;
}

void XMLCALL OnStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL OnEnd(void*, const XML_Char*) {}
void XMLCALL OnText(void*, const XML_Char*, int) {}

void XMLCALL CountStart(void* count, const XML_Char*, const XML_Char**) { ++*static_cast<size_t*>(count); }

// The elements of `doc` as expat counts them, 0 when it fails.
size_t ExpatElements(const std::string& doc) {
    size_t count = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &count);
    XML_SetElementHandler(parser, CountStart, OnEnd);
    bool ok = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK &&
              static_cast<size_t>(XML_GetCurrentByteIndex(parser)) == doc.size();
    XML_ParserFree(parser);
    return ok ? count : 0;
}

size_t ExpectedElements() {
    static const size_t count = ExpatElements(Document());
    return count;
}

// The element nodes of a parsed document, by a walk through the exported
// functions.
size_t ZelElements(ZELXML* xml) {
    size_t count = 0;
    ZELXMLELEM* node = zelXmlGetRoot(xml);
    ZELXMLELEM* top = nullptr;  // the internal root
    if (node) zelXmlGetParent(&top, node);
    while (node) {
        if (zelXmlElemType(node) == ZEL_XML_ELEMENT) ++count;
        ZELXMLELEM* next = nullptr;
        zelXmlGetFirstChild(&next, node);
        while (!next && node != top) {
            zelXmlGetNextSibling(&next, node);
            if (!next) zelXmlGetParent(&node, node);
        }
        node = next;
    }
    return count;
}

// Fails the case unless its parser read the whole document into the
// expected number of elements.
void CheckElements(benchmark::State& state, size_t elements) {
    if (elements == 0 || elements != ExpectedElements()) state.SkipWithError("parsers disagree on the document");
    state.counters["elements"] = static_cast<double>(elements);
}

void CheckZel(benchmark::State& state, const std::string& doc) {
    ZELXML* xml = nullptr;
    size_t elements = 0;
    if (zelXmlCreate(&xml) == 0 && zelXmlParse(xml, doc.data(), static_cast<unsigned>(doc.size()), 0) == 0 &&
        static_cast<size_t>(zelXmlGetErrPos(xml)) == doc.size())
        elements = ZelElements(xml);
    zelXmlDestroy(xml);
    CheckElements(state, elements);
}

// A new document per parse, destroyed after it: what the other two do.
void BM_ZelXmlParse(benchmark::State& state) {
    const std::string& doc = Document();
    CheckZel(state, doc);
    for (auto _ : state) {
        ZELXML* xml = nullptr;
        if (zelXmlCreate(&xml) != 0 || zelXmlParse(xml, doc.data(), static_cast<unsigned>(doc.size()), 0) != 0) {
            state.SkipWithError("zelXmlParse failed");
            zelXmlDestroy(xml);
            break;
        }
        benchmark::DoNotOptimize(zelXmlGetRoot(xml));
        zelXmlDestroy(xml);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_ZelXmlParse)->Unit(benchmark::kMillisecond);

// One document parsed again and again: each parse frees the previous tree
// and builds in the memory it had.
void BM_ZelXmlParseReused(benchmark::State& state) {
    const std::string& doc = Document();
    CheckZel(state, doc);
    ZELXML* xml = nullptr;
    if (zelXmlCreate(&xml) != 0) {
        state.SkipWithError("zelXmlCreate failed");
        return;
    }
    for (auto _ : state) {
        if (zelXmlParse(xml, doc.data(), static_cast<unsigned>(doc.size()), 0) != 0) {
            state.SkipWithError("zelXmlParse failed");
            break;
        }
        benchmark::DoNotOptimize(zelXmlGetRoot(xml));
    }
    zelXmlDestroy(xml);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_ZelXmlParseReused)->Unit(benchmark::kMillisecond);

void BM_ExpatEmptyHandlers(benchmark::State& state) {
    const std::string& doc = Document();
    CheckElements(state, ExpatElements(doc));
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, OnStart, OnEnd);
        XML_SetCharacterDataHandler(parser, OnText);
        if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK) {
            state.SkipWithError("expat failed");
            XML_ParserFree(parser);
            break;
        }
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_ExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

size_t PugiElements(const std::string& doc) {
    pugi::xml_document tree;
    if (!tree.load_buffer(doc.data(), doc.size())) return 0;
    struct Counter : pugi::xml_tree_walker {
        size_t count = 0;
        bool for_each(pugi::xml_node& node) override {
            if (node.type() == pugi::node_element) ++count;
            return true;
        }
    } counter;
    tree.traverse(counter);
    return counter.count;
}

void BM_Pugixml(benchmark::State& state) {
    const std::string& doc = Document();
    CheckElements(state, PugiElements(doc));
    for (auto _ : state) {
        pugi::xml_document tree;
        if (!tree.load_buffer(doc.data(), doc.size())) {
            state.SkipWithError("pugixml failed");
            break;
        }
        benchmark::DoNotOptimize(tree.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_Pugixml)->Unit(benchmark::kMillisecond);

// A configuration file of about 1 KiB, parsed into a new document each time.
const std::string& SmallDocument() {
    static const std::string doc = [] {
        std::string s = "<?xml version=\"1.0\"?>\n<cfg>\n";
        for (int i = 0; i < 12; ++i)
            s += "\t<server name=\"s" + std::to_string(i) + "\" port=\"80" + std::to_string(i) + "\">host" +
                 std::to_string(i) + "</server>\n";
        s += "</cfg>\n";
        return s;
    }();
    return doc;
}

void BM_ZelXmlParseSmall(benchmark::State& state) {
    const std::string& doc = SmallDocument();
    for (auto _ : state) {
        ZELXML* xml = nullptr;
        zelXmlCreate(&xml);
        benchmark::DoNotOptimize(zelXmlParse(xml, doc.data(), static_cast<unsigned>(doc.size()), 0));
        zelXmlDestroy(xml);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_ZelXmlParseSmall);

void BM_ExpatSmall(benchmark::State& state) {
    const std::string& doc = SmallDocument();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, OnStart, OnEnd);
        XML_SetCharacterDataHandler(parser, OnText);
        benchmark::DoNotOptimize(XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1));
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_ExpatSmall);

}  // namespace
