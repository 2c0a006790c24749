// Exported stream, stream page and stream settings functions.
#include "frame/frame.h"
#include "stream/stream.h"
#include "stream/stream_settings.h"
#include "zel/zel_stream.h"

#include <new>

namespace {
// The objects behind handles that have passed their checks.
CZelStream& Stream(ZELOBJ* stream) { return ZelObjectAs<CZelStream>(stream); }
CZelStreamPage& Page(ZELOBJ* page) { return ZelObjectAs<CZelStreamPage>(page); }
}  // namespace

ZEL_API int zelStreamCreate(ZELOBJ** stream, unsigned limit, const char* directory, const char* name, int keep) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(stream);
        // The nothrow form yields null when memory runs out, so that case gets its own status
        // below. An exception thrown by the constructor is not caught by it.
        CZelStream* s = new (std::nothrow) CZelStream(limit, directory, name, keep);
        if (!s) return self.Fail(ZEL_E_NO_MEMORY);
        *stream = ZelToHandle(s);
        return ZEL_OK;
    });
}

ZEL_API int zelStreamDestroy(ZELOBJ* stream) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        // The stream is asked before it is deleted; if it refuses, its status is returned and the
        // handle remains usable.
        ZEL_CHECK(Stream(stream).DestroyStatus());
        delete &Stream(stream);
        return ZEL_OK;
    });
}

ZEL_API int zelStreamModify(ZELOBJ* stream, unsigned limit, const char* directory, const char* name, int keep) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        Stream(stream).Modify(limit, directory, name, keep);
        return ZEL_OK;
    });
}

// The page is created by the stream and not by the caller, and zelStreamDeletePage is the way to
// give it back.
ZEL_API int zelStreamNewPage(ZELOBJ* stream, ZELOBJ** page, unsigned size) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        // The `&` matters: plain `auto` would declare a second stream object, and the page would
        // not be made in the caller's stream.
        auto& s = Stream(stream);
        ZEL_CHECK_ARG(page);
        *page = ZelToHandle(s.NewPage(size));
        return ZEL_OK;
    });
}

// Makes a page from existing bytes. The final 1 asks the stream for a copy, so the caller can
// reuse its memory afterwards.
ZEL_API int zelStreamNewPageCopy(ZELOBJ* stream, ZELOBJ** page, const void* data, unsigned size) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        auto& s = Stream(stream);
        ZEL_CHECK_ARG(page);
        // An empty page needs no data, so null is accepted when the size is 0.
        if (size) ZEL_CHECK_ARG(data);
        *page = ZelToHandle(s.NewPage(data, size, 1));
        return ZEL_OK;
    });
}

// Differs from zelStreamNewPageCopy in the final argument, 0 instead of 1: the page refers to the
// caller's bytes, so they have to stay in place while the page is in use.
ZEL_API int zelStreamNewPageRef(ZELOBJ* stream, ZELOBJ** page, const void* data, unsigned size) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        auto& s = Stream(stream);
        ZEL_CHECK_ARG(page);
        if (size) ZEL_CHECK_ARG(data);
        *page = ZelToHandle(s.NewPage(data, size, 0));
        return ZEL_OK;
    });
}

ZEL_API int zelStreamDeletePage(ZELOBJ* stream, ZELOBJ* page) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        auto& s = Stream(stream);
        // Checked as a page before Page casts it; a stream handle passed by mistake stops here.
        ZEL_CHECK_HANDLE(page, ZEL_TYPE_STREAMPAGE);
        // The page handle is dead after this call, while the stream handle stays valid.
        s.DeletePage(Page(page));
        return ZEL_OK;
    });
}

ZEL_API int zelStreamWrite(ZELOBJ* stream, const void* data, unsigned count) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        auto& s = Stream(stream);
        // Writing nothing is allowed with a null pointer; any other count needs data.
        if (count) ZEL_CHECK_ARG(data);
        s.Write(data, count);
        return ZEL_OK;
    });
}

ZEL_API int zelStreamWritePage(ZELOBJ* stream, ZELOBJ* page) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        auto& s = Stream(stream);
        ZEL_CHECK_HANDLE(page, ZEL_TYPE_STREAMPAGE);
        // Passes the largest unsigned value where zelStreamWritePageEx passes the caller's count,
        // so a caller of that function who gives this value gets the same behavior as here.
        s.WritePage(Page(page), static_cast<unsigned>(-1));
        return ZEL_OK;
    });
}

