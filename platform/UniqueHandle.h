// Owners of operating-system handles. UniqueResource<Traits> owns one handle and closes it when it goes; Traits
// names the handle type, the value it keeps when it owns nothing, which values mean "no handle" (kernel handles
// have two: null and the invalid-handle value) and how one is closed. BorrowedHandle is a handle that someone else
// owns and closes: holding one says so at the declaration.
//
// Portable, so that the owner's rules are tested natively; KernelHandle.win32.h gives the Windows kernel handles.
// Threads: an owner is used by one thread at a time.
#pragma once

#include <utility>

namespace platform {

template <typename Traits>
class UniqueResource {
public:
    using Handle = typename Traits::Handle;

    UniqueResource() = default;
    // Takes over the handle; a value that means "no handle" is kept as the empty value.
    explicit UniqueResource(Handle handle) : handle(Normal(handle)) {}
    ~UniqueResource() { Reset(); }

    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : handle(std::exchange(other.handle, Traits::Empty())) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other) Reset(std::exchange(other.handle, Traits::Empty()));
        return *this;
    }

    // Closes what is held, then holds `replacement` (nothing by default).
    void Reset(Handle replacement = Traits::Empty())
    {
        const Handle previous = std::exchange(handle, Normal(replacement));
        if (Traits::IsValid(previous)) Traits::Close(previous);
    }

    // Hands the handle to the caller, who must close it; empty afterwards.
    [[nodiscard]] Handle Detach() { return std::exchange(handle, Traits::Empty()); }

    Handle Get() const { return handle; }
    explicit operator bool() const { return Traits::IsValid(handle); }

private:
    static Handle Normal(Handle candidate) { return Traits::IsValid(candidate) ? candidate : Traits::Empty(); }

    Handle handle = Traits::Empty();
};

// A handle owned and closed elsewhere, held for waiting on or signalling only.
template <typename Handle>
class Borrowed {
public:
    Borrowed() = default;
    explicit Borrowed(Handle handle) : handle(handle) {}
    Handle Get() const { return handle; }

private:
    Handle handle{};
};

}  // namespace platform
