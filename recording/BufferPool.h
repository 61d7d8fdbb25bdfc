// Frame buffers kept for reuse. Queuing a frame copies a megabyte or more into a fresh buffer; taking one that a
// written frame has given back saves the window thread the cost of new pages each time.
//
// Any thread: the sensor window thread takes buffers, the writer thread gives them back when it drops its last
// reference. A buffer handed out may outlive the pool; it is then simply freed.
#pragma once

#include "platform/Lock.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

template <typename T>
class BufferPool : public std::enable_shared_from_this<BufferPool<T>> {
public:
    // Keeps at most `keepBytes` of returned buffers.
    static std::shared_ptr<BufferPool> Make(std::size_t keepBytes)
    {
        return std::shared_ptr<BufferPool>(new BufferPool(keepBytes));
    }

    // A buffer of `count` elements, uninitialised. Throws std::bad_alloc when memory is exhausted.
    std::shared_ptr<T[]> Take(std::size_t count)
    {
        std::unique_ptr<T[]> buffer;
        {
            std::lock_guard<platform::Lock> guard(lock);
            for (std::size_t i = 0; i < kept.size(); ++i) {
                if (kept[i].count != count) continue;
                buffer = std::move(kept[i].data);
                keptBytes -= count * sizeof(T);
                kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        if (!buffer) buffer.reset(new T[count]);
        std::weak_ptr<BufferPool> pool = this->shared_from_this();
        // Should making the shared pointer fail, it hands the buffer to the deleter, which gives it back.
        return std::shared_ptr<T[]>(buffer.release(), [pool, count](T* data) {
            if (std::shared_ptr<BufferPool> owner = pool.lock()) {
                owner->GiveBack(data, count);
            } else {
                delete[] data;
            }
        });
    }

private:
    explicit BufferPool(std::size_t keepBytes) : keepBytes(keepBytes) {}

    void GiveBack(T* data, std::size_t count) noexcept
    {
        std::unique_ptr<T[]> buffer(data);
        std::lock_guard<platform::Lock> guard(lock);
        if (keptBytes + count * sizeof(T) > keepBytes) return;
        try {
            kept.push_back({std::move(buffer), count});
            keptBytes += count * sizeof(T);
        } catch (...) {
            // Not kept; freed with `buffer`.
        }
    }

    struct Kept {
        std::unique_ptr<T[]> data;
        std::size_t count;
    };
    platform::Lock lock;
    std::vector<Kept> kept;
    std::size_t keptBytes = 0;
    const std::size_t keepBytes;
};
