/*
 * Reads a scenario text into sensors and timed events, stopping at the first error with its file
 * and line. ParseScenario refuses other encodings, cuts each line into words, and hands the
 * options of a sensor or an attach event to ParseOptions, which relies on small parsers that
 * return false on bad text. Events wait in a list until the whole text is read. They are then
 * sorted by time and played against the set of attached IDs, because whether an event is valid
 * depends on what precedes it in time, not in the file.
 */
#include "runtime/simulated/Scenario.h"

#include "formats/Text.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace simulated {
namespace {

using runtime::ResultCode;
using runtime::SensorStatus;

struct StatusName {
    const char* name;
    SensorStatus status;
};

// The spellings a scenario may use, matched exactly, case included. A status without a name here
// can still be given as a number, see ParseStatus.
const StatusName kStatusNames[] = {
    {"Connected", runtime::kStatusReady},
    {"Initializing", runtime::kStatusInitializing},
    {"NotGenuine", runtime::kStatusNotGenuine},
    {"InsufficientBandwidth", runtime::kStatusInsufficientBandwidth},
    {"NotSupported", runtime::kStatusNotSupported},
    {"Disconnected", runtime::kStatusDisconnected},
    {"NotReady", runtime::kStatusNotReady},
    {"NotPowered", runtime::kStatusNotPowered},
};

// The words of a line, up to a comment. A double quote keeps blanks and '#' inside a word (for folders such as
// replay="C:\My Runs\take 1"); the quotes themselves are not part of the word. False when a quote is not closed.
bool Words(std::string_view line, std::vector<std::string>* words)
{
    words->clear();
    std::string word;
    // inWord is kept apart from word.empty() so that a pair of quotes with nothing between them
    // still counts as a word, an empty one.
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"') quoted = false;
            else word += c;
            continue;
        }
        if (c == '#') break;
        if (c == ' ' || c == '\t') {
            if (inWord) words->push_back(std::move(word));
            // A moved-from string has an unspecified value, so it must be cleared before the next
            // word is gathered.
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '"') quoted = true;
        else word += c;
    }
    if (inWord) words->push_back(std::move(word));
    return !quoted;
}

// How the file's text is encoded, when it is not UTF-8 (or ASCII): by its byte-order mark, or by the zero bytes
// that UTF-16 puts beside every ASCII character. Null for UTF-8.
const char* OtherEncoding(std::string_view text)
{
    auto startsWith = [&](std::string_view mark) { return text.substr(0, mark.size()) == mark; };
    // The little-endian UTF-32 mark begins with the UTF-16 one, so it has to be tested first. The
    // explicit length keeps the zero bytes, at which a plain literal would end.
    if (startsWith(std::string_view("\xFF\xFE\0\0", 4))) return "UTF-32 (little-endian)";
    if (startsWith(std::string_view("\0\0\xFE\xFF", 4))) return "UTF-32 (big-endian)";
    if (startsWith("\xFF\xFE")) return "UTF-16 (little-endian)";
    if (startsWith("\xFE\xFF")) return "UTF-16 (big-endian)";
    const std::size_t zero = text.find('\0');
    if (zero == std::string_view::npos) return nullptr;
    // The letter 's' is 73 00 in little-endian UTF-16 and 00 73 in big-endian, so the first zero
    // falls at an odd index in the one and an even index in the other.
    return zero % 2 == 1 ? "UTF-16 (little-endian)" : "UTF-16 (big-endian)";
}

// Decimal digits only, with no sign or blanks, up to and including `limit`; `value` is written
// only on success.
bool ParseUnsigned(std::string_view text, std::uint64_t limit, std::uint64_t* value)
{
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so v never exceeds the limit when it is multiplied again; with
        // the 32-bit limits used here it cannot overflow. With a limit of 6, "12" passes 1 and
        // fails at 12.
        if (v > limit) return false;
    }
    *value = v;
    return true;
}

