/*
 * Turns a replay transport's position into ready-made texts and control values, and turns buttons,
 * keys, seeks and typed numbers into calls on that transport. A command that reaches the transport
 * passes its result to Did, which sets the message and then calls Refresh, the one place where
 * position is read and display rebuilt. Between refreshes the other methods work from that stored
 * position instead of asking again. Timeline places count from 0 and the transport's frames from
 * 1, so the conversions here add or subtract one; frame 0 stands for the time before the first
 * frame.
 */
#include "panels/ReplayPlayer.h"

#include "formats/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace panels {
namespace {

// The platform's virtual-key codes.
constexpr unsigned kKeySpace = 0x20;
constexpr unsigned kKeyEnd = 0x23;
constexpr unsigned kKeyHome = 0x24;
constexpr unsigned kKeyLeft = 0x25;
constexpr unsigned kKeyRight = 0x27;

std::u16string Ascii(const char* text) { return Utf16FromUtf8(text); }

std::u16string Number(std::uint64_t value) { return Utf16FromUtf8(std::to_string(value)); }

// The last part of a folder's path, Windows' separators or the host's.
std::u16string LastPart(std::u16string folder)
{
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    // Trailing separators are gone by now, so "runs\A\" gives "A" and not an empty name; a path
    // without a separator is returned whole.
    const std::size_t separator = folder.find_last_of(u"\\/");
    return separator == std::u16string::npos ? folder : folder.substr(separator + 1);
}

}  // namespace

std::u16string SpeedText(double speed)
{
    char text[32];
    std::snprintf(text, sizeof text, "%gx", speed);
    return Ascii(text);
}

TransportKey TransportKeyOf(unsigned virtualKey)
{
    switch (virtualKey) {
    case kKeySpace: return TransportKey::PlayPause;
    case kKeyLeft: return TransportKey::StepBack;
    case kKeyRight: return TransportKey::StepForward;
    case kKeyHome: return TransportKey::First;
    case kKeyEnd: return TransportKey::Last;
    default: return TransportKey::None;
    }
}

std::u16string RunTimeText(double milliseconds)
{
    // Rounded once, before the split, so that a carry reaches every part: 59999.6 becomes 60000
    // and reads "1:00.000". Negative times show as zero.
    const auto total = static_cast<std::uint64_t>(std::llround(std::max(0.0, milliseconds)));
    // 3723456 ms splits into 456 ms, 3 seconds, 2 minutes and 1 hour, shown as "1:02:03.456".
    const std::uint64_t ms = total % 1000, seconds = total / 1000 % 60, minutes = total / 60000 % 60,
                        hours = total / 3600000;
    char text[48];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(hours),
                      static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(seconds),
                      static_cast<unsigned long long>(ms));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", static_cast<unsigned long long>(minutes),
                      static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(ms));
    }
    return Ascii(text);
}

bool ReplayDisplay::operator==(const ReplayDisplay& other) const
{
    // Refresh reports a change by this comparison, so a field left out here could change without
    // the tab being redrawn.
    return frame == other.frame && time == other.time && state == other.state && playButton == other.playButton &&
           timelineLast == other.timelineLast && timelinePlace == other.timelinePlace &&
           speedChoice == other.speedChoice && paused == other.paused;
}

ReplayPlayer::ReplayPlayer(runtime::Playback* replay) : transport(replay)
{
    if (transport) runName = LastPart(transport->RunFolder());
    Refresh();
}

void ReplayPlayer::LoadMarkers()
{
    if (!transport) return;
    // Uses the timeline from the last successful Refresh, which must therefore come first. A
    // marker's number counts as found only on kOk, not on other codes that merely do not fail.
    markers = ReadRunMarkers(transport->RunFolder(), position.timeline,
                             [this](std::uint32_t number, runtime::PlaybackFrame* frame) {
                                 return transport->FindFrameNumber(number, frame) == runtime::kOk;
                             });
}

