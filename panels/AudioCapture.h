// The sensor's microphone array for the "Audio" tab: AudioCapture configures the runtime's audio source (a DirectX
// Media Object) for array processing with 16 kHz mono 16-bit PCM output, and on every timer step drains its output
// into a fixed buffer, CStaticMediaBuffer, so that the processing runs and keeps its beam and source readings
// current. The samples themselves are not used.
//
// Thread: the sensor window thread (OpenAudio when the window starts, ReadAudio in every timer step).
#pragma once

#include "runtime/Reference.h"
#include "runtime/SensorRuntime.h"

#include <windows.h>
#include <mediaobj.h>
#include <propsys.h>
#include <wrl/client.h>

class NuiAudioViewer;

// The media object's output buffer. It lives inside its AudioCapture and goes with it, so its reference count is a
// formality: AddRef and Release count nothing.
class CStaticMediaBuffer final : public IMediaBuffer {
public:
    static constexpr DWORD kMaxLength = 32000;

    STDMETHODIMP QueryInterface(REFIID id, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // A length above the buffer's size is refused (E_INVALIDARG) and leaves the length as it was: a media object
    // that believed it would read or copy past the buffer.
    STDMETHODIMP SetLength(DWORD length) override;
    STDMETHODIMP GetMaxLength(DWORD* maxLength) override;
    // Either out pointer may be null.
    STDMETHODIMP GetBufferAndLength(BYTE** buffer, DWORD* length) override;

private:
    BYTE data[kMaxLength] = {};
    DWORD length = 0;
};

class AudioCapture {
public:
    // Takes a reference on the sensor (when there is one).
    explicit AudioCapture(runtime::Sensor* sensor);
    // Releases the property store, the media object, the audio source and the sensor, in this order.
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Gets the audio source with its media object and property store, selects array processing without echo
    // cancellation and sets the output type. Stops at the first failure and returns it.
    HRESULT OpenAudio();
    // Drains the media object's output while it reports more waiting, and shows the beam and source readings after
    // each chunk. Does nothing until OpenAudio got the source and its media object.
    void ReadAudio();

    // The panel to update; not owned.
    NuiAudioViewer* viewer = nullptr;

private:
    runtime::SensorReference sensor;
    runtime::Reference<runtime::AudioSource> audioSource;
    Microsoft::WRL::ComPtr<IMediaObject> mediaObject;
    Microsoft::WRL::ComPtr<IPropertyStore> propertyStore;
    CStaticMediaBuffer buffer;
};
