#include "platapi/io/writer.h"

namespace zelengine {

RecordWriter::RecordWriter(const Layout& layout) : writer_(FormatOf(layout).makeWriter(layout)) {
    buffer_ = writer_->Bytes();  // every format of a card writes bytes
}

}  // namespace zelengine
