// The markers of a session, held until the frame nearest to each is known in every recorded stream.
//
// A marker is set at a time of the session's clock; each stream (one recorded kind of one sensor: a column of
// "Markers.csv") tells its frames with their times on the same clock. The nearest frame to a marker is the last
// frame at or before it or the first after it, so a marker is decided in a stream once a frame at or after its
// time has come, or the stream has ended; until then it waits, as frames taken just before the marker may still
// be on their way. A marker set a little after frames later than its time were told (the marker's request came in
// while they arrived) still finds its nearest frame among each stream's last kRecentFrames. Markers leave in the
// order they were set, each once.
//
// Threads: any thread, every call under the book's lock: frames come from each sensor's own thread, markers from
// the control interface or the console, and whoever writes the file takes the decided lines. OnFrame is cheap when
// no marker waits (the usual case: it runs for every frame).
#pragma once

#include "formats/Markers.h"
#include "platform/Lock.h"
#include "session/SessionClock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace session {

class MarkerBook {
public:
    // Markers wait for at most this many frames' decisions; beyond it the oldest is decided with what is known.
    static constexpr std::size_t kMaxWaiting = 4096;
    static constexpr std::size_t kRecentFrames = 8;

    explicit MarkerBook(std::vector<std::string> columns);
    MarkerBook(const MarkerBook&) = delete;
    MarkerBook& operator=(const MarkerBook&) = delete;

    const std::vector<std::string>& Columns() const { return columns; }

    void Add(Microseconds hostUs, std::string text);
    // A frame of the stream at `column`, at `hostUs` on the session's clock. True when it settled a marker's frame
    // in this stream, so that TakeDecided may have lines.
    bool OnFrame(std::size_t column, std::uint32_t frameNumber, Microseconds hostUs);
    // The stream has no more frames (its run stopped): markers wait for it no more.
    void EndStream(std::size_t column);

    // The lines of the markers decided in every stream, oldest first, behind no marker still waiting.
    std::vector<MarkerLine> TakeDecided();
    // Every marker left, decided or not, with the nearest frames known now (the session ends).
    std::vector<MarkerLine> TakeAll();

private:
    struct Choice {
        std::optional<std::uint32_t> frame;
        Microseconds distanceUs = 0;
        bool decided = false;
    };
    struct Waiting {
        MarkerLine line;
        std::vector<Choice> choices;
    };
    struct Frame {
        std::uint32_t number = 0;
        Microseconds us = 0;
    };
    struct Stream {
        // The last frames told, oldest first.
        std::deque<Frame> recent;
        bool ended = false;
    };
    static void Offer(Choice& choice, std::uint32_t frame, Microseconds frameUs, Microseconds markerUs);
    static MarkerLine LineOf(Waiting& waiting);

    const std::vector<std::string> columns;
    platform::Lock lock;
    std::vector<Stream> streams;
    std::deque<Waiting> waiting;
};

}  // namespace session
