// A colour camera's settings for tests: fourteen values with the ranges and defaults a first-generation colour
// camera reports, writes outside a range refused, a reset to the defaults, a log of every write in order, and a
// count of its references.
#pragma once

#include "runtime/SensorRuntime.h"

#include <atomic>
#include <string>
#include <vector>

namespace runtime_testing {

// A reference count that starts at the one reference of its object's creator, also in a copy of the object.
class ReferenceCount {
public:
    ReferenceCount() = default;
    // Written out because std::atomic can't be copied. The source's count is ignored, so a copy
    // starts at 1.
    ReferenceCount(const ReferenceCount&) {}
    // The target keeps its own count: assigning new values doesn't change who holds references to
    // it.
    ReferenceCount& operator=(const ReferenceCount&) { return *this; }
    // Returns the new count, which AddRef and Release pass on.
    std::uint32_t operator++() { return ++count; }
    std::uint32_t operator--() { return --count; }
    std::uint32_t load() const { return count.load(); }

private:
    std::atomic<std::uint32_t> count{1};
};

// Copies copy the values (a test keeps the settings as they were), not the references.
class TestCameraSettings final : public runtime::CameraSettings {
public:
    // The initialisers below follow this order. Whole-number settings are kept as doubles too,
    // which hold every 32-bit integer exactly, so one Write serves both kinds.
    struct Setting {
        double value;
        double minimum;
        double maximum;
        double defaultValue;
    };

    Setting autoWhiteBalance{1, 0, 1, 1};
    Setting whiteBalance{2700, 2700, 6500, 2700};
    Setting contrast{1, 0.5, 2, 1};
    Setting hue{0, -22, 22, 0};
    Setting saturation{1, 0, 2, 1};
    Setting gamma{2.2, 1, 2.8, 2.2};
    Setting sharpness{0.5, 0, 1, 0.5};
    Setting autoExposure{1, 0, 1, 1};
    Setting brightness{0.2156, 0, 1, 0.2156};
    Setting frameInterval{0, 0, 4000, 0};
    Setting exposureTime{4000, 1, 4000, 4000};
    Setting gain{1, 1, 16, 1};
    Setting powerLineFrequency{0, 0, 2, 0};
    Setting backlightCompensation{1, 0, 4, 1};

    // Window thread only, read by the test once that thread has ended.
    std::vector<std::string> writes;
    // Counts resets apart from the log, where each also appears as "reset".
    int resets = 0;
    ReferenceCount references;

    std::uint32_t AddRef() override { return ++references; }
    // Doesn't delete the object at zero: whoever created it owns its storage, and a test can still
    // read the count afterwards to find references not given back.
    std::uint32_t Release() override { return --references; }