// A 32-bit code: 0x followed by one to eight hexadecimal digits, or a decimal number.
bool ParseCode(std::string_view text, std::uint32_t* value)
{
    // A bare "0x" is too short for this branch and fails below as a decimal, because of its 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::string_view digits = text.substr(2);
        // Eight digits fill the 32 bits exactly, so the loop cannot overflow: "0x1F" gives 1, then
        // 1 * 16 + 15 = 31.
        if (digits.size() > 8) return false;
        std::uint32_t v = 0;
        for (char c : digits) {
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        *value = v;
        return true;
    }
    std::uint64_t v;
    if (!ParseUnsigned(text, 0xFFFFFFFFull, &v)) return false;
    *value = static_cast<std::uint32_t>(v);
    return true;
}

// Seconds: digits with at most one decimal point, not negative.
bool ParseSeconds(std::string_view text, double* seconds)
{
    if (text.empty() || text.size() > 15) return false;
    bool point = false, digit = false;
    for (char c : text) {
        if (c == '.') {
            if (point) return false;
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    // Rejects a lone "."; both ".5" and "5." pass. With signs, exponents and names already refused
    // above, strtod only sees a plain number.
    if (!digit) return false;
    *seconds = std::strtod(std::string(text).c_str(), nullptr);
    return true;
}

// A number or a name. Codes are tried first, which hides no name, since a code starts with a digit
// and the names in the table start with letters. Any 32-bit code is accepted, whether or not the
// table has a name for it.
bool ParseStatus(std::string_view text, SensorStatus* status)
{
    std::uint32_t code;
    if (ParseCode(text, &code)) {
        *status = runtime::Code(code);
        return true;
    }
    return StatusFromName(text, status);
}

bool ParseId(const std::string& text, std::u16string* id)
{
    if (text.empty()) return false;
    // Identifiers are taken as written; bytes beyond ASCII are read as UTF-8.
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t code;
        int length;
        // The lead byte's high bits give the length of the sequence, and its remaining bits start
        // the code. A continuation byte (80 to BF) in this place matches no case and is refused.
        if (c < 0x80) {
            code = c;
            length = 1;
        } else if ((c & 0xE0) == 0xC0) {
            code = c & 0x1Fu;
            length = 2;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0Fu;
            length = 3;
        } else if ((c & 0xF8) == 0xF0) {
            code = c & 0x07u;
            length = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before the loop below could read
        // past it.
        if (i + static_cast<std::size_t>(length) > text.size()) return false;
        for (int k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 41 = 233, which
            // is U+00E9.
            code = (code << 6) | (next & 0x3Fu);
        }
        // Refuses control codes below 0x20, values beyond Unicode's last code point, and the
        // surrogate range, whose values UTF-16 reserves for the pairs made below.
        if (code < 0x20 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (code >= 0x10000) {
            // Beyond 16 bits the code becomes a surrogate pair: U+1F600 leaves F600, whose upper
            // ten bits give D83D and lower ten DE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += static_cast<std::size_t>(length);
    }
    *id = out;
    return true;
}

bool ParseYesNo(std::string_view text, bool* value)
{
    if (text == "yes") *value = true;
    else if (text == "no") *value = false;
    else return false;
    return true;
}

// Playback speed: digits with an optional decimal point, from 0.01 to 100.
bool ParseSpeed(std::string_view text, double* speed)
{
    double value;
    if (!ParseSeconds(text, &value) || value < 0.01 || value > 100.0) return false;
    *speed = value;
    return true;
}

// Parses the options after a sensor's ID; returns an empty text or what is wrong.
std::string ParseOptions(const std::vector<std::string>& words, std::size_t first, SensorOptions& sensor)
{
    // The keys given so far, for spotting repeats and for the checks after the loop. They are
    // views into the strings of `words`, which must stay unchanged while this set is in use.
    std::set<std::string_view> seen;
    for (std::size_t i = first; i < words.size(); ++i) {
        std::string_view word = words[i];
        // Split at the first '=', so a value may itself contain one, as a folder name can.
        std::size_t equals = word.find('=');
        if (equals == std::string_view::npos) return "expected an option NAME=VALUE, found '" + std::string(word) + "'";
        std::string_view key = word.substr(0, equals);
        std::string_view value = word.substr(equals + 1);
        std::string bad = "bad value for " + std::string(key) + ": '" + std::string(value) + "'";
        if (!seen.insert(key).second) return "option " + std::string(key) + " given twice";
        if (key == "status") {
            if (!ParseStatus(value, &sensor.status)) return bad;
        } else if (key == "people") {
            std::uint64_t n;
            if (!ParseUnsigned(value, runtime::kSkeletonCount, &n)) return bad + " (0 to 6)";
            sensor.people = static_cast<int>(n);
        } else if (key == "seed") {
            std::uint64_t n;
            if (!ParseUnsigned(value, 0xFFFFFFFFull, &n)) return bad;
            sensor.seed = static_cast<std::uint32_t>(n);
        } else if (key == "camera-settings") {
            if (!ParseYesNo(value, &sensor.cameraSettings)) return bad + " (yes or no)";
        } else if (key == "audio") {
            if (!ParseYesNo(value, &sensor.audio)) return bad + " (yes or no)";
        } else if (key == "skeleton") {
            if (!ParseYesNo(value, &sensor.skeleton)) return bad + " (yes or no)";
        } else if (key == "initialise") {
            std::uint32_t code;
            if (!ParseCode(value, &code)) return bad;
            sensor.initialise = runtime::Code(code);
        } else if (key == "open") {
            if (value == "ok") sensor.openFails = false;
            else if (value == "fail") sensor.openFails = true;
            else return bad + " (ok or fail)";
        } else if (key == "replay") {
            if (value.empty()) return "replay: missing folder";
            sensor.replayFolder = Utf16FromUtf8(value);
        } else if (key == "loop") {
            if (!ParseYesNo(value, &sensor.replayLoop)) return bad + " (yes or no)";
        } else if (key == "speed") {
            if (!ParseSpeed(value, &sensor.replaySpeed)) return bad + " (0.01 to 100)";
        } else {
            return "unknown option '" + std::string(key) + "'";
        }
    }
    // These checks wait until the loop is done because options may come in any order. They ask
    // `seen` and not the sensor's fields, since a field at its default does not show whether it
    // was given: loop=no without a replay is refused too.
    const bool replay = seen.count("replay") != 0;
    if (!replay && (seen.count("loop") || seen.count("speed"))) return "loop and speed belong to replay=FOLDER";
    if (replay && (seen.count("people") || seen.count("seed"))) {
        return "people and seed describe the scene; a replayed sensor shows its recording";
    }
    return {};
}

}  // namespace

bool StatusFromName(std::string_view name, SensorStatus* status)
{
    for (const StatusName& entry : kStatusNames) {
        if (name == entry.name) {
            *status = entry.status;
            return true;
        }
    }
    return false;
}

// Only the ID is set; everything else is SensorOptions' defaults. `line` stays 0, as no scenario
// line defined this sensor.
Scenario DefaultScenario()
{
    Scenario scenario;
    SensorOptions sensor;
    sensor.id = u"SimulatedSensor1";
    scenario.sensors.push_back(sensor);
    return scenario;
}

ParseResult ParseScenario(std::string_view text, std::string_view fileName)
{
    ParseResult result;
    struct Located {
        TimedEvent event;
        int line;
    };
    // Each event keeps its line number, because the checks after sorting no longer run in file
    // order but must still name the right line.
    std::vector<Located> events;
    std::set<std::u16string> startIds;
    // Drops whatever was read so far, so a failed parse hands back the message and never half a
    // scenario.
    auto fail = [&](int line, const std::string& message) {
        result.ok = false;
        result.scenario = {};
        result.error = std::string(fileName) + ":" + std::to_string(line) + ": " + message;
        return result;
    };

    // Left in place, the mark would become part of the first word and make its directive unknown.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8's byte-order mark
    if (const char* encoding = OtherEncoding(text)) {
        return fail(1, std::string("the file is ") + encoding + " text; save it as UTF-8 (or plain ASCII)");
    }

    int lineNumber = 0;
    std::size_t position = 0;
    std::vector<std::string> words;
    // With `<=`, a text ending in a newline gets one more, empty line, which ends the loop below;
    // an empty text likewise takes one turn and yields a scenario without sensors.
    while (position <= text.size()) {
        std::size_t end = text.find('\n', position);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(position, end - position);
        position = end + 1;
        ++lineNumber;
        // Lines may end in CR LF. Words splits only at blanks and tabs, so the CR would otherwise
        // stick to the last word.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!Words(line, &words)) return fail(lineNumber, "a quote (\") is not closed");
        if (words.empty()) {
            if (end == text.size()) break;
            continue;
        }

        if (words[0] == "sensor") {
            SensorOptions sensor;
            // An '=' where the ID belongs means that the ID was left out, as in "sensor people=3".
            // It follows that an ID cannot contain '='.
            if (words.size() < 2 || words[1].find('=') != std::string_view::npos) return fail(lineNumber, "sensor: missing ID");
            if (!ParseId(words[1], &sensor.id)) return fail(lineNumber, "sensor: bad ID");
            std::string problem = ParseOptions(words, 2, sensor);
            if (!problem.empty()) return fail(lineNumber, problem);
            // Compared as decoded IDs. The same set later tells which sensors are attached before
            // the first event.
            if (!startIds.insert(sensor.id).second) return fail(lineNumber, "sensor " + words[1] + " is defined twice");
            sensor.line = lineNumber;
            result.scenario.sensors.push_back(sensor);
        } else if (words[0] == "at") {
            TimedEvent event;
            if (words.size() < 2 || !ParseSeconds(words[1], &event.seconds))
                return fail(lineNumber, "at: expected a time in seconds, found '" + std::string(words.size() < 2 ? "" : words[1]) + "'");
            if (words.size() < 3) return fail(lineNumber, "at: missing event (attach, status or detach)");
            const std::string& kind = words[2];
            // The ID is checked before the event's name, so "at 5 foo" is reported as a missing ID
            // and not as an unknown event.
            if (words.size() < 4 || words[3].find('=') != std::string_view::npos) return fail(lineNumber, std::string(kind) + ": missing ID");
            if (!ParseId(words[3], &event.sensor.id)) return fail(lineNumber, std::string(kind) + ": bad ID");
            if (kind == "attach") {
                event.kind = EventKind::Attach;
                std::string problem = ParseOptions(words, 4, event.sensor);
                if (!problem.empty()) return fail(lineNumber, problem);
                event.sensor.line = lineNumber;
            } else if (kind == "status") {
                event.kind = EventKind::Status;
                if (words.size() < 5) return fail(lineNumber, "status: missing status value");
                if (words.size() > 5) return fail(lineNumber, "status: unexpected '" + std::string(words[5]) + "'");
                if (!ParseStatus(words[4], &event.sensor.status))
                    return fail(lineNumber, "status: bad status '" + std::string(words[4]) + "'");
            } else if (kind == "detach") {
                event.kind = EventKind::Detach;
                if (words.size() > 4) return fail(lineNumber, "detach: unexpected '" + std::string(words[4]) + "'");
            } else {
                return fail(lineNumber, "at: unknown event '" + std::string(kind) + "'");
            }
            // Not checked against the sensors yet: the sensor line it refers to, or an earlier
            // event, may still follow in the file.
            events.push_back({event, lineNumber});
        } else {
            return fail(lineNumber, "unknown directive '" + std::string(words[0]) + "'");
        }
        if (end == text.size()) break;
    }

    // Replay the events in time order: each must name a sensor that is attached at that moment (or, for attach,
    // one that is not).
    std::stable_sort(events.begin(), events.end(),
                     [](const Located& a, const Located& b) { return a.event.seconds < b.event.seconds; });
    // The sort is stable, so events at the same second run in file order: a detach followed by an
    // attach of the same ID at 5 passes, while the reverse order fails at the attach.
    std::set<std::u16string> attached = startIds;
    for (const Located& located : events) {
        const TimedEvent& event = located.event;
        bool present = attached.count(event.sensor.id) != 0;
        switch (event.kind) {
        case EventKind::Attach:
            if (present) return fail(located.line, "attach: that sensor is already attached at that time");
            attached.insert(event.sensor.id);
            break;
        case EventKind::Status:
            if (!present) return fail(located.line, "status: no such sensor attached at that time");
            break;
        case EventKind::Detach:
            if (!present) return fail(located.line, "detach: no such sensor attached at that time");
            // Once erased, the ID may be attached again by a later event, with other options.
            attached.erase(event.sensor.id);
            break;
        }
        // Appended in sorted order, which gives Scenario::events the time order its declaration
        // promises.
        result.scenario.events.push_back(event);
    }
    result.ok = true;
    return result;
}

}  // namespace simulated
