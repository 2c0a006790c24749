// Running a map: the engine call, the status procedure with pause and abort,
// events and status reports.
#include <cstring>

#include "frame/exception.h"
#include "map/engine_loader.h"
#include "map/map.h"

void CZelMap::_EnsureAllAdaptersLoaded() {
    for (int i = 0; i < _nCardCount; ++i) _pCards[i]._EnsureAdapterLoaded();
}

int CZelMap::ChangeStatus() const { return _nRunning.load() ? ZEL_E_ILLEGAL_CALL : ZEL_OK; }

void CZelMap::_RefuseWhileRunning(const char* function) const {
    if (int status = ChangeStatus()) ZelRaise(status, function);
}

void CZelMap::_ClaimForUnload(const char* function) {
    int idle = 0;
    if (!_nRunning.compare_exchange_strong(idle, 2)) ZelRaise(ZEL_E_ILLEGAL_CALL, function);
}

CZelMap::CRunClaim::CRunClaim(CZelMap& map, const char* function) : _map(map) {
    int idle = 0;
    if (!_map._nRunning.compare_exchange_strong(idle, 1)) ZelRaise(ZEL_E_ILLEGAL_CALL, function);
    _map._runningThread.store(std::this_thread::get_id());
}

CZelMap::CRunClaim::~CRunClaim() {
    _map._runningThread.store(std::thread::id());
    _map._nRunning.store(0);
}

int CZelMap::AuditStatus() const {
    if (!_nRunning.load() || _runningThread.load() == std::this_thread::get_id()) return ZEL_OK;
    return ZEL_E_ILLEGAL_CALL;
}

void CZelMap::Run() {
    static const char* const self = "CZelMap::Run";
    // One run at a time: a second call, on any thread, is refused before it
    // touches anything of the run in progress.
    CRunClaim claim(*this, self);
    // A map made from engine records, and a bare map, have no instance: the
    // engine has nothing to run.
    if (!_pInstance) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
    if (!g_ZelEngine.RunMapInstance) ZelRaise(ZEL_E_LOAD_LIBRARY, self);
    _InitEmd();
    _nAbort.store(0);  // the event is left as it is: a map paused before the run stops at its first status call
    _EnsureAllAdaptersLoaded();

    struct Hook {
        CZelMap& map;
        explicit Hook(CZelMap& m) : map(m) {
            if (g_pfMapEventJavaCallback) g_pfMapEventJavaCallback(map, 1);
        }
        ~Hook() {
            if (g_pfMapEventJavaCallback) g_pfMapEventJavaCallback(map, 0);
        }
    } hook(*this);

    char message[256];
    message[0] = '\0';
    unsigned short result = g_ZelEngine.RunMapInstance(_pInstance, ZelToHandle(this), _pOptions, _pCardInfos,
                                                       static_cast<unsigned short>(_nCardCount), 0, _pEmd, message,
                                                       static_cast<int>(sizeof message));
    message[sizeof message - 1] = '\0';
    Property(ZEL_PROP_ERROR_MSG).Set(message);
    Property(ZEL_PROP_ERROR_CODE).Set(static_cast<int>(result));
}

void CZelMap::Pause() {
    if (_pEvent) zelEventReset(_pEvent->Handle());
}

void CZelMap::Continue() {
    if (_pEvent) zelEventSet(_pEvent->Handle());
}

void CZelMap::Abort() {
    _nAbort.store(1);  // before the event, so that the woken run sees it
    Continue();
}

int CZelMap::StatusProcedure() {
    if (_pEvent) zelWaitForSingleObject(_pEvent->Handle(), ZEL_INFINITE);
    return _nAbort.load() ? 0 : 1;
}

void CZelMap::RegisterStatusMethod(ZEL_STATUS_METHOD method, int mask) {
    _pfnStatusMethod = method;
    _nStatusMask = mask;
}

void CZelMap::ReportEvent(int event, int burst, int value) {
    Property(ZEL_MAP_PROP_BURST_NUMBER).Set(burst);
    if (_pfnStatusMethod && (_nStatusMask & event)) _pfnStatusMethod(ZelToHandle(this), event, burst, value);
}

int CZelMap::ReportStatus(const char* text) { return _pfnReport ? _pfnReport(0, text, 0) : 1; }
