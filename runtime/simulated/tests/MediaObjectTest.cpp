// The audio source's media object and property store, used the way the audio panel uses them.
#include "runtime/simulated/tests/TestSupport.h"

#include <windows.h>
#include <mediaerr.h>
#include <mediaobj.h>
#include <mmreg.h>
#include <propsys.h>

#include <cstring>
#include <vector>

namespace simulated::testing {
namespace {

using namespace runtime;

const InterfaceId kMediaObjectId = {0xD8AD0F58, 0x5494, 0x4102, {0x97, 0xC5, 0xEC, 0x79, 0x8E, 0x59, 0xBC, 0xF4}};
const InterfaceId kPropertyStoreId = {0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};
// The id of IUnknown, the interface by which COM decides whether two pointers belong to one
// object.
const GUID kUnknownId = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kMediaTypeAudio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kMediaSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kFormatWaveFormat = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// A property key is the id of a property set and a number within that set, here 2.
const PROPERTYKEY kSystemMode = {{0x6F52C567, 0x0360, 0x4BD2, {0x96, 0x17, 0xCC, 0xBF, 0x14, 0x21, 0xC9, 0x39}}, 2};

// A fixed buffer like the panel's, of a chosen size.
class Buffer final : public IMediaBuffer {
public:
    explicit Buffer(DWORD size) : data(size) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The count is a pretence: the buffer lives on the test's stack, and no Release ever frees it.
    // It must therefore outlive every call that is given it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetLength(DWORD n) override
    {
        length = n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* n) override
    {
        *n = static_cast<DWORD>(data.size());
        return S_OK;
    }
    // Either pointer may be null when the caller wants just the other value.
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** bytes, DWORD* n) override
    {
        if (bytes) *bytes = data.data();
        if (n) *n = length;
        return S_OK;
    }
    std::vector<BYTE> data;
    // Bytes in use. Tests set it back to 0 before using the buffer again, so that it tells what a
    // single call wrote.
    DWORD length = 0;
};

// Describes mono 16-bit PCM at the given rate. The returned type points at the caller's `format`,
// which must live as long as the type is used and is not to be freed through it.
DMO_MEDIA_TYPE PanelType(DWORD rate, WAVEFORMATEX* format)
{
    *format = {};
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->nChannels = 1;
    format->nSamplesPerSec = rate;
    // Two bytes for each sample of the one channel, so 16000 samples a second make 32000 bytes.
    format->nAvgBytesPerSec = rate * 2;
    format->nBlockAlign = 2;
    format->wBitsPerSample = 16;
    DMO_MEDIA_TYPE type{};
    type.majortype = kMediaTypeAudio;
    type.subtype = kMediaSubtypePcm;
    type.bFixedSizeSamples = TRUE;
    type.formattype = kFormatWaveFormat;
    // The size of a WAVEFORMATEX including its last field, cbSize, which stays 0 as PCM carries no
    // extra data.
    type.cbFormat = 18;
    type.pbFormat = reinterpret_cast<BYTE*>(format);
    return type;
}

// Starts each test with the audio source and two more interfaces, both reached by querying that
// source. No output type is set yet; tests that need sound call SetPanelType first.
class MediaObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime = ManualRuntime("sensor a people=3 seed=2\n");
        sensor = OpenFirst(*runtime);
        ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
        ASSERT_EQ(sensor->GetAudioSource(audio.Put()), kOk);
        ASSERT_EQ(audio->QueryInterface(kMediaObjectId, reinterpret_cast<void**>(media.Put())), kOk);
        ASSERT_EQ(audio->QueryInterface(kPropertyStoreId, reinterpret_cast<void**>(properties.Put())), kOk);
    }
    void TearDown() override
    {
        // References go first and the sensor shuts down last, so no interface is still held at
        // that point.
        properties.Reset();
        media.Reset();
        audio.Reset();
        sensor->Shutdown();
    }
    void SetPanelType()
    {
        // Lives only until this method returns, so the media object must not depend on the pointer
        // after the call.
        WAVEFORMATEX format;
        DMO_MEDIA_TYPE type = PanelType(16000, &format);
        ASSERT_EQ(media->SetOutputType(0, &type, 0), S_OK);
    }
    // Asks for one buffer and hands back that buffer's own flags, which say whether more data
    // waits. The call's general status word is ignored.
    HRESULT Process(Buffer& buffer, DWORD* flags)
    {
        DMO_OUTPUT_DATA_BUFFER out{};
        out.pBuffer = &buffer;
        DWORD status = 0;
        HRESULT result = media->ProcessOutput(0, 1, &out, &status);
        *flags = out.dwStatus;
        return result;
    }

    std::unique_ptr<SimulatedRuntime> runtime;
    Ref<Sensor> sensor;
    Ref<AudioSource> audio;
    Ref<IMediaObject> media;
    Ref<IPropertyStore> properties;
};

