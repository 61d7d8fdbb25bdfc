// Outside Windows the audio source has no media-object interfaces.
#include "runtime/simulated/Audio.h"

namespace simulated {

runtime::ResultCode QueryAudioMediaInterface(AudioSourceImpl&, const runtime::InterfaceId&, void** object)
{
    *object = nullptr;
    return runtime::kNoInterface;
}

}  // namespace simulated