ZEL_API int zelStreamWritePageEx(ZELOBJ* stream, ZELOBJ* page, unsigned used) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        auto& s = Stream(stream);
        ZEL_CHECK_HANDLE(page, ZEL_TYPE_STREAMPAGE);
        s.WritePage(Page(page), used);
        return ZEL_OK;
    });
}

// The offset is signed, so a move backwards can be expressed. `origin` is not checked here; the
// stream decides about values it does not know.
ZEL_API int zelStreamSeek(ZELOBJ* stream, long offset, int origin) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        Stream(stream).Seek(offset, origin);
        return ZEL_OK;
    });
}

// ZEL_OK does not promise that `count` bytes arrived. The number delivered is in `*read`, which is
// why that pointer is required.
ZEL_API int zelStreamRead(ZELOBJ* stream, void* buffer, unsigned count, unsigned* read) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        auto& s = Stream(stream);
        ZEL_CHECK_ARG(read);
        // A count of 0 is accepted with a null buffer, in the same way as in zelStreamWrite.
        if (count) ZEL_CHECK_ARG(buffer);
        *read = s.Read(buffer, count);
        return ZEL_OK;
    });
}

// ReadPage returns a reference, so the end of the stream cannot show up as a null page.
ZEL_API int zelStreamReadPage(ZELOBJ* stream, ZELOBJ** page) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        auto& s = Stream(stream);
        ZEL_CHECK_ARG(page);
        *page = ZelToHandle(&s.ReadPage());
        return ZEL_OK;
    });
}

ZEL_API int zelStreamFlush(ZELOBJ* stream) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        Stream(stream).Flush();
        return ZEL_OK;
    });
}

ZEL_API int zelStreamGetSize(ZELOBJ* stream, unsigned* size) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        auto& s = Stream(stream);
        ZEL_CHECK_ARG(size);
        *size = s.GetSize();
        return ZEL_OK;
    });
}

ZEL_API int zelStreamSetSize(ZELOBJ* stream, unsigned newSize) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        Stream(stream).SetSize(newSize);
        return ZEL_OK;
    });
}

// The answer goes to `*isEnd` and the return value is only the status: ZEL_OK does not mean that
// the end was reached.
ZEL_API int zelStreamIsEnd(ZELOBJ* stream, int* isEnd) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        auto& s = Stream(stream);
        ZEL_CHECK_ARG(isEnd);
        *isEnd = s.IsEnd();
        return ZEL_OK;
    });
}

ZEL_API int zelStreamTell(ZELOBJ* stream, unsigned* position) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        auto& s = Stream(stream);
        ZEL_CHECK_ARG(position);
        *position = s.Tell();
        return ZEL_OK;
    });
}

ZEL_API int zelStreamToFile(ZELOBJ* stream, const char* path, int append) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        Stream(stream).ToFile(path, append);
        return ZEL_OK;
    });
}

ZEL_API int zelStreamGetDelimitedLength(ZELOBJ* stream, const char** delimiters, const int* lengths, int* matchIndex,
                                        unsigned* length) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(stream, ZEL_TYPE_STREAM);
        auto& s = Stream(stream);
        ZEL_CHECK_ARG(matchIndex);
        ZEL_CHECK_ARG(length);
        s.GetDelimitedLength(delimiters, lengths, matchIndex, length);
        return ZEL_OK;
    });
}

// `*data` is the page's own memory, so it can be filled in place before the page is written. It
// must not be freed, and it must not be used once the page has been deleted.
ZEL_API int zelStreamPageGetInfo(ZELOBJ* page, void** data, unsigned* size) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(page, ZEL_TYPE_STREAMPAGE);
        auto& p = Page(page);
        ZEL_CHECK_ARG(data);
        ZEL_CHECK_ARG(size);
        *data = p.GetData();
        *size = p.GetSize();
        return ZEL_OK;
    });
}

ZEL_API int zelSetGlobalStreamSettings(unsigned limit, const char* directory) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        // The directory is required here, though an empty string passes. zelStreamCreate and
        // zelStreamModify, in contrast, hand their directory on unchecked.
        ZEL_CHECK_ARG(directory);
        ZelSetGlobalStreamSettings(limit, directory);
        return ZEL_OK;
    });
}
