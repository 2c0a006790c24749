/*
 * Checks the settings of a map file against name tables built from libzel's property lists, then
 * writes those that pass on a temporary libzel map made over the caller's records. Plan does the
 * checking and touches no libzel object; Set writes one value and reads it back; Apply runs them
 * in that order and finally copies the changed records out of the temporary map. Problems go to
 * the diagnostics, and work continues with the next setting where it can. The name tables are the
 * one state shared between calls, filled on first use and only read afterwards.
 */
#include "platapi/lang/settings.h"

#include <cstdint>
#include <map>
#include <set>

#include "zel/zel_adapter.h"
#include "zel/zel_frame.h"
#include "zel/zel_propids.h"
#include "zel/zel_props.h"

namespace zelengine {

namespace {

// What a write needs to know of a property: its id, and whether Set uses the text or the integer
// calls. Other types do not reach the tables, so one flag is enough.
struct PropertyEntry {
    int id = 0;
    bool text = false;
};

using PropertyTable = std::map<std::string, PropertyEntry>;

// Names, ids and types of the named integer and text properties of maps,
// cards and adapters, from the property lists of zel/zel_propids.h.
struct Catalog {
    // Kept apart because a name is looked up by the section it stands in, and a name missing from
    // one table may be found in another to give better help.
    PropertyTable map, card, adapter;
};

// One row of a property list. The member order matters: ZEL_SETTINGS_ROW fills the rows by
// position.
struct ListRow {
    int id;
    const char* name;  // null: reached by number only
    int descriptor;
};

// Keeps three of the six columns of a list entry: number, name and descriptor. A column added to
// the lists in zel/zel_propids.h must be added to these parameters too.
#define ZEL_SETTINGS_ROW(constant, number, name, descriptor, served, field) {number, name, descriptor},
constexpr ListRow kObjectRows[] = {ZEL_OBJECT_PROP_LIST(ZEL_SETTINGS_ROW)};
constexpr ListRow kMapRows[] = {ZEL_MAP_PROP_LIST(ZEL_SETTINGS_ROW)};
constexpr ListRow kCardRows[] = {ZEL_CARD_PROP_LIST(ZEL_SETTINGS_ROW)};
constexpr ListRow kAdapterRows[] = {ZEL_ADAPTER_PROP_LIST(ZEL_SETTINGS_ROW)};
#undef ZEL_SETTINGS_ROW

// The named plain integers and texts of a list.
template <size_t N>
void AddRows(PropertyTable& table, const ListRow (&rows)[N]) {
    for (const ListRow& row : rows) {
        // The descriptor carries the type and flags such as ZEL_PROP_INDEXED in one integer, so
        // the type is masked out before it is compared.
        int type = row.descriptor & ZEL_PROP_TYPE_MASK;
        // A null name cannot become a map key, and Set passes index 0 in its calls, so indexed
        // properties have no place here.
        if (!row.name || (row.descriptor & ZEL_PROP_INDEXED)) continue;
        if (type != ZEL_PROP_INTEGER && type != ZEL_PROP_TEXT) continue;
        // emplace keeps the entry already there: a name listed twice has the id and type of its
        // first row. As TableOf adds the object rows first, they win over a row of the same name
        // in the specific list.
        table.emplace(row.name, PropertyEntry{row.id, type == ZEL_PROP_TEXT});
    }
}

// Those of every object (ErrorCode, ErrorMsg), then those of one list.
template <size_t N>
PropertyTable TableOf(const ListRow (&rows)[N]) {
    PropertyTable table;
    AddRows(table, kObjectRows);
    AddRows(table, rows);
    return table;
}

// Built once, on the first call; C++ makes other threads wait for the initialisation of a local
// static.
const Catalog& TheCatalog() {
    static const Catalog catalog = [] {
        Catalog c;
        c.map = TableOf(kMapRows);
        c.card = TableOf(kCardRows);
        c.adapter = TableOf(kAdapterRows);
        return c;
    }();
    return catalog;
}

// Properties that exist but that a map file cannot set, with the reason.
const char* MapNotSettable(const std::string& n) {
    // The text returned completes the message "... cannot be set in a map file: "; null means that
    // the name may be set. The name need not be in the catalog, so callers look it up there first.
    if (n == "MapName") return "the map's name comes from 'map <name>'";
    if (n == "ErrorCode" || n == "ErrorMsg") return "it holds the result of a run";
    static const std::set<std::string> plain = {"Instance",  "WatchNumber",       "GtxContext",        "GtxManager",
                                                "TransactionCount", "BurstNumber", "DestroyObjectPool",
                                                "RunTimeApplication", "EnableTransactions", "Part"};
    if (plain.count(n)) return "it is not kept in the map's options (a host sets it on a loaded map)";
    return nullptr;
}

const char* CardNotSettable(const std::string& n) {
    if (n == "Name") return "the card's name comes from 'input <name>' or 'output <name>'";
    if (n == "Number") return "cards are numbered in the order of the file";
    if (n == "Direction") return "the direction comes from 'input' or 'output'";
    if (n == "ErrorCode" || n == "ErrorMsg") return "it holds the result of a run";
    if (n == "ObjectCount" || n == "ErrorContext") return "it is not kept in the card's record (a host sets it)";
    return nullptr;
}

// The adapter properties that live in the card record.
bool AdapterSettable(const std::string& n) {
    // A list of what is allowed, unlike the two functions above, which list what is refused: an
    // adapter property added to libzel's list stays refused until it is named here.
    static const std::set<std::string> inRecord = {"OnSuccess", "OnFailure", "Retry",   "RetryAttempts",
                                                   "RetryInterval", "Scope",   "Warnings", "FetchUnit"};
    return inRecord.count(n) != 0;
}

// (ErrorCode and ErrorMsg are found among the card's properties first.)
const char* AdapterNotSettable(const std::string& n) {
    if (n == "Type") return "the adapter comes from 'adapter <name>'";
    if (n == "CommandLine") return "the command line comes from 'adapter <name> \"...\"'";
    return "it is not kept in the card's record (a host or the adapter sets it)";
}

// The last error's text of the calling thread (read and reset).
std::string LastErrorText(int status) {
    const char* text = nullptr;
    const char* function = nullptr;
    int stored = status;  // the status asked about: its stored text, or the table's
    zelGetLastError(&text, &function, &stored);
    // A missing or empty stored text falls back to the status table, so the message has the
    // table's words before the number in parentheses.
    std::string out = text && *text ? text : zelErrorGetText(status);
    return out + " (" + std::to_string(status) + ")";
}

// An adapter's operations that do nothing: the temporary adapters only carry
// properties.
int NoCompare(ZELOBJ*, ZELOBJ*, int* result) {
    // Reports the two objects as equal.
    if (result) *result = 0;
    return 0;
}
int NoCall(ZELOBJ*, ZELOBJ*) { return 0; }
int NoEnd(ZELOBJ*, ZELOBJ*, int) { return 0; }
int NoValidate(ZELOBJ*) { return 0; }
int NoNotify(ZELOBJ*, int, int, ZELOBJ*) { return 0; }

// The entries are matched to the table's members by position. The table is static because its
// address is handed to libzel and must outlive the adapter made with it.
ZEL_ADAPTER_VTABLE* NoOpAdapterTable() {
    static ZEL_ADAPTER_VTABLE table = {nullptr, NoCompare, NoCompare, NoCall,       NoCall,    NoCall, NoEnd,
                                       NoCall,  NoValidate, NoCall,   NoCompare, NoNotify};
    return &table;
}

// Owns a libzel object for the length of a scope.
struct Temporary {
    // `map` selects the release call and must be set before the scope can end. A null object
    // releases nothing, which is why Apply resets the pointer after a failed creation. Do not copy
    // a Temporary: both copies would release the same object.
    ZELOBJ* object = nullptr;
    bool map = false;
    ~Temporary() {
        if (!object) return;
        if (map) {
            zelMapUnload(object);
        } else {
            zelObjectDestroy(object);
        }
    }
};

// The object a setting is written on. A card section yields both Card and Adapter, since its
// settings share one list.
enum class Target { Map, Card, Adapter };

// A setting that passed the checks. `setting` points into the caller's list, so a plan must not
// outlive the MapSettings it came from.
struct Planned {
    const AstSetting* setting;
    Target target;
    PropertyEntry entry;
};

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

class LibzelRules : public PropertyRules {
public:
    void Apply(const MapSettings& settings, tagExecutionOptions& options, std::vector<tagCardInfo>& cards,
               Diagnostics& diags) override {
        // Without a single setting the records stay untouched and no libzel object is made.
        // Entries of `cards` may be null, hence the check before empty().
        bool any = settings.options && !settings.options->empty();
        for (const auto* c : settings.cards) any = any || (c && !c->empty());
        if (!any) return;

        const Catalog& catalog = TheCatalog();

        // Names, types and duplicates first; the settings that pass are then
        // written, so that refused values show in the same load.
        std::vector<Planned> mapPlan;
        // Indexed like settings.cards; a card without settings keeps an empty plan, so the index
        // still gives the card's record later.
        std::vector<std::vector<Planned>> cardPlans(settings.cards.size());
        if (settings.options) mapPlan = Plan(*settings.options, catalog, true, diags);
        bool anyPlanned = !mapPlan.empty();
        for (size_t i = 0; i < settings.cards.size(); ++i) {
            if (settings.cards[i]) cardPlans[i] = Plan(*settings.cards[i], catalog, false, diags);
            anyPlanned = anyPlanned || !cardPlans[i].empty();
        }
        // Settings were given but each was refused: the diagnostics already say why, and there is
        // nothing to write.
        if (!anyPlanned) return;

        // Declared outside the card loop so that it outlives each card's adapter, which is
        // released at the end of its own round.
        Temporary map;
        map.map = true;
        int rc = zelMapCreateAllObjects(&map.object, settings.mapName.empty() ? "map" : settings.mapName.c_str(),
                                        &options, cards.data(), static_cast<unsigned short>(cards.size()), nullptr,
                                        nullptr);
        if (rc != 0) {
            // Keeps the destructor from unloading whatever the failed call may have left in the
            // pointer.
            map.object = nullptr;
            diags.Error(FirstSetting(settings), "settings cannot be applied: making a map failed: " + LastErrorText(rc));
            return;
        }
        for (const Planned& p : mapPlan) Set(map.object, p, diags);
        for (size_t i = 0; i < cardPlans.size(); ++i) {
            if (cardPlans[i].empty()) continue;
            ZELOBJ* card = nullptr;
            int n = static_cast<int>(i);
            // libzel numbers inputs and outputs separately, each from 1, while the records stand
            // in one row with the inputs first. With inputCount 2, index 1 is input 2 and index 2
            // is output 2 - 2 + 1 = 1.
            rc = n < settings.inputCount ? zelMapGetInputCardObject(map.object, n + 1, &card)
                                         : zelMapGetOutputCardObject(map.object, n - settings.inputCount + 1, &card);
            if (rc != 0) {
                diags.Error(cardPlans[i][0].setting->pos, "settings cannot be applied: " + LastErrorText(rc));
                // Only this card is given up; the settings of later cards are still tried, so
                // their refusals show in the same load.
                continue;
            }
            Temporary adapter;
            for (const Planned& p : cardPlans[i]) {
                ZELOBJ* target = card;
                if (p.target == Target::Adapter) {
                    // The adapter is made at the card's first adapter setting and serves the rest
                    // of them; a card with card settings alone never needs one.
                    if (!adapter.object) {
                        rc = zelAdapterCreate(&adapter.object, card, NoOpAdapterTable());
                        if (rc != 0) {
                            adapter.object = nullptr;
                            diags.Error(p.setting->pos, "settings cannot be applied: making an adapter failed: " +
                                                            LastErrorText(rc));
                            // Leaves the remaining settings of this card unwritten; the card is
                            // still read back below.
                            break;
                        }
                    }
                    target = adapter.object;
                }
                Set(target, p, diags);
            }
            // Brings the written values into the caller's record. Cards with an empty plan were
            // skipped above, so their records are not rewritten.
            rc = zelCardGetCardInfo(card, &cards[i]);
            if (rc != 0) diags.Error(cardPlans[i][0].setting->pos, "reading the card back failed: " + LastErrorText(rc));
        }
        // Done even when only cards had settings. It comes last, after the map settings have been
        // written.
        rc = zelMapGetMapOptions(map.object, &options);
        if (rc != 0) diags.Error(FirstSetting(settings), "reading the options back failed: " + LastErrorText(rc));
    }

private:
    // The place for errors that belong to no single setting: the first option, else the first
    // setting of the first card that has one. Apply returns early when there is none, so the empty
    // position is just a fallback.
    static SourcePos FirstSetting(const MapSettings& settings) {
        if (settings.options && !settings.options->empty()) return settings.options->front().pos;
        for (const auto* c : settings.cards) {
            if (c && !c->empty()) return c->front().pos;
        }
        return SourcePos{};
    }

