// The registry's decisions: which reports record a sensor, start, keep, show or close its window, and what is
// released, against a fake runtime and fake windows.
#include "app/SensorWindowRegistry.h"

#include "runtime/testing/TestRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The registry only remembers windows; here a window is a number and the sensor it was started for.
class KinectWindow {
public:
    int number;
    runtime::Sensor* sensor;
};

namespace {

using runtime::kStatusDisconnected;
using runtime_testing::TestRuntime;
using runtime::kStatusNotPowered;
using runtime::kStatusNotReady;
using runtime::kStatusReady;

// Records what the registry asks of the windows, in order, as text ("start 1", "show 1 on", "close 1", ...).
class FakeWindows final : public SensorWindowControl {
public:
    Started Start(runtime::Sensor* sensor) override
    {
        if (failThreads) {
            calls.push_back("start failed");
            return {};
        }
        windows.push_back(std::make_unique<KinectWindow>(KinectWindow{static_cast<int>(windows.size()) + 1, sensor}));
        KinectWindow* window = windows.back().get();
        calls.push_back("start " + std::to_string(window->number));
        if (failStartUps) {
            calls.back() += " failed";
            if (duringStart) {
                auto action = std::move(duringStart);
                action(window);
            }
            return {window, false};
        }
        // The window holds a reference of its own while it runs.
        sensor->AddRef();
        running.push_back(window);
        // What the console handles while it waits for the start-up.
        if (duringStart) {
            auto action = std::move(duringStart);
            action(window);
        }
        return {window, true};
    }
    void Show(KinectWindow* window, bool show) override
    {
        calls.push_back("show " + std::to_string(window->number) + (show ? " on" : " off"));
    }
    void CloseWithoutReport(KinectWindow* window) override
    {
        calls.push_back("close " + std::to_string(window->number));
        End(window);
        if (duringClose) {
            auto action = std::move(duringClose);
            action();
        }
    }
    void CloseAllAndWait(const std::vector<KinectWindow*>& closed) override
    {
        std::string call = "close all";
        for (KinectWindow* window : closed) {
            call += " " + std::to_string(window->number);
            End(window);
        }
        calls.push_back(call);
        EXPECT_TRUE(running.empty()) << "a window that nobody told to close would keep the console waiting";
    }

    // A window ends: it releases its sensor reference. A window that has ended already (the user closed it, and it
    // has not reported yet) changes nothing.
    void End(KinectWindow* window)
    {
        for (auto it = running.begin(); it != running.end(); ++it) {
            if (*it == window) {
                window->sensor->Release();
                running.erase(it);
                return;
            }
        }
    }

    std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }

