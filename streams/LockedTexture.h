// Reading an image frame's pixels.
// Thread: the sensor window thread.
#pragma once

#include "runtime/SensorRuntime.h"

#include <cstdint>

// The locked bytes of a frame texture, unlocked when it goes. A failed lock or a pitch of 0 gives no data; the unlock
// is made either way and its result is of no use to anyone.
class LockedTexture {
public:
    explicit LockedTexture(runtime::FrameTexture* texture) : texture(texture)
    {
        hasData = runtime::Succeeded(texture->LockRect(0, &locked, nullptr, 0)) && locked.pitch != 0;
    }
    ~LockedTexture() { texture->UnlockRect(0); }
    LockedTexture(const LockedTexture&) = delete;
    LockedTexture& operator=(const LockedTexture&) = delete;

    bool HasData() const { return hasData; }
    const std::uint8_t* Bytes() const { return locked.bits; }
    // A size without bytes counts as none.
    std::uint32_t Size() const { return locked.bits && locked.size > 0 ? static_cast<std::uint32_t>(locked.size) : 0; }

private:
    runtime::FrameTexture* texture;
    runtime::LockedRect locked{};
    bool hasData = false;
};