    // Where a setting of the other section belongs, or the closest name.
    static std::string ElsewhereOrClosest(const std::string& name, bool isMap, const Catalog& catalog,
                                          const std::vector<std::string>& names) {
        // A name is sent to the other section only if it can be set there; otherwise the advice
        // would lead to a second error.
        if (isMap && ((catalog.card.count(name) && !CardNotSettable(name)) ||
                      (catalog.adapter.count(name) && AdapterSettable(name)))) {
            return "; " + name + " is a card setting: write it in an input or output card";
        }
        if (!isMap && catalog.map.count(name) && !MapNotSettable(name)) {
            return "; " + name + " is a map setting: write it under 'options'";
        }
        return DidYouMean(name, names);
    }

    // The names come out sorted, as the table is a std::map. The filter keeps names that would be
    // refused out of the suggestions.
    static std::vector<std::string> Names(const PropertyTable& t, bool (*settable)(const std::string&)) {
        std::vector<std::string> names;
        for (const auto& kv : t) {
            if (settable(kv.first)) names.push_back(kv.first);
        }
        return names;
    }

    // Returns the settings that passed, in the order written. Each refused one gives one
    // diagnostic and is left out, so the first failing check decides the message.
    std::vector<Planned> Plan(const std::vector<AstSetting>& list, const Catalog& catalog, bool isMap,
                              Diagnostics& diags) {
        std::vector<Planned> plan;
        std::map<std::string, SourcePos> seen;
        for (const AstSetting& s : list) {
            // Recorded before the other checks, so a repeated name is reported as a duplicate even
            // when its first use was refused. emplace does not replace the position: a third use
            // still points to the first.
            auto [it, fresh] = seen.emplace(s.name, s.pos);
            if (!fresh) {
                diags.Error(s.pos, "setting " + s.name + " is given twice (first at " + std::to_string(it->second.line) +
                                       ":" + std::to_string(it->second.column) + ")");
                continue;
            }
            Planned p;
            p.setting = &s;
            bool found = false;
            if (isMap) {
                auto m = catalog.map.find(s.name);
                if (m != catalog.map.end()) {
                    if (const char* why = MapNotSettable(s.name)) {
                        diags.Error(s.pos, "map setting " + s.name + " cannot be set in a map file: " + why);
                        continue;
                    }
                    p.target = Target::Map;
                    p.entry = m->second;
                    found = true;
                }
            } else {
                auto c = catalog.card.find(s.name);
                auto a = catalog.adapter.find(s.name);
                // The card's table is asked first, so a name in both tables is a card property and
                // the adapter's entry is not considered.
                if (c != catalog.card.end()) {
                    if (const char* why = CardNotSettable(s.name)) {
                        diags.Error(s.pos, "card setting " + s.name + " cannot be set in a map file: " + why);
                        continue;
                    }
                    p.target = Target::Card;
                    p.entry = c->second;
                    found = true;
                } else if (a != catalog.adapter.end()) {
                    if (!AdapterSettable(s.name)) {
                        diags.Error(s.pos, "adapter setting " + s.name + " cannot be set in a map file: " +
                                               AdapterNotSettable(s.name));
                        continue;
                    }
                    p.target = Target::Adapter;
                    p.entry = a->second;
                    found = true;
                }
            }
            // The candidate names are gathered only here, since only an unknown name needs them.
            if (!found) {
                std::vector<std::string> names;
                if (isMap) {
                    names = Names(catalog.map, [](const std::string& n) { return MapNotSettable(n) == nullptr; });
                } else {
                    names = Names(catalog.card, [](const std::string& n) { return CardNotSettable(n) == nullptr; });
                    auto more = Names(catalog.adapter, AdapterSettable);
                    names.insert(names.end(), more.begin(), more.end());
                }
                diags.Error(s.pos, std::string("unknown ") + (isMap ? "map" : "card") + " setting '" + s.name + "'" +
                                       ElsewhereOrClosest(s.name, isMap, catalog, names));
                continue;
            }
            // From here on the name is good and the value is at fault, so the diagnostics point to
            // valuePos.
            if (p.entry.text && !s.isText) {
                diags.Error(s.valuePos, s.name + " takes a text in double quotes, not " + std::to_string(s.integer));
                continue;
            }
            if (!p.entry.text && s.isText) {
                diags.Error(s.valuePos, s.name + " takes a number, not the text " + Quote(s.text));
                continue;
            }
            // Set hands the text over by c_str() without its size, so what follows a NUL inside it
            // would be lost.
            if (s.isText && s.text.find('\0') != std::string::npos) {
                diags.Error(s.valuePos, "the value of " + s.name + " holds a NUL character");
                continue;
            }
            // The range joins signed and unsigned 32-bit numbers, so a value with the top bit set
            // may be written either way: 4294967295 and -1 both pass and give the same bits in
            // Set.
            if (!s.isText && (s.integer < INT32_MIN || s.integer > static_cast<int64_t>(UINT32_MAX))) {
                diags.Error(s.valuePos, "value " + std::to_string(s.integer) + " of " + s.name +
                                            " is outside -2147483648 to 4294967295");
                continue;
            }
            plan.push_back(p);
        }
        return plan;
    }

