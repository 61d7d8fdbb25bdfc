// Windows kernel handles (events, threads, waitable timers, processes) under the owner types of UniqueHandle.h:
// null and INVALID_HANDLE_VALUE both mean "no handle", whichever of them a creating call returns on failure.
#pragma once

#include "platform/UniqueHandle.h"

#include <windows.h>

namespace platform {

struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle Empty() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) { ::CloseHandle(handle); }
};

using UniqueHandle = UniqueResource<KernelHandleTraits>;
using BorrowedHandle = Borrowed<HANDLE>;

}  // namespace platform