    runtime::ResultCode SetAutoWhiteBalance(std::int32_t v) override
    {
        return Write("autoWhiteBalance", autoWhiteBalance, v);
    }
    runtime::ResultCode GetAutoWhiteBalance(std::int32_t* v) override { return ReadInt(autoWhiteBalance, v); }
    runtime::ResultCode SetWhiteBalance(std::int32_t v) override { return Write("whiteBalance", whiteBalance, v); }
    runtime::ResultCode GetWhiteBalance(std::int32_t* v) override { return ReadInt(whiteBalance, v); }
    runtime::ResultCode SetContrast(double v) override { return Write("contrast", contrast, v); }
    runtime::ResultCode GetContrast(double* v) override { return Read(contrast, v); }
    runtime::ResultCode SetHue(double v) override { return Write("hue", hue, v); }
    runtime::ResultCode GetHue(double* v) override { return Read(hue, v); }
    runtime::ResultCode SetSaturation(double v) override { return Write("saturation", saturation, v); }
    runtime::ResultCode GetSaturation(double* v) override { return Read(saturation, v); }
    runtime::ResultCode SetGamma(double v) override { return Write("gamma", gamma, v); }
    runtime::ResultCode GetGamma(double* v) override { return Read(gamma, v); }
    runtime::ResultCode SetSharpness(double v) override { return Write("sharpness", sharpness, v); }
    runtime::ResultCode GetSharpness(double* v) override { return Read(sharpness, v); }
    runtime::ResultCode SetAutoExposure(std::int32_t v) override { return Write("autoExposure", autoExposure, v); }
    runtime::ResultCode GetAutoExposure(std::int32_t* v) override { return ReadInt(autoExposure, v); }
    runtime::ResultCode SetBrightness(double v) override { return Write("brightness", brightness, v); }
    runtime::ResultCode GetBrightness(double* v) override { return Read(brightness, v); }
    runtime::ResultCode SetFrameInterval(double v) override { return Write("frameInterval", frameInterval, v); }
    runtime::ResultCode GetFrameInterval(double* v) override { return Read(frameInterval, v); }
    runtime::ResultCode SetExposureTime(double v) override { return Write("exposureTime", exposureTime, v); }
    runtime::ResultCode GetExposureTime(double* v) override { return Read(exposureTime, v); }
    runtime::ResultCode SetGain(double v) override { return Write("gain", gain, v); }
    runtime::ResultCode GetGain(double* v) override { return Read(gain, v); }
    runtime::ResultCode SetPowerLineFrequency(std::int32_t v) override
    {
        return Write("powerLineFrequency", powerLineFrequency, v);
    }
    runtime::ResultCode GetPowerLineFrequency(std::int32_t* v) override { return ReadInt(powerLineFrequency, v); }
    // Accepts 0, 1, 2 and 4. The refused 3 returns before Write, so it leaves neither a value nor
    // a log entry.
    runtime::ResultCode SetBacklightCompensationMode(std::int32_t v) override
    {
        // 3 lies inside the range but is no mode.
        if (v == 3) return runtime::kInvalidArgument;
        return Write("backlightCompensation", backlightCompensation, v);
    }
    runtime::ResultCode GetBacklightCompensationMode(std::int32_t* v) override
    {
        return ReadInt(backlightCompensation, v);
    }
    // Sets the values directly instead of through Write, so the log gets a single "reset" and not
    // fourteen names. Their ranges stay as they are.
    runtime::ResultCode ResetCameraSettingsToDefault() override
    {
        ++resets;
        writes.push_back("reset");
        for (Setting* setting : All()) setting->value = setting->defaultValue;
        return runtime::kOk;
    }

    // The pointers lead to this object's own members and hold as long as it lives. A new setting
    // must be listed here as well, or a reset would pass it by.
    std::vector<Setting*> All()
    {
        return {&autoWhiteBalance, &whiteBalance, &contrast,   &hue,        &saturation,         &gamma,
                &sharpness,        &autoExposure, &brightness, &frameInterval, &exposureTime, &gain,
                &powerLineFrequency, &backlightCompensation};
    }

private:
    // Checks, then stores, then logs: a refused write leaves the value and the log as they were. A
    // write of the value already set is logged too, so the log shows calls and not changes.
    runtime::ResultCode Write(const char* name, Setting& setting, double value)
    {
        // Both ends belong to the range: for the white balance 2700 and 6500 are accepted, 2699
        // and 6501 refused. The negated form also refuses NaN, for which both comparisons are
        // false; asking whether the value lies below or above the range would let it in.
        if (!(value >= setting.minimum && value <= setting.maximum)) return runtime::kInvalidArgument;
        setting.value = value;
        writes.push_back(name);
        return runtime::kOk;
    }
    // The pointer must be valid, here and in ReadInt.
    static runtime::ResultCode Read(const Setting& setting, double* value)
    {
        *value = setting.value;
        return runtime::kOk;
    }
    // The cast would drop a fraction, but the settings read this way are set from integers and
    // have whole defaults, so the value comes back exactly.
    static runtime::ResultCode ReadInt(const Setting& setting, std::int32_t* value)
    {
        *value = static_cast<std::int32_t>(setting.value);
        return runtime::kOk;
    }
};

}  // namespace runtime_testing
