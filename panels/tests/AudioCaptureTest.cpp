// The audio capture against a fake audio source with a fake media object and property store: what OpenAudio sets,
// how ReadAudio drains, and the static media buffer.
#include "panels/SensorPanels.h"

#include "resources/resource.h"
#include "runtime/testing/TestSensor.h"

#include <mmreg.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// The static media buffer test expects QueryInterface to accept these two identifiers and to
// refuse a third one with E_NOINTERFACE.
const GUID kMediaBufferId = {0x59EFF8B9, 0x938C, 0x4A26, {0x82, 0xF2, 0x95, 0xCB, 0x84, 0xCD, 0xC8, 0x37}};
const GUID kUnknownId = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Comparing the raw bytes is exact because a GUID has no padding: 4 + 2 + 2 + 8 bytes make up its
// 16.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// One answer of the media object to a process-output call.
struct Chunk {
    // Returned unchanged by ProcessOutput; only S_OK also puts data into the buffer.
    HRESULT result;
    // Becomes the buffer's "incomplete" status whatever the result is, so a test can pair a
    // failure or an S_FALSE with more output waiting.
    bool moreWaiting;
};

// A scripted media object: each valid ProcessOutput call takes the front entry of chunks and plays
// it back, while the counters and records keep what the capture asked for. Methods that answer
// E_NOTIMPL play no part in these tests.
class FakeMediaObject final : public IMediaObject {
public:
    // Starts at one for the owner. Release only counts down and deletes nothing, since the object
    // is a member of the fake source; a count back at one means that the capture gave back every
    // reference it took.
    ULONG references = 1;
    std::deque<Chunk> chunks;
    int processCalls = 0;
    // What each call found when it started: the buffer's length and the record's status.
    std::vector<std::pair<DWORD, DWORD>> seenAtStart;

