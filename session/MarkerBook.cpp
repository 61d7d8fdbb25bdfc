/*
 * Matches markers and frames whichever comes first: Add offers a new marker the frames each stream
 * still remembers, and OnFrame offers a new frame to the markers already waiting. Both go through
 * Offer, which keeps the nearest frame and marks the choice decided. TakeDecided and TakeAll then
 * turn waiting markers into lines. One column index serves columns, streams and each marker's
 * choices, so the three must stay the same length.
 */
#include "session/MarkerBook.h"

#include <algorithm>
#include <mutex>

namespace session {

// The parameter has been moved from when streams is sized, so the size comes from the member. This
// needs columns to be declared before streams.
MarkerBook::MarkerBook(std::vector<std::string> columns) : columns(std::move(columns)), streams(this->columns.size()) {}

void MarkerBook::Offer(Choice& choice, std::uint32_t frame, Microseconds frameUs, Microseconds markerUs)
{
    const Microseconds distance = frameUs >= markerUs ? frameUs - markerUs : markerUs - frameUs;
    // On a tie the earlier frame stays: it was seen first.
    if (!choice.frame || distance < choice.distanceUs) {
        choice.frame = frame;
        choice.distanceUs = distance;
    }
    // Frames come in time order within a stream, so none after this one can be nearer.
    if (frameUs >= markerUs) choice.decided = true;
}

MarkerLine MarkerBook::LineOf(Waiting& waiting)
{
    // Leaves the waiting marker without its text, so both callers drop the marker afterwards.
    MarkerLine line = std::move(waiting.line);
    line.frames.clear();
    // A stream that gave no frame still takes its place, which keeps the frames in step with the
    // columns.
    for (const Choice& choice : waiting.choices) line.frames.push_back(choice.frame);
    return line;
}

void MarkerBook::Add(Microseconds hostUs, std::string text)
{
    std::lock_guard<platform::Lock> guard(lock);
    Waiting marker;
    marker.line.hostUs = hostUs;
    marker.line.text = std::move(text);
    marker.choices.resize(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Stream& stream = streams[i];
        // For a marker at 140 and frames at 100, 133 and 166, the distances are 40, 7 and 26: 133
        // is kept, and 166 decides the choice.
        for (const Frame& frame : stream.recent) {
            if (!marker.choices[i].decided) Offer(marker.choices[i], frame.number, frame.us, hostUs);
        }
        if (stream.ended) marker.choices[i].decided = true;
    }
    waiting.push_back(std::move(marker));
    if (waiting.size() > kMaxWaiting) {
        // Only marks the oldest marker; it leaves with the next TakeDecided.
        for (Choice& choice : waiting.front().choices) choice.decided = true;
    }
}

bool MarkerBook::OnFrame(std::size_t column, std::uint32_t frameNumber, Microseconds hostUs)
{
    std::lock_guard<platform::Lock> guard(lock);
    if (column >= streams.size()) return false;
    Stream& stream = streams[column];
    // Remembered even when no marker waits, for a marker added later with an earlier time.
    stream.recent.push_back({frameNumber, hostUs});
    if (stream.recent.size() > kRecentFrames) stream.recent.pop_front();
    bool decidedAny = false;
    for (Waiting& marker : waiting) {
        Choice& choice = marker.choices[column];
        if (choice.decided) continue;
        Offer(choice, frameNumber, hostUs, marker.line.hostUs);
        decidedAny = decidedAny || choice.decided;
    }
    return decidedAny;
}

void MarkerBook::EndStream(std::size_t column)
{
    std::lock_guard<platform::Lock> guard(lock);
    if (column >= streams.size()) return;
    streams[column].ended = true;
    for (Waiting& marker : waiting) marker.choices[column].decided = true;
}

std::vector<MarkerLine> MarkerBook::TakeDecided()
{
    std::lock_guard<platform::Lock> guard(lock);
    std::vector<MarkerLine> lines;
    // Stops at the first undecided marker even if later ones are decided, which keeps the order.
    // With no columns at all, a marker counts as decided at once.
    while (!waiting.empty() && std::all_of(waiting.front().choices.begin(), waiting.front().choices.end(),
                                           [](const Choice& choice) { return choice.decided; })) {
        lines.push_back(LineOf(waiting.front()));
        waiting.pop_front();
    }
    return lines;
}

std::vector<MarkerLine> MarkerBook::TakeAll()
{
    std::lock_guard<platform::Lock> guard(lock);
    std::vector<MarkerLine> lines;
    for (Waiting& marker : waiting) lines.push_back(LineOf(marker));
    waiting.clear();
    return lines;
}

}  // namespace session
