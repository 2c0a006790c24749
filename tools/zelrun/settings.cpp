/*
 * Turns command-line options into property writes on a loaded map. ZelrunApplySettings drives it:
 * whole documents go in first, then the map's property document is read as a snapshot in which
 * card and setting names are looked up. The snapshot supplies ids and types, while the handles
 * written to come from the map itself. Changing an adapter makes the snapshot stale, so it is read
 * again before adapter settings are resolved. What cannot be resolved or written ends in a
 * ZelrunError with kExitUsage, and writes made before it are not rolled back.
 */
#include "settings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "command_line.h"
#include "names.h"
#include "status.h"
#include "zel.h"

namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

std::string CardLabel(const ZelrunCardDoc& card) {
    std::string name = card.name();
    return name.empty() ? card.position() : name;
}

// Splits "LEFT=RIGHT" at the first '='.
void SplitAssignment(const std::string& text, std::string& left, std::string& right) {
    // Only the first '=' separates, so "in1.CommandLine=path=a" gives "in1.CommandLine" and
    // "path=a". Without one, eq is npos: left takes the whole text and right is empty.
    size_t eq = text.find('=');
    left = text.substr(0, eq);
    right = eq == std::string::npos ? std::string() : text.substr(eq + 1);
}

// The property's type in the snapshot decides the setter, so a non-integer value for an integer
// property is refused here, before the library sees it. `what` only words the messages.
void SetProperty(ZELOBJ* object, const ZelrunProperty& p, const std::string& value, const std::string& what) {
    int rc;
    if (p.integer) {
        int number = 0;
        if (!ZelrunParseInteger(value, number))
            throw ZelrunError(kExitUsage, what + " " + Quoted(p.name) + " takes an integer, not " + Quoted(value));
        rc = zelPropertySetInteger(object, p.id, 0, number);
    } else {
        rc = zelPropertySetText(object, p.id, 0, value.c_str(), 0);
    }
    if (rc < 0)
        throw ZelrunError(kExitUsage, "cannot set " + what + " " + Quoted(p.name) + " to " + Quoted(value) + ": " +
                                          ZelrunLastError(rc));
}

ZELOBJ* CardHandle(const ZelrunMap& map, const ZelrunCardDoc& card) { return map.card(card.input, card.number); }

ZELOBJ* AdapterHandle(const ZelrunMap& map, const ZelrunCardDoc& card) {
    ZELOBJ* adapter = nullptr;
    int rc = zelCardGetAdapterObject(CardHandle(map, card), &adapter);
    if (rc < 0)
        throw ZelrunError(kExitUsage, "card " + Quoted(CardLabel(card)) + " has no adapter: " + ZelrunLastError(rc));
    return adapter;
}

// " (known: FILE, SQLITE, ...)", or "" when the resource manager cannot tell.
std::string KnownAdapters() {
    std::string names = ZelrunAdapterNames();
    return names.empty() ? std::string() : " (known: " + names + ")";
}

void OverrideAdapter(const ZelrunMap& map, const ZelrunCardDoc& card, const std::string& adapter) {
    int rc = zelCardOverrideAdapter(CardHandle(map, card), adapter.c_str(), 0);
    // Tested ahead of the general failure below because this status is taken to mean an unknown
    // adapter name, for which the message can list the known ones.
    if (rc == ZEL_E_INVALID_ARGUMENT)
        throw ZelrunError(kExitUsage, "unknown adapter " + Quoted(adapter) + " for card " + Quoted(CardLabel(card)) +
                                          KnownAdapters());
    if (rc < 0)
        throw ZelrunError(kExitUsage, "cannot give card " + Quoted(CardLabel(card)) + " the adapter " +
                                          Quoted(adapter) + ": " + ZelrunLastError(rc));
}

void ApplyDocument(const ZelrunMap& map, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A failed open leaves `in` in a failed state, which is caught here. An empty file sets the
    // fail bit on `text` instead, so it passes this test and the library judges the empty
    // document.
    if (!in) throw ZelrunError(kExitUsage, "cannot read " + Quoted(file));
    int rc = zelPropertySetPropertiesXML(map.handle(), text.str().c_str());
    if (rc < 0) throw ZelrunError(kExitUsage, "cannot apply " + Quoted(file) + ": " + ZelrunLastError(rc));
}