TEST_F(MediaObjectTest, OneObjectBehindBothInterfaces)
{
    Ref<IUnknown> a, b;
    ASSERT_EQ(media->QueryInterface(kUnknownId, reinterpret_cast<void**>(a.Put())), S_OK);
    ASSERT_EQ(properties->QueryInterface(kUnknownId, reinterpret_cast<void**>(b.Put())), S_OK);
    // COM requires a query for IUnknown to give the same pointer whichever interface it starts
    // from, so equal pointers prove a single object.
    EXPECT_EQ(a.Get(), b.Get());
    InterfaceId other = {0x12345678, 0, 0, {0}};
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(audio->QueryInterface(other, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
}

TEST_F(MediaObjectTest, SystemModeProperty)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 2;
    EXPECT_EQ(properties->SetValue(kSystemMode, value), S_OK);
    PROPVARIANT read;
    ASSERT_EQ(properties->GetValue(kSystemMode, &read), S_OK);
    EXPECT_EQ(read.vt, VT_I4);
    EXPECT_EQ(read.lVal, 2);
    // Two ways to be refused: 9 has the right type but is no accepted mode, and the boolean below
    // has the wrong type.
    value.lVal = 9;
    EXPECT_TRUE(FAILED(properties->SetValue(kSystemMode, value)));
    value.vt = VT_BOOL;
    value.boolVal = VARIANT_TRUE;
    EXPECT_TRUE(FAILED(properties->SetValue(kSystemMode, value)));
    properties->GetValue(kSystemMode, &read);
    EXPECT_EQ(read.lVal, 2) << "refused values change nothing";

    // Single-channel processing: no beam, no source.
    runtime->AdvanceTo(2000);
    // The type must be put back, since the refused boolean left the variant as VT_BOOL.
    value.vt = VT_I4;
    value.lVal = 0;
    ASSERT_EQ(properties->SetValue(kSystemMode, value), S_OK);
    // Starting at 1 makes the zeros below proof that the call wrote both values.
    double angle = 1, confidence = 1;
    ASSERT_EQ(audio->GetPosition(&angle, &confidence), kOk);
    EXPECT_EQ(angle, 0.0);
    EXPECT_EQ(confidence, 0.0);
}

TEST_F(MediaObjectTest, OutputTypeIsSixteenKilohertzMonoPcm)
{
    Buffer buffer(32000);
    DWORD flags = 0;
    EXPECT_EQ(Process(buffer, &flags), DMO_E_TYPE_NOT_SET);
    WAVEFORMATEX format;
    DMO_MEDIA_TYPE wrong = PanelType(44100, &format);
    EXPECT_EQ(media->SetOutputType(0, &wrong, 0), DMO_E_TYPE_NOT_ACCEPTED);
    // Writes into the same `format` as before, so `wrong` now points at the 16 kHz description too
    // and must not be used again.
    DMO_MEDIA_TYPE right = PanelType(16000, &format);
    // There is a single output stream, number 0, so a good type on stream 1 is refused for its
    // index.
    EXPECT_EQ(media->SetOutputType(1, &right, 0), DMO_E_INVALIDSTREAMINDEX);
    EXPECT_EQ(media->SetOutputType(0, &right, DMO_SET_TYPEF_TEST_ONLY), S_OK);
    EXPECT_EQ(Process(buffer, &flags), DMO_E_TYPE_NOT_SET) << "a test does not set the type";
    EXPECT_EQ(media->SetOutputType(0, &right, 0), S_OK);
    DMO_MEDIA_TYPE current{};
    ASSERT_EQ(media->GetOutputCurrentType(0, &current), S_OK);
    // The block may be the shorter PCM form, so only fields that both forms contain are read.
    ASSERT_GE(current.cbFormat, sizeof(PCMWAVEFORMAT));
    const auto* shown = reinterpret_cast<const WAVEFORMATEX*>(current.pbFormat);
    EXPECT_EQ(shown->nSamplesPerSec, 16000u);
    EXPECT_EQ(shown->nChannels, 1);
    // The returned format block was allocated for the caller, who has to free it with the COM task
    // allocator.
    CoTaskMemFree(current.pbFormat);
}

TEST_F(MediaObjectTest, OutputFollowsTheClock)
{
    SetPanelType();
    Buffer buffer(32000);
    DWORD flags = 0;
    EXPECT_EQ(Process(buffer, &flags), S_FALSE) << "nothing recorded yet";
    // The time is counted from the current clock, so the result does not depend on where the
    // runtime's clock starts.
    runtime->AdvanceTo(runtime->NowMs() + 20);
    buffer.length = 0;
    ASSERT_EQ(Process(buffer, &flags), S_OK);
    // 16000 samples a second for 0.02 seconds is 320 samples, at two bytes each 640.
    EXPECT_EQ(buffer.length, 640u) << "20 ms of 16 kHz 16-bit samples";
    EXPECT_EQ(flags & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE, 0u);
    buffer.length = 0;
    // The clock has not moved since the last call and everything was taken, so nothing is left.
    EXPECT_EQ(Process(buffer, &flags), S_FALSE);
}

TEST_F(MediaObjectTest, IncompleteWhileMoreWaits)
{
    SetPanelType();
    // Holds 500 samples, less than a third of what will wait, so the output has to be split.
    Buffer buffer(1000);
    DWORD flags = 0;
    EXPECT_EQ(Process(buffer, &flags), S_FALSE);
    runtime->AdvanceTo(runtime->NowMs() + 100);  // 3200 bytes wait
    DWORD total = 0;
    int chunks = 0;
    // Takes pieces until the flag says that nothing more waits: 1000, 1000, 1000 and then 200
    // bytes, the last without the flag. The limit of ten pieces stops a flag that never clears
    // from looping for ever.
    for (;;) {
        buffer.length = 0;
        HRESULT result = Process(buffer, &flags);
        if (result != S_OK) break;
        total += buffer.length;
        ++chunks;
        if (!(flags & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) break;
        ASSERT_LT(chunks, 10);
    }
    // The sum shows that no sample is lost or repeated between pieces.
    EXPECT_EQ(total, 3200u);
    EXPECT_EQ(chunks, 4);
}

}  // namespace
}  // namespace simulated::testing
