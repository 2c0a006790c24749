// Exported stream, stream page and stream settings functions.
#include "frame/frame.h"
#include "stream/stream.h"
#include "stream/stream_settings.h"
#include "zel/zel_stream.h"

#include <new>

namespace {
CZelStream& Stream(ZELOBJ* stream, const char* self) { return ZelHandle<CZelStream>(stream, ZEL_TYPE_STREAM, self); }
CZelStreamPage& Page(ZELOBJ* page, const char* self) {
    return ZelHandle<CZelStreamPage>(page, ZEL_TYPE_STREAMPAGE, self);
}
// Data that a count says is there must be there.
void CheckData(const void* data, unsigned count, const char* self) {
    if (count) ZelCheckArg(data, self);
}
}  // namespace

ZEL_API int zelStreamCreate(ZELOBJ** stream, unsigned limit, const char* directory, const char* name, int keep) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(stream, self);
        CZelStream* s = new (std::nothrow) CZelStream(limit, directory, name, keep);
        if (!s) ZelRaise(ZEL_E_NO_MEMORY, self);
        *stream = ZelToHandle(s);
        return ZEL_OK;
    });
}

ZEL_API int zelStreamDestroy(ZELOBJ* stream) {
    return ZelFrame(__func__, [&](const char* self) {
        delete &Stream(stream, self);
        return ZEL_OK;
    });
}

ZEL_API int zelStreamModify(ZELOBJ* stream, unsigned limit, const char* directory, const char* name, int keep) {
    return ZelFrame(__func__, [&](const char* self) {
        Stream(stream, self).Modify(limit, directory, name, keep);
        return ZEL_OK;
    });
}

ZEL_API int zelStreamNewPage(ZELOBJ* stream, ZELOBJ** page, unsigned size) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& s = Stream(stream, self);
        ZelCheckArg(page, self);
        *page = ZelToHandle(s.NewPage(size));
        return ZEL_OK;
    });
}

ZEL_API int zelStreamNewPageCopy(ZELOBJ* stream, ZELOBJ** page, const void* data, unsigned size) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& s = Stream(stream, self);
        ZelCheckArg(page, self);
        CheckData(data, size, self);
        *page = ZelToHandle(s.NewPage(data, size, 1));
        return ZEL_OK;
    });
}

ZEL_API int zelStreamNewPageRef(ZELOBJ* stream, ZELOBJ** page, const void* data, unsigned size) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& s = Stream(stream, self);
        ZelCheckArg(page, self);
        CheckData(data, size, self);
        *page = ZelToHandle(s.NewPage(data, size, 0));
        return ZEL_OK;
    });
}

ZEL_API int zelStreamDeletePage(ZELOBJ* stream, ZELOBJ* page) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& s = Stream(stream, self);
        s.DeletePage(Page(page, self));
        return ZEL_OK;
    });
}

ZEL_API int zelStreamWrite(ZELOBJ* stream, const void* data, unsigned count) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& s = Stream(stream, self);
        CheckData(data, count, self);
        s.Write(data, count);
        return ZEL_OK;
    });
}

ZEL_API int zelStreamWritePage(ZELOBJ* stream, ZELOBJ* page) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& s = Stream(stream, self);
        s.WritePage(Page(page, self), static_cast<unsigned>(-1));
        return ZEL_OK;
    });
}

ZEL_API int zelStreamWritePageEx(ZELOBJ* stream, ZELOBJ* page, unsigned used) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& s = Stream(stream, self);
        s.WritePage(Page(page, self), used);
        return ZEL_OK;
    });
}

ZEL_API int zelStreamSeek(ZELOBJ* stream, long offset, int origin) {
    return ZelFrame(__func__, [&](const char* self) {
        Stream(stream, self).Seek(offset, origin);
        return ZEL_OK;
    });
}

ZEL_API int zelStreamRead(ZELOBJ* stream, void* buffer, unsigned count, unsigned* read) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& s = Stream(stream, self);
        ZelCheckArg(read, self);
        CheckData(buffer, count, self);
        *read = s.Read(buffer, count);
        return ZEL_OK;
    });
}

ZEL_API int zelStreamReadPage(ZELOBJ* stream, ZELOBJ** page) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& s = Stream(stream, self);
        ZelCheckArg(page, self);
        *page = ZelToHandle(&s.ReadPage());
        return ZEL_OK;
    });
}

ZEL_API int zelStreamFlush(ZELOBJ* stream) {
    return ZelFrame(__func__, [&](const char* self) {
        Stream(stream, self).Flush();
        return ZEL_OK;
    });
}

ZEL_API int zelStreamGetSize(ZELOBJ* stream, unsigned* size) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& s = Stream(stream, self);
        ZelCheckArg(size, self);
        *size = s.GetSize();
        return ZEL_OK;
    });
}

ZEL_API int zelStreamSetSize(ZELOBJ* stream, unsigned newSize) {
    return ZelFrame(__func__, [&](const char* self) {
        Stream(stream, self).SetSize(newSize);
        return ZEL_OK;
    });
}

ZEL_API int zelStreamIsEnd(ZELOBJ* stream, int* isEnd) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& s = Stream(stream, self);
        ZelCheckArg(isEnd, self);
        *isEnd = s.IsEnd();
        return ZEL_OK;
    });
}

ZEL_API int zelStreamTell(ZELOBJ* stream, unsigned* position) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& s = Stream(stream, self);
        ZelCheckArg(position, self);
        *position = s.Tell();
        return ZEL_OK;
    });
}

ZEL_API int zelStreamToFile(ZELOBJ* stream, const char* path, int append) {
    return ZelFrame(__func__, [&](const char* self) {
        Stream(stream, self).ToFile(path, append);
        return ZEL_OK;
    });
}

ZEL_API int zelStreamGetDelimitedLength(ZELOBJ* stream, const char** delimiters, const int* lengths, int* matchIndex,
                                        unsigned* length) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& s = Stream(stream, self);
        ZelCheckArg(matchIndex, self);
        ZelCheckArg(length, self);
        int index;  // always set by the search
        unsigned n = s.GetDelimitedLength(delimiters, lengths, index);
        *length = n;
        *matchIndex = index;
        return ZEL_OK;
    });
}

ZEL_API int zelStreamPageGetInfo(ZELOBJ* page, void** data, unsigned* size) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& p = Page(page, self);
        ZelCheckArg(data, self);
        ZelCheckArg(size, self);
        *data = p.GetData();
        *size = p.GetSize();
        return ZEL_OK;
    });
}

ZEL_API int zelSetGlobalStreamSettings(unsigned limit, const char* directory) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(directory, self);
        ZelSetGlobalStreamSettings(limit, directory);
        return ZEL_OK;
    });
}
