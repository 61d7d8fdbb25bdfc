// Thread: the sensor window thread.
#include "panels/AudioCapture.h"

#include "panels/SensorPanels.h"
#include "platform/MediaIds.win32.h"

#include <mmreg.h>

#include <cstring>

// The media type functions of msdmo. Declared here rather than taken from dmort.h, whose mingw-w64 copy leaves out
// their C linkage.
extern "C" {
HRESULT WINAPI MoInitMediaType(DMO_MEDIA_TYPE* mediaType, DWORD formatSize);
HRESULT WINAPI MoFreeMediaType(DMO_MEDIA_TYPE* mediaType);
}

namespace {

using platform::kAudioMajorType;
using platform::kMediaBufferId;
using platform::kPcmSubtype;
using platform::kSystemModeKey;
using platform::kUnknownId;
using platform::kWaveFormatType;
using platform::SameId;

// The system mode for microphone-array processing without echo cancellation.
constexpr LONG kArrayProcessingWithoutEchoCancellation = 2;

// The source's interface, with the reference the query gave. ComPtr::Attach is not used for this: mingw-w64's adds
// a reference of its own where the platform's does not.
template <typename Interface>
HRESULT QueryAudioSource(runtime::AudioSource* source, const runtime::InterfaceId& id,
                         Microsoft::WRL::ComPtr<Interface>& result)
{
    const HRESULT hr = source->QueryInterface(id, reinterpret_cast<void**>(result.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr) && !result) return E_NOINTERFACE;
    return hr;
}

}  // namespace

// CStaticMediaBuffer.

STDMETHODIMP CStaticMediaBuffer::QueryInterface(REFIID id, void** object)
{
    if (!object) return E_POINTER;
    if (SameId(id, kUnknownId) || SameId(id, kMediaBufferId)) {
        AddRef();
        *object = static_cast<IMediaBuffer*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CStaticMediaBuffer::AddRef() { return 2; }

STDMETHODIMP_(ULONG) CStaticMediaBuffer::Release() { return 1; }

STDMETHODIMP CStaticMediaBuffer::SetLength(DWORD newLength)
{
    if (newLength > kMaxLength) return E_INVALIDARG;
    length = newLength;
    return S_OK;
}

STDMETHODIMP CStaticMediaBuffer::GetMaxLength(DWORD* maxLength)
{
    if (!maxLength) return E_POINTER;
    *maxLength = kMaxLength;
    return S_OK;
}

STDMETHODIMP CStaticMediaBuffer::GetBufferAndLength(BYTE** bufferOut, DWORD* lengthOut)
{
    if (bufferOut) *bufferOut = data;
    if (lengthOut) *lengthOut = length;
    return S_OK;
}

// AudioCapture.

AudioCapture::AudioCapture(runtime::Sensor* sensor) : sensor(sensor) {}

AudioCapture::~AudioCapture()
{
    propertyStore.Reset();
    mediaObject.Reset();
    audioSource.Reset();
    sensor.Reset();
}

HRESULT AudioCapture::OpenAudio()
{
    if (!sensor) return E_POINTER;
    HRESULT hr = sensor->GetAudioSource(audioSource.Put());
    if (FAILED(hr)) return hr;
    if (!audioSource) return E_POINTER;

    hr = QueryAudioSource(audioSource.Get(), runtime::kMediaObjectInterface, mediaObject);
    if (FAILED(hr)) return hr;
    hr = QueryAudioSource(audioSource.Get(), runtime::kPropertyStoreInterface, propertyStore);
    if (FAILED(hr)) return hr;

    PROPVARIANT mode;
    PropVariantInit(&mode);
    mode.vt = VT_I4;
    mode.lVal = kArrayProcessingWithoutEchoCancellation;
    // A source that keeps its own mode still delivers readings; the output type decides whether audio opened.
    propertyStore->SetValue(kSystemModeKey, mode);
    PropVariantClear(&mode);

    static_assert(sizeof(WAVEFORMATEX) == 18, "the format block is a plain wave format");
    DMO_MEDIA_TYPE mediaType{};
    hr = MoInitMediaType(&mediaType, sizeof(WAVEFORMATEX));
    if (FAILED(hr)) return hr;
    mediaType.majortype = kAudioMajorType;
    mediaType.subtype = kPcmSubtype;
    mediaType.bFixedSizeSamples = TRUE;
    mediaType.bTemporalCompression = FALSE;
    mediaType.lSampleSize = 0;
    mediaType.formattype = kWaveFormatType;
    auto* format = reinterpret_cast<WAVEFORMATEX*>(mediaType.pbFormat);
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->nChannels = 1;
    format->nSamplesPerSec = 16000;
    format->nAvgBytesPerSec = 32000;
    format->nBlockAlign = 2;
    format->wBitsPerSample = 16;
    format->cbSize = 0;

    hr = mediaObject->SetOutputType(0, &mediaType, 0);
    MoFreeMediaType(&mediaType);
    return hr;
}

void AudioCapture::ReadAudio()
{
    if (!audioSource || !mediaObject) return;

    DMO_OUTPUT_DATA_BUFFER output{};
    output.pBuffer = &buffer;
    output.dwStatus = 0;
    output.rtTimestamp = 0;
    output.rtTimelength = 0;
    for (;;) {
        buffer.SetLength(0);
        output.dwStatus = 0;
        DWORD status = 0;
        const HRESULT hr = mediaObject->ProcessOutput(0, 1, &output, &status);
        // Only a chunk actually produced refreshes the readings; "no output yet" (S_FALSE) does not.
        if (hr == S_OK) {
            double beamAngle = 0;
            double sourceAngle = 0;
            double sourceConfidence = 0;
            if (SUCCEEDED(audioSource->GetBeam(&beamAngle)) &&
                SUCCEEDED(audioSource->GetPosition(&sourceAngle, &sourceConfidence)) && viewer) {
                viewer->ShowAudioReading(beamAngle, sourceAngle, sourceConfidence);
            }
        }
        // A failed call has produced nothing, whatever its status says; asking again at once would keep the window
        // thread here for as long as the failure lasts.
        if (FAILED(hr) || !(output.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) return;
    }
}
