// One counted reference to a runtime interface (a sensor, its colour camera settings, a frame texture), given back
// when its holder goes. Every holder of a runtime interface holds it through this type, so that no path, however
// it ends, can keep a reference or give one back twice.
//
// Move-only: a second holder takes a reference of its own with Share(). An interface from an out parameter already
// carries the caller's reference: Put() receives it, Adopt() takes one over.
//
// Threads: a Reference is used by one thread at a time; the interface's own counting decides whether holders on
// different threads may add and release at once.
#pragma once

#include "runtime/SensorRuntime.h"

#include <cstddef>
#include <utility>

namespace runtime {

template <typename Interface>
class Reference {
public:
    Reference() = default;
    Reference(std::nullptr_t) {}
    // Adds a reference of its own to the interface (none for null).
    explicit Reference(Interface* pointer) : pointer(pointer)
    {
        if (pointer) pointer->AddRef();
    }
    ~Reference() { Reset(); }

    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;
    Reference(Reference&& other) noexcept : pointer(std::exchange(other.pointer, nullptr)) {}
    Reference& operator=(Reference&& other) noexcept
    {
        if (this != &other) {
            Reset();
            pointer = std::exchange(other.pointer, nullptr);
        }
        return *this;
    }

    // Takes over a reference that the caller owns already, without adding one.
    static Reference Adopt(Interface* pointer)
    {
        Reference reference;
        reference.pointer = pointer;
        return reference;
    }

    // Another reference to the same interface, for a second holder.
    Reference Share() const { return Reference(pointer); }

    // Gives the reference back now; empty afterwards.
    void Reset()
    {
        if (Interface* held = std::exchange(pointer, nullptr)) held->Release();
    }

    // Gives back what is held and returns the slot for an out parameter, whose interface this then holds, whatever
    // result code came with it.
    Interface** Put()
    {
        Reset();
        return &pointer;
    }

    // Hands the reference to the caller, who must release it; empty afterwards.
    [[nodiscard]] Interface* Detach() { return std::exchange(pointer, nullptr); }

    Interface* Get() const { return pointer; }
    Interface* operator->() const { return pointer; }
    explicit operator bool() const { return pointer != nullptr; }
    friend bool operator==(const Reference& reference, const Interface* other) { return reference.pointer == other; }
    friend bool operator!=(const Reference& reference, const Interface* other) { return reference.pointer != other; }

private:
    Interface* pointer = nullptr;
};

using SensorReference = Reference<Sensor>;
using CameraSettingsReference = Reference<CameraSettings>;

}  // namespace runtime
