// A runtime for tests: the test sensors it was given, found by index in the order they were added or by
// connection id, the status callback the program registered, and bone orientations that are a function of the
// joint positions, as a runtime computes them. The depth-to-colour mapping fails unless a test overrides it.
#pragma once

#include "runtime/SensorRuntime.h"
#include "runtime/testing/TestSensor.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace runtime_testing {

class TestRuntime : public runtime::SensorRuntime {
public:
    // A sensor that can be opened by index or connection id; the runtime keeps one reference of its own to it.
    TestSensor& Add(const std::u16string& id, runtime::SensorStatus status = runtime::kStatusReady)
    {
        sensors.push_back(std::make_unique<TestSensor>());
        sensors.back()->connectionId = id;
        sensors.back()->status = status;
        return *sensors.back();
    }
    TestSensor* Find(const std::u16string& id)
    {
        for (auto& sensor : sensors) {
            if (sensor->connectionId == id) return sensor.get();
        }
        return nullptr;
    }

    runtime::ResultCode SensorCount(std::int32_t* count) override
    {
        *count = static_cast<std::int32_t>(sensors.size());
        return runtime::kOk;
    }
    runtime::ResultCode OpenSensorByIndex(std::int32_t index, runtime::Sensor** sensor) override
    {
        if (index < 0 || static_cast<std::size_t>(index) >= sensors.size()) return runtime::kNoSuchSensor;
        return Hand(sensors[static_cast<std::size_t>(index)].get(), sensor);
    }
    runtime::ResultCode OpenSensorById(const char16_t* id, runtime::Sensor** sensor) override
    {
        TestSensor* found = id ? Find(id) : nullptr;
        if (!found) return runtime::kNoSuchSensor;
        return Hand(found, sensor);
    }
    void SetStatusCallback(runtime::StatusCallback callback, void* userData) override
    {
        statusCallback = callback;
        callbackData = userData;
    }
    runtime::ResultCode MapDepthPixelToColorPixel(std::int32_t, std::int32_t, const runtime::ViewArea*, std::int32_t,
                                                  std::int32_t, std::uint16_t, std::int32_t*,
                                                  std::int32_t*) override
    {
        return runtime::kFail;
    }
    // A slot without a tracked skeleton gets none: the output is left untouched.
    runtime::ResultCode GetBoneOrientations(const runtime::SkeletonData* skeleton,
                                            runtime::BoneOrientation* orientations) override
    {
        ++boneCalls;
        if (skeleton->trackingState != runtime::kSkeletonTracked) return failUntracked ? runtime::kFail : runtime::kOk;
        for (int j = 0; j < runtime::kJointCount; ++j) {
            orientations[j].endJoint = static_cast<std::uint32_t>(j);
            orientations[j].hierarchical.quaternion = BoneQuaternion(*skeleton, j);
        }
        return runtime::kOk;
    }
    // What GetBoneOrientations gives for joint j: four distinct components, so their order in a file shows.
    static runtime::Vector4 BoneQuaternion(const runtime::SkeletonData& skeleton, int j)
    {
        const float base = skeleton.joints[j].x;
        return {base + 0.1f, base + 0.2f, base + 0.3f, base + 0.4f};
    }

    std::vector<std::unique_ptr<TestSensor>> sensors;
    runtime::StatusCallback statusCallback = nullptr;
    void* callbackData = nullptr;
    // An untracked slot's orientations fail instead of succeeding with nothing.
    bool failUntracked = false;
    std::atomic<int> boneCalls{0};

private:
    static runtime::ResultCode Hand(TestSensor* found, runtime::Sensor** sensor)
    {
        found->AddRef();
        *sensor = found;
        return runtime::kOk;
    }
};

}  // namespace runtime_testing