// --input and --output: the FILE adapter reading or writing PATH.
void PointAtFile(const ZelrunMap& map, ZelrunPropertyDoc& doc, const std::string& option, bool input) {
    std::string spec, path;
    SplitAssignment(option, spec, path);
    const ZelrunCardDoc& card = ZelrunFindCard(doc, spec);
    if (card.input != input)
        throw ZelrunError(kExitUsage, "card " + Quoted(CardLabel(card)) + " is an " +
                                          (card.input ? "input; use --input" : "output; use --output"));
    if (path.empty()) throw ZelrunError(kExitUsage, "--" + std::string(input ? "input" : "output") + " " + spec + "= needs a path");
    // `card` refers into doc.cards and dangles once doc is assigned below, so its index is kept.
    // This relies on the new document listing the same cards in the same order.
    int index = static_cast<int>(&card - doc.cards.data());
    OverrideAdapter(map, card, "FILE");
    // The snapshot still describes the previous adapter; CommandLine has to be looked up among the
    // properties of the FILE adapter just set. As doc is the caller's, later options see the
    // change too.
    doc = map.Properties();
    const ZelrunCardDoc& fresh = doc.cards[index];
    const ZelrunProperty* commandLine = fresh.adapter.Find("CommandLine");
    if (!commandLine)
        throw ZelrunError(kExitUsage, "the adapter of card " + Quoted(CardLabel(fresh)) + " has no CommandLine setting");
    SetProperty(AdapterHandle(map, fresh), *commandLine, "path=" + ZelrunQuoteValue(path), "setting");
}

void SetCardSetting(const ZelrunMap& map, const ZelrunPropertyDoc& doc, const std::string& option) {
    std::string target, value;
    SplitAssignment(option, target, value);
    // The last dot separates, so a card name may itself contain dots: "a.b.Name" gives card "a.b"
    // and setting "Name". Dots in the value do no harm, as it was split off before.
    size_t dot = target.rfind('.');
    std::string spec = target.substr(0, dot), name = target.substr(dot + 1);
    const ZelrunCardDoc& card = ZelrunFindCard(doc, spec);
    // A card setting hides an adapter setting of the same name.
    if (const ZelrunProperty* p = card.card.Find(name)) {
        SetProperty(CardHandle(map, card), *p, value, "card setting");
        return;
    }
    if (const ZelrunProperty* p = card.adapter.Find(name)) {
        SetProperty(AdapterHandle(map, card), *p, value, "adapter setting");
        return;
    }
    std::vector<std::string> names = card.card.Names(), adapterNames = card.adapter.Names();
    names.insert(names.end(), adapterNames.begin(), adapterNames.end());
    throw ZelrunError(kExitUsage, "card " + Quoted(CardLabel(card)) + " has no setting " + Quoted(name) +
                                      ZelrunDidYouMean(name, names));
}

void SetMapSetting(const ZelrunMap& map, const ZelrunPropertyDoc& doc, const std::string& option) {
    std::string name, value;
    SplitAssignment(option, name, value);
    const ZelrunProperty* p = doc.map.Find(name);
    if (!p)
        throw ZelrunError(kExitUsage, "unknown map setting " + Quoted(name) + ZelrunDidYouMean(name, doc.map.Names()));
    SetProperty(map.handle(), *p, value, "map setting");
}

}  // namespace

bool ZelrunParseInteger(const std::string& text, int& value) {
    // The longest int, "-2147483648", has 11 characters, so the limit of 12 refuses no plain
    // number and keeps strtoll far from overflow.
    if (text.empty() || text.size() > 12) return false;
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(text.c_str(), &end, 10);
    // A nonzero *end means leftover characters, as in "12x" or a lone "-". `value` stays untouched
    // on failure.
    if (errno || *end || text[0] == ' ' || text[0] == '+' || n < INT_MIN || n > INT_MAX) return false;
    value = static_cast<int>(n);
    return true;
}