    // Writes one setting and reads it back: a refusal, or a value that the
    // property does not keep as written, is a diagnostic.
    static void Set(ZELOBJ* object, const Planned& p, Diagnostics& diags) {
        const AstSetting& s = *p.setting;
        if (p.entry.text) {
            int rc = zelPropertySetText(object, p.entry.id, 0, s.text.c_str(), 0);
            // Only a negative status is a refusal for the property calls, whereas the object calls
            // in Apply take anything but 0 as a failure.
            if (rc < 0) {
                diags.Error(s.valuePos, s.name + " refuses " + Quote(s.text) + ": " + LastErrorText(rc));
                return;
            }
            const char* back = nullptr;
            unsigned length = 0;
            rc = zelPropertyGetText(object, p.entry.id, 0, &back, &length);
            if (rc < 0) {
                diags.Error(s.valuePos, s.name + " cannot be read back: " + LastErrorText(rc));
            } else if (!back || std::string(back, length) != s.text) {
                diags.Error(s.valuePos, s.name + " does not keep " + Quote(s.text) + " (it reads back as " +
                                            Quote(back ? std::string(back, length) : std::string()) + ")");
            }
            return;
        }
        // Wraps the 64-bit number to 32 bits: 4294967295 becomes -1, 2147483648 becomes
        // -2147483648, and -5 stays -5. Plan's range check ensures that no other bits are dropped.
        int value = static_cast<int>(static_cast<uint32_t>(s.integer));
        int rc = zelPropertySetInteger(object, p.entry.id, 0, value);
        if (rc < 0) {
            diags.Error(s.valuePos, s.name + " does not accept " + std::to_string(s.integer) + ": " + LastErrorText(rc));
            return;
        }
        int back = 0;
        rc = zelPropertyGetInteger(object, p.entry.id, 0, &back);
        if (rc < 0) {
            diags.Error(s.valuePos, s.name + " cannot be read back: " + LastErrorText(rc));
        } else if (back != value) {
            diags.Error(s.valuePos, s.name + " does not keep " + std::to_string(s.integer) + " (it reads back as " +
                                        std::to_string(back) + ")");
        }
    }
};

}  // namespace

// The instance has no fields, so callers share nothing through it but the catalog. It is made on
// the first call and the reference stays valid until static objects are destroyed at exit.
PropertyRules& LibzelPropertyRules() {
    static LibzelRules rules;
    return rules;
}

}  // namespace zelengine
