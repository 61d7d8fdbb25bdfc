// The audio source's media-object side on Windows: a voice-capture processor in source mode with one output
// stream of 16 kHz mono 16-bit PCM, and the property store that holds its system mode.
//
// Samples follow the sensor's clock: each call to ProcessOutput hands out what has been "recorded" since the last
// one, as much as fits, and flags the buffer incomplete while more waits.
#include "runtime/simulated/Audio.h"

#include "platform/MediaIds.win32.h"
#include "runtime/simulated/SimulatedSensor.h"

#include <windows.h>
#include <mediaerr.h>
#include <mediaobj.h>
#include <mmreg.h>
#include <propsys.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace simulated {
namespace {

using platform::kMediaObjectId;
using platform::kPropertyStoreId;
using platform::kUnknownId;
const GUID& kMediaTypeAudio = platform::kAudioMajorType;
const GUID& kMediaSubtypePcm = platform::kPcmSubtype;
const GUID& kFormatWaveFormat = platform::kWaveFormatType;
const GUID& kSystemModeKey = platform::kSystemModeKey.fmtid;
constexpr DWORD kSystemModeId = platform::kSystemModeKey.pid;
constexpr int kLastSystemMode = AudioSourceImpl::kSingleChannelNoiseSuppression;
// Output stream flags (whole samples, fixed sample size); not every SDK's header names them.
constexpr DWORD kOutputWholeSamples = 0x1;
constexpr DWORD kOutputFixedSampleSize = 0x4;

// At most this much waits for the program; older samples are dropped when it reads too seldom.
constexpr std::uint64_t kBacklogSamples = 2 * kAudioSampleRate;

bool Same(const GUID& a, const GUID& b) { return platform::SameId(a, b); }
// A byte comparison is enough because InterfaceId has the same 16-byte layout as GUID.
bool Same(const runtime::InterfaceId& a, const GUID& b) { return std::memcmp(&a, &b, sizeof b) == 0; }

// Accepts just the format FillOurFormat describes, so a type obtained from GetOutputType can be
// handed straight back to SetOutputType. The size and null checks come first because the block is
// read below.
bool IsOurFormat(const DMO_MEDIA_TYPE& type)
{
    if (!Same(type.majortype, kMediaTypeAudio) || !Same(type.subtype, kMediaSubtypePcm) ||
        !Same(type.formattype, kFormatWaveFormat) || type.cbFormat < sizeof(PCMWAVEFORMAT) || !type.pbFormat)
        return false;
    WAVEFORMATEX format{};
    // A plain PCM block may be 16 bytes, without the trailing cbSize field of the 18-byte
    // WAVEFORMATEX. Copying the smaller of the two sizes never reads past the caller's block, and
    // a missing cbSize stays zero.
    std::memcpy(&format, type.pbFormat, std::min<std::size_t>(type.cbFormat, sizeof format));
    return format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels == 1 && format.nSamplesPerSec == 16000 &&
           format.nAvgBytesPerSec == 32000 && format.nBlockAlign == 2 && format.wBitsPerSample == 16;
}

// Fills `type` with the one output format; the format block comes from the task allocator, as the media type
// functions expect when they free it.
HRESULT FillOurFormat(DMO_MEDIA_TYPE* type)
{
    // Cleared before the allocation, so that on failure the caller holds a type with a null format
    // pointer and nothing to free.
    std::memset(type, 0, sizeof *type);
    auto* format = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (!format) return E_OUTOFMEMORY;
    *format = {};
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->nChannels = 1;
    format->nSamplesPerSec = 16000;
    // 16000 samples per second times 2 bytes (one channel of 16 bits).
    format->nAvgBytesPerSec = 32000;
    format->nBlockAlign = 2;
    format->wBitsPerSample = 16;
    type->majortype = kMediaTypeAudio;
    type->subtype = kMediaSubtypePcm;
    type->bFixedSizeSamples = TRUE;
    type->bTemporalCompression = FALSE;
    type->lSampleSize = 2;
    type->formattype = kFormatWaveFormat;
    type->cbFormat = sizeof(WAVEFORMATEX);
    type->pbFormat = reinterpret_cast<BYTE*>(format);
    return S_OK;
}

// Hands out the sensor's sound as a pull stream. The program sets the output type, then calls
// ProcessOutput repeatedly; a position in scene time remembers how far it has read. The system
// mode is not kept here but in the audio source, where GetBeam and GetPosition read it.
class MediaObject final : public IMediaObject, public IPropertyStore {
public:
    explicit MediaObject(AudioSourceImpl* owner) : source(owner) {}

