// The reader of XML records (format xml on inputs): xml_reader.cpp says how
// records and fields are found.
#ifndef ZEL_ENGINE_PLATAPI_XML_READER_H
#define ZEL_ENGINE_PLATAPI_XML_READER_H

#include <memory>
#include <string>

#include "platapi/io/layout.h"
#include "platapi/io/reader.h"

namespace zelengine {

std::unique_ptr<RecordReader> MakeXmlReader(const Layout& layout, const ReaderLimits& limits);
// False with the reason when `path` is no field path ("address/@type").
bool CheckXmlInputPath(const std::string& path, std::string& error);
// False with the reason when `path` is no path of record elements ("orders/order").
bool CheckXmlRecordPath(const std::string& path, std::string& error);

}  // namespace zelengine

#endif
