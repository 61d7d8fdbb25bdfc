// The "changed value only" rule of the reading panels (audio and accelerometer) and the texts of their labels.
// Portable.
//
// A panel keeps the values it showed last and rewrites a label only when its value changed, so that a reading that
// stays put costs no repaint. Every value starts at the largest finite single-precision number, which makes the
// first reading show in full; a NaN never equals anything, itself included, so it always counts as changed.
//
// Thread: the sensor window thread (the panels' labels are set inside its timer step).
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <string>

namespace panels {

// Size of the panels' text buffers, terminating null included.
constexpr std::size_t kLabelBufferSize = 128;

template <typename Value, std::size_t Count>
class ShownValues {
public:
    ShownValues() { last.fill(static_cast<Value>(std::numeric_limits<float>::max())); }

    // For each value, in index order, that differs from the one shown last: stores it and calls show(index, value).
    template <typename ShowLabel>
    void Update(const std::array<Value, Count>& values, ShowLabel&& show)
    {
        for (std::size_t i = 0; i < Count; ++i) {
            if (values[i] == last[i]) continue;
            last[i] = values[i];
            show(i, values[i]);
        }
    }

    const std::array<Value, Count>& Last() const { return last; }

private:
    std::array<Value, Count> last;
};

// value with two decimals and then suffix ("%.2f" followed by suffix), cut to the panels' buffer size.
std::u16string FormatTwoDecimals(double value, const char* suffix);

}  // namespace panels