bool ReplayPlayer::Refresh()
{
    // On failure the previous display stays as it was and counts as unchanged.
    if (!transport || runtime::Failed(transport->GetPosition(&position))) return false;
    ReplayDisplay next;
    const runtime::PlaybackFrame& shown = position.shown;
    next.frame = u"Frame " + Number(shown.frame) + u" of " + Number(position.frames);
    next.time = shown.frame == 0 ? u"Before the run's first frame"
                                 : u"Frame number " + Number(shown.frameNumber) + u", " + RunTimeText(shown.timeMs) +
                                       u" of " + RunTimeText(position.lengthMs);
    next.state = position.playing ? u"Playing" : u"Paused";
    next.playButton = position.playing ? u"Pause" : u"Play";
    // 360 frames give a last place of 359; a run without frames gives 0 instead of -1.
    next.timelineLast = position.frames > 0 ? static_cast<int>(position.frames) - 1 : 0;
    // Frame 120 sits at place 119; frame 0 shares place 0 with frame 1.
    next.timelinePlace = shown.frame > 0 ? static_cast<int>(shown.frame) - 1 : 0;
    for (std::size_t i = 0; i < kReplaySpeedCount; ++i) {
        // Without a match, speedChoice keeps its initial -1.
        if (std::fabs(kReplaySpeeds[i] - position.speed) < 1e-9) next.speedChoice = static_cast<int>(i);
    }
    next.paused = !position.playing;
    // Must be compared before the move below overwrites the old display.
    const bool changed = next != display;
    display = std::move(next);
    return changed;
}

void ReplayPlayer::Did(runtime::ResultCode result, const std::u16string& refusal)
{
    // Success clears the previous refusal. The position is read again after a refusal too.
    message = runtime::Failed(result) ? refusal : std::u16string();
    Refresh();
}

std::u16string ReplayPlayer::NumberRange()
{
    runtime::PlaybackFrame first, last;
    // Needs a transport, which the caller has checked. If either end of the run cannot be read,
    // the message goes without its range.
    if (transport->GetFrame(1, &first) != runtime::kOk || transport->GetFrame(position.frames, &last) != runtime::kOk) {
        return u"";
    }
    return u": its frame numbers run from " + Number(first.frameNumber) + u" to " + Number(last.frameNumber);
}

void ReplayPlayer::PlayOrPause()
{
    if (!transport) return;
    Did(position.playing ? transport->Pause() : transport->Play(), u"The replay did not take the command.");
}

void ReplayPlayer::Step(std::int32_t frames)
{
    if (!transport) return;
    Did(transport->Step(frames), u"The replay did not take the step.");
}

void ReplayPlayer::First() { SeekToPlace(0); }

// With no frames this passes -1, which SeekToPlace ignores.
void ReplayPlayer::Last() { SeekToPlace(static_cast<int>(position.frames) - 1); }

void ReplayPlayer::SeekToPlace(int place)
{
    if (!transport || place < 0) return;
    Did(transport->SeekToFrame(static_cast<std::uint32_t>(place) + 1), u"The replay did not take the seek.");
}

void ReplayPlayer::SeekToTypedFrameNumber(const std::u16string& typed)
{
    if (!transport) return;
    std::uint64_t number = 0;
    // 4294967295, the largest 32-bit number, has ten digits. Ten digits cannot overflow the 64-bit
    // sum, so the range check can wait until after the loop.
    bool digits = !typed.empty() && typed.size() <= 10;
    for (const char16_t c : typed) {
        if (c < u'0' || c > u'9') {
            digits = false;
            break;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    if (!digits || number > 0xFFFFFFFFull) {
        // Set directly and not through Did, as no command was sent.
        message = u"Type a frame number (digits only)" + NumberRange() + u".";
        return;
    }
    Did(transport->SeekToFrameNumber(static_cast<std::uint32_t>(number)),
        u"This run has no frame number " + typed + NumberRange() + u".");
}

void ReplayPlayer::SeekToMarker(std::size_t marker)
{
    if (!transport || marker >= markers.markers.size()) return;
    Did(transport->SeekToFrame(markers.markers[marker].frame.frame), u"The replay did not take the seek.");
}

void ReplayPlayer::ChooseSpeed(int choice)
{
    // The sign is checked before the cast, which would turn -1 into a huge index.
    if (!transport || choice < 0 || static_cast<std::size_t>(choice) >= kReplaySpeedCount) return;
    Did(transport->SetSpeed(kReplaySpeeds[choice]), u"The replay did not take the speed.");
}

bool ReplayPlayer::Key(TransportKey key)
{
    // The result says that the key belongs to the transport, not that the command succeeded: a
    // refused step still returns true.
    switch (key) {
    case TransportKey::PlayPause: PlayOrPause(); return true;
    case TransportKey::StepBack: Step(-1); return true;
    case TransportKey::StepForward: Step(1); return true;
    case TransportKey::First: First(); return true;
    case TransportKey::Last: Last(); return true;
    case TransportKey::None: break;
    }
    return false;
}

}  // namespace panels