    // IUnknown (both interfaces share one identity).
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        // The two bases sit at different addresses inside the object, so each answer needs its own
        // cast. The unknown interface is answered with the IMediaObject pointer whichever
        // interface was asked, since COM clients compare that pointer to tell whether two
        // interfaces belong to one object.
        if (!object) return E_POINTER;
        if (Same(id, kUnknownId) || Same(id, kMediaObjectId)) {
            *object = static_cast<IMediaObject*>(this);
        } else if (Same(id, kPropertyStoreId)) {
            *object = static_cast<IPropertyStore*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // Needs no lock: a caller already holds a reference, and QueryAudioMediaInterface, which
    // starts from the bare slot pointer, holds the source's lock while taking its own.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The source's slot is cleared under its lock, so a concurrent query never finds a dying object.
        std::unique_lock<std::mutex> lock(source->MediaMutex());
        ULONG left = --refs;
        if (left != 0) return left;
        source->MediaSlot() = nullptr;
        // Unlocked before the delete because the mutex lives in the audio source, and destroying
        // this object gives up its reference to that source, which may be the last one.
        lock.unlock();
        delete this;
        return 0;
    }

    // IMediaObject
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* inputs, DWORD* outputs) override
    {
        if (!inputs || !outputs) return E_POINTER;
        *inputs = 0;  // source mode: the microphones are the input
        *outputs = 1;
        return S_OK;
    }
    // With no input streams, every input index is invalid, so the input methods that take an index
    // answer this without looking at their arguments.
    HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD, DWORD*) override { return DMO_E_INVALIDSTREAMINDEX; }
    HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD stream, DWORD* flags) override
    {
        if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
        if (!flags) return E_POINTER;
        *flags = kOutputWholeSamples | kOutputFixedSampleSize;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetInputType(DWORD, DWORD, DMO_MEDIA_TYPE*) override { return DMO_E_INVALIDSTREAMINDEX; }
    HRESULT STDMETHODCALLTYPE GetOutputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* type) override
    {
        if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
        if (index != 0) return DMO_E_NO_MORE_ITEMS;
        // A null type just asks whether the index exists. On success the caller owns the format
        // block and must free it.
        return type ? FillOurFormat(type) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetInputType(DWORD, const DMO_MEDIA_TYPE*, DWORD) override { return DMO_E_INVALIDSTREAMINDEX; }
    HRESULT STDMETHODCALLTYPE SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) override
    {
        if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
        std::lock_guard<std::mutex> lock(mutex);
        // Tested before the null check because a clearing call may come without a type.
        if (flags & DMO_SET_TYPEF_CLEAR) {
            typeSet = false;
            return S_OK;
        }
        if (!type) return E_POINTER;
        if (!IsOurFormat(*type)) return DMO_E_TYPE_NOT_ACCEPTED;
        // A test ends after the format check and leaves both the current type and the recording
        // position alone.
        if (flags & DMO_SET_TYPEF_TEST_ONLY) return S_OK;
        // Setting the same type again while one is set keeps the position, so waiting samples are
        // not lost. After a clear, the next set starts afresh.
        if (!typeSet) started = false;  // the recording starts with the first output after this
        typeSet = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD, DMO_MEDIA_TYPE*) override { return DMO_E_INVALIDSTREAMINDEX; }
    HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) override
    {
        if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
        if (!type) return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex);
        if (!typeSet) return DMO_E_TYPE_NOT_SET;
        return FillOurFormat(type);
    }
    HRESULT STDMETHODCALLTYPE GetInputSizeInfo(DWORD, DWORD*, DWORD*, DWORD*) override { return DMO_E_INVALIDSTREAMINDEX; }
    HRESULT STDMETHODCALLTYPE GetOutputSizeInfo(DWORD stream, DWORD* size, DWORD* alignment) override
    {
        if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
        if (!size || !alignment) return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex);
        if (!typeSet) return DMO_E_TYPE_NOT_SET;
        *size = 2;
        *alignment = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetInputMaxLatency(DWORD, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetInputMaxLatency(DWORD, REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Flush() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The type stays set; the next ProcessOutput moves the position to the current time.
        started = false;  // what waited is dropped
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Discontinuity(DWORD) override { return DMO_E_INVALIDSTREAMINDEX; }
    HRESULT STDMETHODCALLTYPE AllocateStreamingResources() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FreeStreamingResources() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD, DWORD*) override { return DMO_E_INVALIDSTREAMINDEX; }
    HRESULT STDMETHODCALLTYPE ProcessInput(DWORD, IMediaBuffer*, DWORD, REFERENCE_TIME, REFERENCE_TIME) override
    {
        return DMO_E_INVALIDSTREAMINDEX;
    }
    // Works out how many samples the sensor's clock has passed since the last call, appends as
    // many as fit after the data already in the buffer, and advances the position by that number.
    // S_FALSE means nothing was written. Only the first buffer is used, even if more are passed.
    HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD, DWORD count, DMO_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override
    {
        if (status) *status = 0;
        if (count < 1 || !buffers) return E_INVALIDARG;
        DMO_OUTPUT_DATA_BUFFER& out = buffers[0];
        out.dwStatus = 0;
        if (!out.pBuffer) return E_POINTER;
        SimSensor* sensor = source->Sensor();
        if (!sensor->Connected()) return runtime::kDeviceNotConnected;
        // Held to the end, so two concurrent calls can't hand out the same samples or advance the
        // position twice.
        std::lock_guard<std::mutex> lock(mutex);
        if (!typeSet) return DMO_E_TYPE_NOT_SET;

        // Scene time as a whole number of samples: 1.5 seconds at 16 kHz is 24000.
        auto now = static_cast<std::uint64_t>(sensor->ClockSeconds() * kAudioSampleRate);
        // The first call after a start only marks the position. Nothing is waiting yet, so it
        // returns S_FALSE.
        if (!started) {
            started = true;
            next = now;
        }
        // Skips ahead to keep the newest two seconds. At 16 kHz, with next at 0 and now at 48000,
        // next becomes 16000 and 32000 samples wait.
        if (now > next + kBacklogSamples) next = now - kBacklogSamples;
        // The values are unsigned, so a clock behind the position has to be caught here; the
        // subtraction would otherwise wrap to a huge count.
        std::uint64_t waiting = now > next ? now - next : 0;
        if (waiting == 0) return S_FALSE;

        BYTE* data = nullptr;
        DWORD length = 0, maximum = 0;
        if (FAILED(out.pBuffer->GetMaxLength(&maximum)) || FAILED(out.pBuffer->GetBufferAndLength(&data, &length)) || !data)
            return E_FAIL;
        // Counts whole samples after the bytes already present: a maximum of 4096 with 96 used
        // leaves room for 2000. An odd spare byte is left unused.
        std::uint64_t room = maximum > length ? (maximum - length) / 2 : 0;
        std::uint64_t samples = std::min(waiting, room);
        // Sound is waiting but not even one sample fits. The flag tells the program to come back
        // with an emptier buffer; the position stays put, so nothing is skipped.
        if (samples == 0) {
            out.dwStatus = DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
            return S_FALSE;
        }
        // Generated straight into the buffer (it holds whole little-endian 16-bit samples).
        std::int16_t chunk[512];
        // Goes in pieces of at most 512 samples, so 1200 become 512, 512 and 176. The byte copy
        // also works where the existing data ends at an odd address.
        for (std::uint64_t done = 0; done < samples;) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(samples - done, 512));
            sensor->Listen(next + done, chunk, n);
            std::memcpy(data + length + done * 2, chunk, n * 2);
            done += n;
        }
        // Comes before the position moves: if it fails, the next call offers the same samples
        // again.
        if (FAILED(out.pBuffer->SetLength(length + static_cast<DWORD>(samples * 2)))) return E_FAIL;
        // Times are in units of 100 ns, so 160 samples at 16 kHz last 100000 units (10 ms). The
        // stamp belongs to the first sample added by this call and must be taken before next
        // advances.
        out.rtTimestamp = static_cast<REFERENCE_TIME>(next * 10000000ull / kAudioSampleRate);
        out.rtTimelength = static_cast<REFERENCE_TIME>(samples * 10000000ull / kAudioSampleRate);
        out.dwStatus = DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT | DMO_OUTPUT_DATA_BUFFERF_TIME | DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH;
        next += samples;
        if (waiting > samples) out.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Lock(LONG) override { return S_OK; }

    // IPropertyStore: the system mode is the one property.
    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override
    {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override
    {
        if (!key) return E_POINTER;
        if (index != 0) return E_INVALIDARG;
        key->fmtid = kSystemModeKey;
        key->pid = kSystemModeId;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override
    {
        if (!value) return E_POINTER;
        // Sets the value to empty without freeing earlier contents, so the caller should pass one
        // that owns nothing.
        PropVariantInit(value);
        if (Same(key.fmtid, kSystemModeKey) && key.pid == kSystemModeId) {
            value->vt = VT_I4;
            value->lVal = source->SystemMode();
        }
        return S_OK;  // other keys read as empty
    }
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override
    {
        if (!Same(key.fmtid, kSystemModeKey) || key.pid != kSystemModeId) return E_INVALIDARG;
        // Only a 32-bit signed integer from 0 to 5 is taken; no other variant type is converted.
        if (value.vt != VT_I4 || value.lVal < 0 || value.lVal > kLastSystemMode) return E_INVALIDARG;
        // Takes effect at once for the source's beam and position, which is why Commit has nothing
        // left to do.
        source->SetSystemMode(value.lVal);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Commit() override { return S_OK; }

private:
    ~MediaObject() = default;

    // Starts at one, the reference its creator adopts.
    std::atomic<ULONG> refs{1};
    // Keeps the audio source alive as long as the program holds this object. The source's slot
    // points back without a reference, so the two don't keep each other alive.
    const runtime::Reference<AudioSourceImpl> source;
    // Guards typeSet, started and next. The reference count and the source's slot are covered by
    // the source's own media lock instead.
    std::mutex mutex;
    bool typeSet = false;
    // While false, next has no meaning; ProcessOutput sets both together.
    bool started = false;
    std::uint64_t next = 0;  // the next sample to hand out, in samples of scene time
};

}  // namespace

// Finds or creates the source's media object and asks it for the wanted interface. The object
// pointer must not be null, which AudioSourceImpl::QueryInterface checks beforehand.
runtime::ResultCode QueryAudioMediaInterface(AudioSourceImpl& source, const runtime::InterfaceId& id, void** object)
{
    *object = nullptr;
    // Unknown identifiers are turned away first, so they never cause a media object to be created.
    if (!Same(id, kMediaObjectId) && !Same(id, kPropertyStoreId) && !Same(id, kUnknownId)) return runtime::kNoInterface;
    // Given back after the query, outside the source's lock, which a last Release takes.
    runtime::Reference<MediaObject> media;
    {
        // Covers lookup, creation and the taking of a reference as one step, so two first queries
        // at once share one object and an existing one can't be deleted in between.
        std::lock_guard<std::mutex> lock(source.MediaMutex());
        if (auto* existing = static_cast<MediaObject*>(source.MediaSlot())) {
            media = runtime::Reference<MediaObject>(existing);
        } else {
            media = runtime::Reference<MediaObject>::Adopt(new MediaObject(&source));
            // Stored as a MediaObject pointer, not as one of its interfaces, because the lookup
            // above casts the slot back to exactly that type.
            source.MediaSlot() = media.Get();
        }
    }
    GUID wanted;
    std::memcpy(&wanted, &id, sizeof wanted);
    // Adds the caller's reference before the local one is dropped on return: a new object goes
    // from one to two and back to one, now owned by the caller.
    return media->QueryInterface(wanted, object);
}

}  // namespace simulated
