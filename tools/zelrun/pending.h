// Functions of the map family that libzel is still gaining. Until every one
// is defined there, zelrun refers to them weakly, so that it links against
// the library as it stands and says at run time what is missing. Delete this
// file (and its includes) once the map family is complete.
#ifndef ZELRUN_PENDING_H
#define ZELRUN_PENDING_H

#include "zel.h"

#pragma weak zelInitAPI
#pragma weak zelTermAPI
#pragma weak zelMapLoadFile
#pragma weak zelMapUnload
#pragma weak zelMapGetLoadDiagnostic
#pragma weak zelMapGetInputCardCount
#pragma weak zelMapGetOutputCardCount
#pragma weak zelMapGetInputCardObject
#pragma weak zelMapGetOutputCardObject
#pragma weak zelCardOverrideAdapter
#pragma weak zelCardGetAdapterObject
#pragma weak zelPropertyGetAllPropertiesXML
#pragma weak zelPropertySetPropertiesXML
#pragma weak zelMapRun
#pragma weak zelMapAbort
#pragma weak zelMapRegisterStatusMethod
#pragma weak zelMapGetAuditDataLen
#pragma weak zelMapGetAuditData

// Raises ZelrunError when `function` is not in the loaded libzel.
#define ZELRUN_REQUIRE(function) ZelrunRequire(reinterpret_cast<const void*>(&function), #function)
void ZelrunRequire(const void* address, const char* name);

#endif
