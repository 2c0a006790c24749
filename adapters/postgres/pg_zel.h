// What the POSTGRES adapter takes from the adapter kit (include/zel/kit/):
// the command-line parser, the CSV codec, property and failure helpers and
// the abort check, under the names the adapter uses.
#ifndef ZEL_ADAPTERS_POSTGRES_PG_ZEL_H
#define ZEL_ADAPTERS_POSTGRES_PG_ZEL_H

#include <functional>
#include <memory>
#include <string>

#include "zel/kit/kit.hpp"

namespace zelpg {

using zelkit::CommandLine;
using zelkit::CommandLineOf;
using zelkit::CsvField;
using zelkit::CsvReader;
using zelkit::CsvWriter;
using zelkit::FetchUnitOf;
using zelkit::IntegerProperty;
using zelkit::IsOutput;
using zelkit::kAbortedStatus;
using zelkit::SetDetail;

inline std::string AbortedMessage() { return zelkit::AbortedMessage("POSTGRES"); }

// True once the run of the adapter's map was aborted; never for a
// stand-alone card. Asking never waits, also not while the map is paused.
inline std::function<bool()> MakeAbortCheck(ZELOBJ* adapter) {
    auto watch = std::make_shared<zelkit::AbortWatch>(adapter);
    if (!watch->Map()) return {};
    return [watch] { return watch->Aborted(); };
}

// A row the table refused: a WARNING event of the run, for the card.
inline void ReportReject(ZELOBJ* adapter) {
    zelkit::AbortWatch watch(adapter);
    ZELOBJ* card = nullptr;
    tagCardInfo info;
    if (!watch.Map() || zelAdaptGetCardObject(adapter, &card) != 0 || zelCardGetCardInfo(card, &info) != 0) return;
    zelMapReportEvent(watch.Map(), ZEL_EVENT_WARNING, 0, info.number);
}

}  // namespace zelpg

#endif
