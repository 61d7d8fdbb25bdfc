/*
 * Keeps the claims in one table behind one mutex. Take checks and inserts under a single hold of
 * the lock, so two owners can't both find a folder free; the claim it returns carries the key by
 * which Release later finds the entry.
 */
#include "recording/FolderClaim.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

std::mutex& ClaimsLock()
{
    static std::mutex lock;
    return lock;
}

// Every claim held, by folder; one owner may hold several claims on one folder.
std::multimap<std::u16string, const void*>& Claims()
{
    static std::multimap<std::u16string, const void*> claims;
    return claims;
}

std::u16string Key(const std::u16string& folder)
{
    // "c:\rec\" and "C:\Rec" both become "C:\REC".
    std::u16string key = folder;
    while (!key.empty() && key.back() == u'\\') key.pop_back();
    for (char16_t& c : key) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return key;
}

}  // namespace

std::optional<FolderClaim> FolderClaim::Take(const std::u16string& folder, const void* owner)
{
    std::u16string key = Key(folder);
    std::lock_guard<std::mutex> guard(ClaimsLock());
    const auto range = Claims().equal_range(key);
    for (auto claim = range.first; claim != range.second; ++claim) {
        if (claim->second != owner) return std::nullopt;
    }
    // Copies the key, which the returned claim then takes over.
    Claims().emplace(key, owner);
    return FolderClaim(std::move(key), owner);
}

// Clearing the other's owner makes its Release do nothing, so the entry is removed once.
FolderClaim::FolderClaim(FolderClaim&& other) noexcept
    : key(std::move(other.key)), owner(std::exchange(other.owner, nullptr))
{
}

FolderClaim& FolderClaim::operator=(FolderClaim&& other) noexcept
{
    if (this != &other) {
        // The claim held so far goes first, or its entry would block other owners for good.
        Release();
        key = std::move(other.key);
        owner = std::exchange(other.owner, nullptr);
    }
    return *this;
}

FolderClaim::~FolderClaim() { Release(); }

void FolderClaim::Release()
{
    if (!owner) return;
    std::lock_guard<std::mutex> guard(ClaimsLock());
    const auto range = Claims().equal_range(key);
    for (auto claim = range.first; claim != range.second; ++claim) {
        // Removes one entry only: the owner's other claims on this folder still stand.
        if (claim->second == owner) {
            Claims().erase(claim);
            break;
        }
    }
    owner = nullptr;
}
