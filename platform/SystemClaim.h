// A claim on a name that every process of this computer sees, held by one owner at a time: from Take until the
// claim goes, or until its process ends in any way (a crash or a kill included), so that no claim outlives its
// holder. A second Take of a name that is held, in this process or another, fails.
//
// Windows: a named kernel object, whose existence is the claim (ownership, which is tied to a thread, is not used, so
// the claim may be let go on any thread). Elsewhere: an exclusive lock on a lock file in the temporary folder.
//
// Any thread; one SystemClaim is used by one thread at a time.
#pragma once

#include <optional>
#include <string>

namespace platform {

class SystemClaim {
public:
    // `name`: letters, digits and '-' only, at most 100 characters. Nothing when the name is held, or when the claim
    // cannot be made at all.
    [[nodiscard]] static std::optional<SystemClaim> Take(const std::string& name);

    SystemClaim(SystemClaim&& other) noexcept;
    SystemClaim& operator=(SystemClaim&& other) noexcept;
    SystemClaim(const SystemClaim&) = delete;
    SystemClaim& operator=(const SystemClaim&) = delete;
    ~SystemClaim();

private:
    explicit SystemClaim(void* held) : held(held) {}
    void Release();
    // Lets go of what `held` holds; the platform's own.
    static void Close(void* held);

    // The kernel object's handle, or the lock file's descriptor plus one.
    void* held = nullptr;
};

}  // namespace platform