// Each rule is tried on all cards before the next, so a card actually named "in2" wins over the
// second input. The reference returned points into `doc` and lasts only until that is reassigned.
const ZelrunCardDoc& ZelrunFindCard(const ZelrunPropertyDoc& doc, const std::string& spec) {
    for (const ZelrunCardDoc& c : doc.cards)
        if (c.name() == spec) return c;
    for (const ZelrunCardDoc& c : doc.cards)
        if (ZelrunSameName(c.name(), spec)) return c;
    for (const ZelrunCardDoc& c : doc.cards)
        if (ZelrunSameName(c.position(), spec)) return c;
    std::vector<std::string> names;
    std::string list;
    for (const ZelrunCardDoc& c : doc.cards) {
        names.push_back(c.name());
        list += (list.empty() ? "" : ", ") + CardLabel(c) + " (" + c.position() + ")";
    }
    throw ZelrunError(kExitUsage, "unknown card " + Quoted(spec) + ZelrunDidYouMean(spec, names) +
                                      (list.empty() ? " (the map has no cards)" : " (cards: " + list + ")"));
}

void ZelrunApplySettings(const ZelrunMap& map, const ZelrunOptions& o) {
    for (const std::string& file : o.apply) ApplyDocument(map, file);

    // Reading the property document is skipped when no option needs a lookup in it.
    bool named = !o.adapters.empty() || !o.inputs.empty() || !o.outputs.empty() || !o.mapProps.empty() || !o.part.empty() || o.merge ||
                 !o.cardProps.empty() || o.trace || !o.audit.empty() || o.summary || o.json;
    if (!named) return;
    ZelrunPropertyDoc doc = map.Properties();
    for (const std::string& option : o.adapters) {
        std::string spec, adapter;
        SplitAssignment(option, spec, adapter);
        OverrideAdapter(map, ZelrunFindCard(doc, spec), adapter);
    }
    // One refresh after the loop is enough, since the loop looks up only cards, not adapter
    // settings.
    if (!o.adapters.empty()) doc = map.Properties();
    for (const std::string& option : o.inputs) PointAtFile(map, doc, option, true);
    for (const std::string& option : o.outputs) PointAtFile(map, doc, option, false);
    // Written before the -p options, so an explicit "-p Part=..." has the last word; a merge of 4
    // becomes "Part=merge/4".
    if (!o.part.empty()) SetMapSetting(map, doc, "Part=" + o.part);
    if (o.merge) SetMapSetting(map, doc, "Part=merge/" + std::to_string(o.merge));
    for (const std::string& option : o.mapProps) SetMapSetting(map, doc, option);
    for (const std::string& option : o.cardProps) SetCardSetting(map, doc, option);

    // These come last so that a -p option such as "TraceSwitch=0" cannot undo what the requested
    // output depends on.
    if (o.trace) SetMapSetting(map, doc, "TraceSwitch=1");
    if (!o.audit.empty() || o.summary || o.json) {
        SetMapSetting(map, doc, "AuditSwitch=1");
        SetMapSetting(map, doc, "AuditLocation=" + std::to_string(kZelrunAuditInMemory));
    }
}

// The adapter types the resource manager knows, "FILE, SQLITE, ...": its
// documented entry point RMGetAdapterNames, in the engine library beside
// libzel; empty when it cannot tell.
std::string ZelrunAdapterNames() {
    void* library = zelLoadLibrary("orvrmgr", 0, 0, nullptr, nullptr);
    if (!library) return std::string();
    std::string names;
    if (auto fn = reinterpret_cast<int (*)(char*, unsigned*)>(zelGetProcAddress(library, "RMGetAdapterNames"))) {
        names.assign(512, '\0');
        unsigned length = static_cast<unsigned>(names.size());
        int rc = fn(&names[0], &length);
        // Status 3 is handled as a buffer too small, with `length` now holding the size to retry
        // with: 700 would mean a second call with 700 bytes.
        if (rc == 3) {
            names.assign(length, '\0');
            rc = fn(&names[0], &length);
        }
        // Rebuilding from c_str() cuts the zero padding, which would otherwise stay part of the
        // string.
        names = rc == 0 ? std::string(names.c_str()) : std::string();
    }
    zelFreeLibrary(library);
    return names;
}