    bool failThreads = false;
    bool failStartUps = false;
    // Runs once inside the next Start that gets a thread, with the window being started.
    std::function<void(KinectWindow*)> duringStart;
    // Runs once inside the next CloseWithoutReport, as a report handled while the console waits would.
    std::function<void()> duringClose;
    std::vector<KinectWindow*> running;

private:
    std::vector<std::unique_ptr<KinectWindow>> windows;
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class SensorWindowRegistryTest : public testing::Test {
protected:
    SensorWindowRegistryTest()
    {
        runtime.Add(u"A");
        runtime.Add(u"B");
    }

    std::uint32_t References(const std::u16string& id) { return runtime.Find(id)->references.load(); }
    KinectWindow* WindowOf(const std::u16string& id)
    {
        const SensorEntry* entry = registry->Find(id);
        return entry ? entry->window : nullptr;
    }

    TestRuntime runtime;
    FakeWindows windows;
    std::unique_ptr<SensorWindowRegistry> registry = std::make_unique<SensorWindowRegistry>(runtime, windows);
};

TEST_F(SensorWindowRegistryTest, AnyFirstReportButDisconnectedRecordsTheSensorWithoutWindow)
{
    for (runtime::SensorStatus status : {kStatusNotPowered, kStatusNotReady, runtime::Code(0x12345678)}) {
        registry->OnSensorStatus(u"A", status);
        EXPECT_EQ(registry->SensorCount(), 1u);
        EXPECT_EQ(WindowOf(u"A"), nullptr);
        // The registry's reference beside the runtime's.
        EXPECT_EQ(References(u"A"), 2u);
    }
    EXPECT_TRUE(windows.TakeCalls().empty());
}

TEST_F(SensorWindowRegistryTest, SensorThatCannotBeOpenedIsNotRecorded)
{
    registry->OnSensorStatus(u"missing", kStatusReady);
    registry->OnSensorStatus(nullptr, kStatusReady);
    EXPECT_EQ(registry->SensorCount(), 0u);
    EXPECT_TRUE(windows.TakeCalls().empty());
}

TEST_F(SensorWindowRegistryTest, ReadySensorGetsAWindowThatShowsItselfOnlyOnceTheConsoleIsShown)
{
    registry->OnSensorStatus(u"A", kStatusReady);
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start 1", "show 1 off"}));
    ASSERT_NE(WindowOf(u"A"), nullptr);
    EXPECT_EQ(WindowOf(u"A")->sensor, runtime.Find(u"A"));

    registry->ShowAllWindows();
    registry->showNewWindows = true;
    registry->OnSensorStatus(u"B", kStatusReady);
    EXPECT_EQ(windows.TakeCalls(), (Calls{"show 1 on", "start 2", "show 2 on"}));
}

TEST_F(SensorWindowRegistryTest, ReadyAgainKeepsTheRunningWindow)
{
    registry->OnSensorStatus(u"A", kStatusReady);
    registry->OnSensorStatus(u"A", kStatusReady);
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start 1", "show 1 off"}));
    EXPECT_EQ(windows.running.size(), 1u);
}

TEST_F(SensorWindowRegistryTest, StatusOtherThanReadyClosesTheWindowAndKeepsTheSensor)
{
    registry->OnSensorStatus(u"A", kStatusReady);
    registry->OnSensorStatus(u"A", kStatusNotPowered);
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start 1", "show 1 off", "close 1"}));
    EXPECT_EQ(WindowOf(u"A"), nullptr);
    EXPECT_EQ(registry->SensorCount(), 1u);
    EXPECT_EQ(References(u"A"), 2u);

    // Nothing to close a second time; a later ready report starts a new window.
    registry->OnSensorStatus(u"A", kStatusNotReady);
    registry->OnSensorStatus(u"A", kStatusReady);
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start 2", "show 2 off"}));
}

TEST_F(SensorWindowRegistryTest, DisconnectClosesTheWindowAndForgetsTheSensor)
{
    registry->OnSensorStatus(u"A", kStatusReady);
    registry->OnSensorStatus(u"B", kStatusNotPowered);
    windows.TakeCalls();

    registry->OnSensorDisconnected(u"A");
    EXPECT_EQ(windows.TakeCalls(), (Calls{"close 1"}));
    EXPECT_EQ(registry->Find(u"A"), nullptr);
    EXPECT_EQ(References(u"A"), 1u);

    registry->OnSensorDisconnected(u"B");
    EXPECT_TRUE(windows.TakeCalls().empty());
    EXPECT_EQ(References(u"B"), 1u);
    EXPECT_EQ(registry->SensorCount(), 0u);

    // Unknown sensors: nothing happens.
    registry->OnSensorDisconnected(u"A");
    registry->OnSensorDisconnected(u"never reported");
    registry->OnSensorDisconnected(nullptr);
    EXPECT_TRUE(windows.TakeCalls().empty());
}

TEST_F(SensorWindowRegistryTest, WindowClosedByItselfIsNotReopenedUntilTheSensorIsReadyAgain)
{
    registry->OnSensorStatus(u"A", kStatusReady);
    KinectWindow* first = WindowOf(u"A");
    windows.End(first);
    registry->OnWindowClosed(u"A", first);
    EXPECT_EQ(WindowOf(u"A"), nullptr);
    EXPECT_EQ(registry->SensorCount(), 1u);

    registry->OnWindowClosed(u"A", first);
    registry->OnWindowClosed(u"B", first);
    registry->OnWindowClosed(nullptr, first);
    registry->ShowAllWindows();
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start 1", "show 1 off"}));

    registry->OnSensorStatus(u"A", kStatusReady);
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start 2", "show 2 off"}));
}

TEST_F(SensorWindowRegistryTest, ALateReportOfAnEarlierWindowLeavesTheSensorsNewWindowInPlace)
{
    // The user closes window 1, which reports only once it has written out its queue. Meanwhile the sensor loses
    // power (the close goes to a window that is closing already) and comes back: window 2.
    registry->OnSensorStatus(u"A", kStatusReady);
    KinectWindow* first = WindowOf(u"A");
    windows.End(first);
    registry->OnSensorStatus(u"A", kStatusNotPowered);
    registry->OnSensorStatus(u"A", kStatusReady);
    KinectWindow* second = WindowOf(u"A");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start 1", "show 1 off", "close 1", "start 2", "show 2 off"}));

    registry->OnWindowClosed(u"A", first);
    EXPECT_EQ(WindowOf(u"A"), second);
    // Ready again keeps window 2; a later status closes it; the console's close waits for nothing else.
    registry->OnSensorStatus(u"A", kStatusReady);
    registry->OnSensorStatus(u"A", kStatusNotPowered);
    EXPECT_EQ(windows.TakeCalls(), (Calls{"close 2"}));
    EXPECT_TRUE(windows.running.empty());
    EXPECT_TRUE(registry->CloseAllWindows());
    EXPECT_EQ(windows.TakeCalls(), (Calls{"close all"}));
}

TEST_F(SensorWindowRegistryTest, WindowThatCouldNotStartLeavesTheEntryWithoutWindowAndIsReported)
{
    std::vector<std::u16string> failed;
    registry->onWindowStartFailed = [&](const char16_t* id) { failed.push_back(id); };
    // No thread, then a start-up that failed; that window reports its end while the console still waits.
    for (bool threadFails : {true, false}) {
        windows.failThreads = threadFails;
        windows.failStartUps = !threadFails;
        windows.duringStart = [&](KinectWindow* window) { registry->OnWindowClosed(u"A", window); };
        registry->OnSensorStatus(u"A", kStatusReady);
        EXPECT_EQ(registry->SensorCount(), 1u);
        EXPECT_EQ(WindowOf(u"A"), nullptr);
    }
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start failed", "start 1 failed"}));
    EXPECT_EQ(failed, (std::vector<std::u16string>{u"A", u"A"}));

    // A later ready report tries again.
    windows.failStartUps = false;
    registry->OnSensorStatus(u"A", kStatusReady);
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start 2", "show 2 off"}));
    EXPECT_EQ(failed.size(), 2u);
}

TEST_F(SensorWindowRegistryTest, AStartThatFailsWhileTheStatusChangesFollowsTheNewStatusInstead)
{
    std::vector<std::u16string> failed;
    registry->onWindowStartFailed = [&](const char16_t* id) { failed.push_back(id); };
    windows.failStartUps = true;

    // The start-up saw the sensor not ready, and its report came meanwhile: no failure to tell.
    windows.duringStart = [&](KinectWindow*) { registry->OnSensorStatus(u"A", kStatusNotPowered); };
    registry->OnSensorStatus(u"A", kStatusReady);
    // Not ready and ready again meanwhile: tried once more, and this time it runs.
    windows.duringStart = [&](KinectWindow*) {
        registry->OnSensorStatus(u"A", kStatusNotPowered);
        registry->OnSensorStatus(u"A", kStatusReady);
        windows.failStartUps = false;
    };
    registry->OnSensorStatus(u"A", kStatusReady);
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start 1 failed", "start 2 failed", "start 3", "show 3 off"}));
    EXPECT_TRUE(failed.empty());
    ASSERT_NE(WindowOf(u"A"), nullptr);
    EXPECT_EQ(WindowOf(u"A")->number, 3);

    // A repeated ready report while the start fails again for good: tried once more, then told.
    windows.failStartUps = true;
    windows.duringStart = [&](KinectWindow*) { registry->OnSensorStatus(u"B", kStatusReady); };
    registry->OnSensorStatus(u"B", kStatusReady);
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start 4 failed", "start 5 failed"}));
    EXPECT_EQ(failed, std::vector<std::u16string>{u"B"});
    EXPECT_EQ(WindowOf(u"B"), nullptr);
}

TEST_F(SensorWindowRegistryTest, WindowsAreShownAndClosedInCodeUnitOrderOfTheirIds)
{
    // Upper case before lower case, a prefix before longer ids, and code units above 0x7F after ASCII.
    const std::u16string ids[] = {u"b", u"\u00e9", u"ab", u"B", u"a"};
    for (const std::u16string& id : ids) {
        runtime.Add(id);
        registry->OnSensorStatus(id.c_str(), kStatusReady);
    }
    registry->OnSensorStatus(u"A", kStatusNotPowered);
    EXPECT_EQ(registry->ConnectionIds(),
              (std::vector<std::u16string>{u"A", u"B", u"a", u"ab", u"b", u"\u00e9"}));
    windows.TakeCalls();

    // Windows by start: b 1, é 2, ab 3, B 4, a 5; "A" has none.
    registry->ShowAllWindows();
    EXPECT_EQ(windows.TakeCalls(), (Calls{"show 4 on", "show 5 on", "show 3 on", "show 1 on", "show 2 on"}));
    EXPECT_TRUE(registry->CloseAllWindows());
    EXPECT_EQ(windows.TakeCalls(), (Calls{"close all 4 5 3 1 2"}));
    EXPECT_TRUE(windows.running.empty());
}

TEST_F(SensorWindowRegistryTest, NoWindowStartsOnceTheConsoleIsClosingAndEverySensorIsReleasedAtTheEnd)
{
    registry->OnSensorStatus(u"A", kStatusReady);
    registry->OnSensorStatus(u"B", kStatusNotPowered);
    windows.TakeCalls();
    registry->CloseAllWindows();
    EXPECT_EQ(windows.TakeCalls(), (Calls{"close all 1"}));

    registry->OnSensorStatus(u"B", kStatusReady);
    registry->OnSensorStatus(u"A", kStatusNotReady);
    registry->ShowAllWindows();
    EXPECT_TRUE(windows.TakeCalls().empty());

    {
        SensorWindowRegistry other{runtime, windows};
        other.OnSensorStatus(u"A", kStatusNotReady);
        EXPECT_EQ(References(u"A"), 3u);
    }
    EXPECT_EQ(References(u"A"), 2u);
    registry.reset();
    EXPECT_EQ(References(u"A"), 1u);
    EXPECT_EQ(References(u"B"), 1u);
}

TEST_F(SensorWindowRegistryTest, ReportsHandledWhileAWindowClosesLeaveTheRegistryConsistent)
{
    // While the console waits for window 1 to close, the same sensor is reported gone and another one ready.
    registry->OnSensorStatus(u"A", kStatusReady);
    windows.duringClose = [&] {
        registry->OnSensorDisconnected(u"A");
        registry->OnSensorStatus(u"B", kStatusReady);
    };
    registry->OnSensorStatus(u"A", kStatusNotPowered);
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start 1", "show 1 off", "close 1", "start 2", "show 2 off"}));
    EXPECT_EQ(registry->Find(u"A"), nullptr);
    EXPECT_EQ(References(u"A"), 1u);
    EXPECT_NE(WindowOf(u"B"), nullptr);

    // While window 2 closes on its disconnect, the sensor comes back ready: a new entry with a new window.
    windows.duringClose = [&] { registry->OnSensorStatus(u"B", kStatusReady); };
    registry->OnSensorDisconnected(u"B");
    EXPECT_EQ(windows.TakeCalls(), (Calls{"close 2", "start 3", "show 3 off"}));
    ASSERT_NE(WindowOf(u"B"), nullptr);
    EXPECT_EQ(WindowOf(u"B")->number, 3);
    EXPECT_EQ(References(u"B"), 3u);
}

TEST_F(SensorWindowRegistryTest, ReportsHandledWhileAWindowStartsAreFollowedOnceItHasStarted)
{
    for (const char16_t* id : {u"C", u"D"}) runtime.Add(id);
    registry->OnSensorStatus(u"B", kStatusReady);
    windows.TakeCalls();
    // While window 2 (sensor A) starts: B loses power, C becomes ready, A loses power and is ready again, D is
    // ready and then loses power.
    windows.duringStart = [&](KinectWindow*) {
        registry->OnSensorStatus(u"B", kStatusNotPowered);
        registry->OnSensorStatus(u"C", kStatusReady);
        registry->OnSensorStatus(u"A", kStatusNotPowered);
        registry->OnSensorStatus(u"A", kStatusReady);
        registry->OnSensorStatus(u"D", kStatusReady);
        registry->OnSensorStatus(u"D", kStatusNotPowered);
        EXPECT_EQ(windows.TakeCalls(), (Calls{"start 2", "close 1"})) << "no start inside a start";
    };
    registry->OnSensorStatus(u"A", kStatusReady);
    // The window started for A's first ready report stays for its last one; C follows; D has none.
    EXPECT_EQ(windows.TakeCalls(), (Calls{"show 2 off", "start 3", "show 3 off"}));
    EXPECT_EQ(WindowOf(u"A")->number, 2);
    EXPECT_EQ(WindowOf(u"B"), nullptr);
    EXPECT_EQ(WindowOf(u"C")->number, 3);
    EXPECT_EQ(WindowOf(u"D"), nullptr);
    EXPECT_EQ(windows.running.size(), 2u);
}

TEST_F(SensorWindowRegistryTest, AWindowThatEndsBeforeItsStartIsOverIsNeverRecorded)
{
    // The user closes the new window at once, and its report comes while the console still waits for the start.
    windows.duringStart = [&](KinectWindow* window) {
        windows.End(window);
        registry->OnWindowClosed(u"A", window);
    };
    registry->OnSensorStatus(u"A", kStatusReady);
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start 1"}));
    EXPECT_EQ(WindowOf(u"A"), nullptr);
    // Disconnecting the sensor then closes nothing.
    registry->OnSensorDisconnected(u"A");
    EXPECT_TRUE(windows.TakeCalls().empty());
}

TEST_F(SensorWindowRegistryTest, HeldStartsBeginOnResumeInReportOrder)
{
    registry->HoldWindowStarts();
    registry->OnSensorStatus(u"B", kStatusReady);
    registry->OnSensorStatus(u"A", kStatusReady);
    EXPECT_EQ(registry->SensorCount(), 2u);
    EXPECT_TRUE(windows.TakeCalls().empty());
    registry->showNewWindows = true;
    registry->ResumeWindowStarts();
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start 1", "show 1 on", "start 2", "show 2 on"}));
    EXPECT_EQ(WindowOf(u"B")->number, 1);
}

TEST_F(SensorWindowRegistryTest, ACloseRequestedWhileAWindowStartsIsServedOnceItHasStarted)
{
    registry->HoldWindowStarts();
    registry->OnSensorStatus(u"A", kStatusReady);
    registry->OnSensorStatus(u"B", kStatusReady);
    windows.duringStart = [&](KinectWindow*) {
        EXPECT_FALSE(registry->CloseAllWindows()) << "closed in the middle of a start";
        EXPECT_FALSE(registry->Closed());
    };
    registry->ResumeWindowStarts();
    // B never starts; A's window, started as the close came, closes with the rest.
    EXPECT_EQ(windows.TakeCalls(), (Calls{"start 1", "close 1", "close all"}));
    EXPECT_TRUE(registry->Closed());
    EXPECT_TRUE(registry->CloseAllWindows());
    EXPECT_TRUE(windows.running.empty());
    registry->OnSensorStatus(u"B", kStatusReady);
    EXPECT_TRUE(windows.TakeCalls().empty());
}

}  // namespace