    HRESULT setOutputTypeResult = S_OK;
    int setOutputTypeCalls = 0;
    // 99 is a marker: the test expects stream 0 and flags 0, so a value that was never written
    // cannot pass for a correct one.
    DWORD outputStream = 99;
    DWORD outputFlags = 99;
    DMO_MEDIA_TYPE outputType{};
    std::vector<BYTE> outputFormat;

    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    STDMETHODIMP GetStreamCount(DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputStreamInfo(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputStreamInfo(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputType(DWORD, DWORD, DMO_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputType(DWORD, DWORD, DMO_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetInputType(DWORD, const DMO_MEDIA_TYPE*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) override
    {
        ++setOutputTypeCalls;
        outputStream = stream;
        outputFlags = flags;
        outputType = *type;
        // The format block is reached through the caller's pointer, so its bytes are copied during
        // the call; the structure copy above duplicates only the pointer.
        outputFormat.assign(type->pbFormat, type->pbFormat + type->cbFormat);
        // Drops the caller's pointer from the record, as it may dangle once the call has returned;
        // tests read outputFormat instead.
        outputType.pbFormat = nullptr;
        return setOutputTypeResult;
    }
    STDMETHODIMP GetInputCurrentType(DWORD, DMO_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputCurrentType(DWORD, DMO_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputSizeInfo(DWORD, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputSizeInfo(DWORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputMaxLatency(DWORD, REFERENCE_TIME*) override { return E_NOTIMPL; }
    STDMETHODIMP SetInputMaxLatency(DWORD, REFERENCE_TIME) override { return E_NOTIMPL; }
    STDMETHODIMP Flush() override { return E_NOTIMPL; }
    STDMETHODIMP Discontinuity(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP AllocateStreamingResources() override { return E_NOTIMPL; }
    STDMETHODIMP FreeStreamingResources() override { return E_NOTIMPL; }
    STDMETHODIMP GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP ProcessInput(DWORD, IMediaBuffer*, DWORD, REFERENCE_TIME, REFERENCE_TIME) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP ProcessOutput(DWORD flags, DWORD count, DMO_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override
    {
        // Counted before the arguments are checked, so a malformed call still shows up in
        // processCalls, though not in seenAtStart.
        ++processCalls;
        if (flags != 0 || count != 1 || !buffers || !buffers[0].pBuffer || !status) return E_INVALIDARG;
        // A marker that the buffer has to overwrite: if GetBufferAndLength left the length alone,
        // 77 would be recorded and the check for empty buffers would fail.
        DWORD length = 77;
        buffers[0].pBuffer->GetBufferAndLength(nullptr, &length);
        seenAtStart.emplace_back(length, buffers[0].dwStatus);
        // An exhausted script reports no output and leaves the status as the caller set it, so a
        // drain that cleared the status beforehand sees nothing more waiting.
        if (chunks.empty()) return S_FALSE;
        const Chunk chunk = chunks.front();
        chunks.pop_front();
        // Ten milliseconds of 16 kHz mono 16-bit samples.
        if (chunk.result == S_OK) buffers[0].pBuffer->SetLength(320);
        buffers[0].dwStatus = chunk.moreWaiting ? DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE : 0;
        return chunk.result;
    }
    STDMETHODIMP Lock(LONG) override { return E_NOTIMPL; }
};

// Records each property the capture sets and refuses it, so a test sees both the value and that
// the refusal does not stop OpenAudio.
class FakePropertyStore final : public IPropertyStore {
public:
    ULONG references = 1;
    // The PROPVARIANT is copied member by member, which is enough for the integer value the test
    // reads, as that is held inside the structure itself.
    std::vector<std::pair<PROPERTYKEY, PROPVARIANT>> values;

    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    STDMETHODIMP GetCount(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(REFPROPERTYKEY, PROPVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override
    {
        values.emplace_back(key, value);
        // The capture goes on whatever the store says.
        return E_FAIL;
    }
    STDMETHODIMP Commit() override { return E_NOTIMPL; }
};

// Hands out the embedded media object and property store on request and produces predictable angle
// readings. The result fields and the two offers flags let a test make one chosen step fail.
class FakeAudioSource final : public runtime::AudioSource {
public:
    std::uint32_t references = 1;
    FakeMediaObject mediaObject;
    FakePropertyStore propertyStore;
    bool offersMediaObject = true;
    bool offersPropertyStore = true;
    // A request is logged before the offers flag is looked at, so a refused interface appears here
    // too; an unknown identifier is not logged.
    std::vector<std::string> queries;
    runtime::ResultCode beamResult = runtime::kOk;
    runtime::ResultCode positionResult = runtime::kOk;
    double beam = 0.0;
    int beamReads = 0;
    int positionReads = 0;

    std::uint32_t AddRef() override { return ++references; }
    std::uint32_t Release() override { return --references; }
    runtime::ResultCode QueryInterface(const runtime::InterfaceId& id, void** object) override
    {
        if (std::memcmp(&id, &runtime::kMediaObjectInterface, sizeof id) == 0) {
            queries.push_back("media object");
            if (!offersMediaObject) return runtime::kNoInterface;
            // The reference handed out belongs to the caller, as COM requires; the tests on
            // reference counts rely on this increment being matched by a Release.
            mediaObject.AddRef();
            *object = static_cast<IMediaObject*>(&mediaObject);
            return runtime::kOk;
        }
        if (std::memcmp(&id, &runtime::kPropertyStoreInterface, sizeof id) == 0) {
            queries.push_back("property store");
            if (!offersPropertyStore) return runtime::kNoInterface;
            propertyStore.AddRef();
            *object = static_cast<IPropertyStore*>(&propertyStore);
            return runtime::kOk;
        }
        return runtime::kNoInterface;
    }
    runtime::ResultCode GetBeam(double* angle) override
    {
        ++beamReads;
        // Every read moves the beam by 0.25, so no two readings are equal and the panel, which
        // skips unchanged values, rewrites its label each time. The label thus tells how many
        // reads were made: 0.75 after three. The step is taken even when beamResult is a failure.
        beam += 0.25;
        *angle = beam;
        return beamResult;
    }
    runtime::ResultCode GetPosition(double* angle, double* confidence) override
    {
        ++positionReads;
        *angle = -beam;
        *confidence = 0.5;
        return positionResult;
    }
};

// Stands in for the sensor window: the owner of the audio panel.
class HostWindow final : public NuiViewer {
public:
    HostWindow() : NuiViewer(nullptr) {}
    ~HostWindow()
    {
        // Destroying a window also destroys its children, so TearDown has to be done with the
        // panel before this runs.
        if (dialogWindow) ::DestroyWindow(dialogWindow);
    }
    INT_PTR HandleMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    int DialogId() override { return IDD_SENSOR_WINDOW; }
};

// Builds a real host window and audio panel, so the tests read the text the controls really hold,
// and gives the test sensor the fake audio source.
class AudioCaptureTest : public testing::Test {
protected:
    void SetUp() override
    {
        sensor.audioSource = &source;
        // A failed assertion here skips the test body but not TearDown, which is why TearDown
        // checks the panel for null.
        ASSERT_TRUE(host.Create());
        panel = new NuiAudioViewer(&host);
        ASSERT_TRUE(panel->Create());
    }
    void TearDown() override
    {
        // The window goes before its viewer, so that no message can reach a deleted object.
        if (panel) ::DestroyWindow(panel->WindowHandle());
        delete panel;
    }
    std::wstring Label(int id)
    {
        wchar_t text[128] = {};
        ::GetDlgItemTextW(panel->WindowHandle(), id, text, 128);
        return text;
    }

    HostWindow host;
    NuiAudioViewer* panel = nullptr;
    // Declared before the sensor, which is given its address: members are destroyed in reverse
    // order, so the source outlives the sensor.
    FakeAudioSource source;
    runtime_testing::TestSensor sensor;
};

TEST_F(AudioCaptureTest, OpenAudioSelectsArrayProcessingAndSixteenKilohertzMonoPcm)
{
    AudioCapture capture(&sensor);
    // An unusual success code: getting it back shows that OpenAudio returns the answer of
    // SetOutputType itself and not a fixed S_OK.
    source.mediaObject.setOutputTypeResult = 0x12345;
    EXPECT_EQ(capture.OpenAudio(), 0x12345);
    EXPECT_THAT(source.queries, testing::ElementsAre("media object", "property store"));

    const auto& values = source.propertyStore.values;
    ASSERT_EQ(values.size(), 1u);
    const GUID systemMode = {0x6F52C567, 0x0360, 0x4BD2, {0x96, 0x17, 0xCC, 0xBF, 0x14, 0x21, 0xC9, 0x39}};
    EXPECT_TRUE(SameGuid(values[0].first.fmtid, systemMode));
    EXPECT_EQ(values[0].first.pid, 2u);
    EXPECT_EQ(values[0].second.vt, VT_I4);
    EXPECT_EQ(values[0].second.lVal, 2);

    const FakeMediaObject& dmo = source.mediaObject;
    ASSERT_EQ(dmo.setOutputTypeCalls, 1);
    EXPECT_EQ(dmo.outputStream, 0u);
    EXPECT_EQ(dmo.outputFlags, 0u);
    const GUID audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    const GUID pcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    const GUID waveFormat = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
    EXPECT_TRUE(SameGuid(dmo.outputType.majortype, audio));
    EXPECT_TRUE(SameGuid(dmo.outputType.subtype, pcm));
    EXPECT_TRUE(SameGuid(dmo.outputType.formattype, waveFormat));
    EXPECT_TRUE(dmo.outputType.bFixedSizeSamples);
    EXPECT_FALSE(dmo.outputType.bTemporalCompression);
    EXPECT_EQ(dmo.outputType.lSampleSize, 0u);
    // The size of a WAVEFORMATEX without padding at its end: 2 + 2 + 4 + 4 + 2 + 2 + 2 = 18 bytes.
    EXPECT_EQ(dmo.outputType.cbFormat, 18u);
    ASSERT_EQ(dmo.outputFormat.size(), 18u);
    // Format tag 1, one channel, 16000 samples and 32000 bytes a second, blocks of 2, 16 bits, no extra bytes.
    const BYTE expected[18] = {1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0x00, 0x7D, 0, 0, 2, 0, 16, 0, 0, 0};
    // The fields are little-endian: 0x80, 0x3E is 0x3E80 = 16000 samples, and 0x00, 0x7D is 0x7D00
    // = 32000 bytes, which is 16000 samples of 2 bytes each.
    EXPECT_THAT(dmo.outputFormat, testing::ElementsAreArray(expected));
}

// Each block uses its own capture, destroyed at the block's end, so the reference counts checked
// last cover all three ways of failing.
TEST_F(AudioCaptureTest, EachStepOfOpenAudioStopsAtTheFirstFailure)
{
    {
        sensor.audioSourceResult = runtime::kDeviceNotReady;
        AudioCapture capture(&sensor);
        capture.viewer = panel;
        EXPECT_EQ(capture.OpenAudio(), runtime::kDeviceNotReady);
        // Reading after a failed open must be harmless: without a media object no output is asked
        // for.
        capture.ReadAudio();
        EXPECT_TRUE(source.queries.empty());
        EXPECT_EQ(source.mediaObject.processCalls, 0);
        EXPECT_EQ(Label(IDC_BEAM_ANGLE), L"");
    }
    {
        sensor.audioSourceResult = runtime::kOk;
        source.offersMediaObject = false;
        AudioCapture capture(&sensor);
        EXPECT_EQ(capture.OpenAudio(), runtime::kNoInterface);
        capture.ReadAudio();
        // The property store is not asked for once the media object has been refused.
        EXPECT_THAT(source.queries, testing::ElementsAre("media object"));
        EXPECT_EQ(source.mediaObject.processCalls, 0);
    }
    source.queries.clear();
    {
        // Without the property store the media object still runs.
        source.offersMediaObject = true;
        source.offersPropertyStore = false;
        source.mediaObject.chunks = {{S_OK, false}};
        AudioCapture capture(&sensor);
        capture.viewer = panel;
        EXPECT_EQ(capture.OpenAudio(), runtime::kNoInterface);
        EXPECT_EQ(source.mediaObject.setOutputTypeCalls, 0);
        capture.ReadAudio();
        // The first beam reading of this test, 0 + 0.25: the two captures before it never got as
        // far as reading an angle.
        EXPECT_EQ(Label(IDC_BEAM_ANGLE), L"0.25");
    }
    EXPECT_EQ(source.references, 1u);
    EXPECT_EQ(source.mediaObject.references, 1u);
    EXPECT_EQ(sensor.references.load(), 1u);
}

TEST_F(AudioCaptureTest, ReadAudioDrainsWhileMoreOutputWaitsAndShowsAReadingAfterEachChunk)
{
    AudioCapture capture(&sensor);
    capture.viewer = panel;
    capture.OpenAudio();
    FakeMediaObject& dmo = source.mediaObject;
    // The third chunk says that nothing more waits, so the first ReadAudio ends there and the
    // fourth stays in the script.
    dmo.chunks = {{S_OK, true}, {S_OK, true}, {S_OK, false}, {S_OK, false}};
    capture.ReadAudio();
    EXPECT_EQ(dmo.processCalls, 3);
    EXPECT_EQ(source.beamReads, 3);
    // Three reads of 0.25 each; the label holds the last of them, and the source angle is its
    // negative.
    EXPECT_EQ(Label(IDC_BEAM_ANGLE), L"0.75");
    EXPECT_EQ(Label(IDC_SOURCE_ANGLE), L"-0.75");
    EXPECT_EQ(Label(IDC_SOURCE_CONFIDENCE), L"0.50");
    // Every pass starts with an empty buffer and a clear status.
    EXPECT_THAT(dmo.seenAtStart, testing::Each(testing::Pair(0u, 0u)));

    // The next timer step takes the chunk that was left.
    capture.ReadAudio();
    EXPECT_EQ(dmo.processCalls, 4);
    EXPECT_EQ(Label(IDC_BEAM_ANGLE), L"1.00");
}

TEST_F(AudioCaptureTest, NoOutputOrAFailedReadingShowsNothing)
{
    AudioCapture capture(&sensor);
    capture.viewer = panel;
    capture.OpenAudio();
    FakeMediaObject& dmo = source.mediaObject;

    // No output ready, but more waiting: the drain goes on, and shows only the chunk it got.
    dmo.chunks = {{S_FALSE, true}, {S_OK, false}};
    capture.ReadAudio();
    EXPECT_EQ(dmo.processCalls, 2);
    // The S_FALSE pass asked for no angle; only the S_OK pass did.
    EXPECT_EQ(source.beamReads, 1);

    source.beamResult = runtime::kFail;
    dmo.chunks = {{S_OK, false}};
    ::SetDlgItemTextW(panel->WindowHandle(), IDC_BEAM_ANGLE, L"kept");
    capture.ReadAudio();
    // Still the one position read of the first drain: after a failed beam read the position is not
    // asked for.
    EXPECT_EQ(source.positionReads, 1);

    source.beamResult = runtime::kOk;
    source.positionResult = runtime::kFail;
    dmo.chunks = {{S_OK, false}};
    capture.ReadAudio();
    EXPECT_EQ(source.positionReads, 2);
    // The two failed rounds moved the beam to 0.50 and then 0.75. Both differ from the 0.25 shown
    // last, so passing either to the panel would have replaced the text.
    EXPECT_EQ(Label(IDC_BEAM_ANGLE), L"kept");
}

TEST_F(AudioCaptureTest, AFailedProcessOutputEndsTheDrainWhateverItsStatusSays)
{
    AudioCapture capture(&sensor);
    capture.OpenAudio();
    FakeMediaObject& dmo = source.mediaObject;
    // If the status alone decided, the second chunk would be fetched as well and the count would
    // be 2.
    dmo.chunks = {{E_FAIL, true}, {S_OK, false}};
    capture.ReadAudio();
    EXPECT_EQ(dmo.processCalls, 1);
}

TEST_F(AudioCaptureTest, TheCaptureReleasesEverythingItHolds)
{
    {
        AudioCapture capture(&sensor);
        // One reference is the test's own and the other is the capture's, taken on construction.
        EXPECT_EQ(sensor.references.load(), 2u);
        capture.OpenAudio();
        EXPECT_EQ(source.references, 2u);
        EXPECT_EQ(source.mediaObject.references, 2u);
        EXPECT_EQ(source.propertyStore.references, 2u);
    }
    EXPECT_EQ(sensor.references.load(), 1u);
    EXPECT_EQ(source.references, 1u);
    EXPECT_EQ(source.mediaObject.references, 1u);
    EXPECT_EQ(source.propertyStore.references, 1u);

    AudioCapture withoutSensor(nullptr);
    EXPECT_TRUE(FAILED(withoutSensor.OpenAudio()));
    // Nothing is checked afterwards: the call only has to return without a sensor, an audio source
    // or a panel.
    withoutSensor.ReadAudio();
}

TEST(StaticMediaBuffer, AnswersForItselfAndRefusesALengthBeyondItsSize)
{
    CStaticMediaBuffer buffer;
    IMediaBuffer* asBuffer = &buffer;
    void* object = nullptr;
    EXPECT_EQ(asBuffer->QueryInterface(kMediaBufferId, &object), S_OK);
    EXPECT_EQ(object, asBuffer);
    object = nullptr;
    EXPECT_EQ(asBuffer->QueryInterface(kUnknownId, &object), S_OK);
    EXPECT_EQ(object, asBuffer);
    // Starts as a non-null marker, so the check below shows that a refused query leaves the
    // caller's pointer as it was.
    void* untouched = &buffer;
    const GUID other = {0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};
    EXPECT_EQ(asBuffer->QueryInterface(other, &untouched), E_NOINTERFACE);
    EXPECT_EQ(untouched, &buffer);
    // Two queries have succeeded by now, yet AddRef answers 2 and not 4: successful queries do not
    // show in the count.
    EXPECT_EQ(asBuffer->AddRef(), 2u);
    EXPECT_EQ(asBuffer->Release(), 1u);

    DWORD maximum = 0;
    EXPECT_EQ(asBuffer->GetMaxLength(&maximum), S_OK);
    // One second of sound at the 32000 bytes a second that OpenAudio selects.
    EXPECT_EQ(maximum, 32000u);

    BYTE* data = nullptr;
    DWORD length = 99;
    EXPECT_EQ(asBuffer->GetBufferAndLength(&data, &length), S_OK);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(asBuffer->SetLength(32000), S_OK);
    // The limit itself is accepted and one byte more is refused; the refusal keeps the earlier
    // length, which is read back as 32000 below.
    EXPECT_EQ(asBuffer->SetLength(32001), E_INVALIDARG);
    EXPECT_EQ(asBuffer->GetBufferAndLength(nullptr, &length), S_OK);
    EXPECT_EQ(length, 32000u);
    BYTE* again = nullptr;
    // Either output may be null, so a caller can ask for the data or the length alone; the data
    // pointer stays the same between calls.
    EXPECT_EQ(asBuffer->GetBufferAndLength(&again, nullptr), S_OK);
    EXPECT_EQ(again, data);
}

}  // namespace
