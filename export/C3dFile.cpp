/*
 * Builds the bytes of a C3D file in memory and leaves the writing to the caller. C3dPreamble gives
 * the header block and the parameter section, AppendC3dFrame then adds the points of one frame at
 * a time, and C3dPaddingAfter tells how many zeros finish the last block. The Parameters class
 * assembles the section entry by entry, linking each to the next by an offset. The frame count and
 * the labels go into the preamble, so both must be settled before the first frame, and the frames
 * must keep the labels' order.
 */
#include "export/C3dFile.h"

#include <algorithm>
#include <cstring>

namespace exporting {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::uint8_t kParameterKey = 0x50;
// The processor type of the parameter section: Intel, so every number is little-endian.
constexpr std::uint8_t kIntel = 84;
// The type codes of a parameter's value: the magnitude is the size of one element in bytes, and
// the minus sign marks characters.
constexpr std::int8_t kChar = -1;
constexpr std::int8_t kInt16 = 2;
constexpr std::int8_t kFloat = 4;
// The last frame number a header word and a 16-bit parameter hold; longer takes say so in TRIAL.
constexpr std::uint64_t kHeaderFrames = 65535;
// Above this, POINT's FRAMES is written as a float, because 40000 frames would turn negative in a
// signed word.
constexpr std::uint64_t kInt16Frames = 32767;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Sends the low byte first whatever the machine's own byte order: -1.0f, with the bits BF800000,
// becomes 00 00 80 BF.
void PutFloat(std::vector<std::uint8_t>& out, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// Overwrites two bytes that must already exist; it does not grow the vector.
void Set16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value)
{
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The parameter section's groups and parameters, each followed by the offset of the next one.
class Parameters {
public:
    // A group is told from a parameter by its negated id, and it carries no type, dimensions or
    // value. Parameters name their group by the same number, positive.
    void Group(std::int8_t id, const std::string& name, const std::string& description)
    {
        Begin(static_cast<std::int8_t>(-id), name);
        End(description);
    }
    void Int16(std::int8_t group, const std::string& name, std::vector<std::int16_t> values, bool array,
               const std::string& description)
    {
        Begin(group, name);
        bytes.push_back(static_cast<std::uint8_t>(kInt16));
        Dimensions(array ? std::vector<std::size_t>{values.size()} : std::vector<std::size_t>{});
        for (std::int16_t v : values) Put16(bytes, static_cast<std::uint16_t>(v));
        End(description);
    }
    void Float(std::int8_t group, const std::string& name, float value, const std::string& description)
    {
        Begin(group, name);
        bytes.push_back(static_cast<std::uint8_t>(kFloat));
        Dimensions({});
        PutFloat(bytes, value);
        End(description);
    }
    // One text (dimension: its length), or a list of texts padded with blanks to the longest (dimensions: length,
    // count).
    void Text(std::int8_t group, const std::string& name, const std::vector<std::string>& texts, bool list,
              const std::string& description)
    {
        // At least 1, so that empty texts or an empty list still give a usable width, and at most
        // 255, because a dimension is one byte. The list "ab", "abcd" has width 4 and is stored as
        // "ab", two blanks, "abcd".
        std::size_t width = 1;
        for (const std::string& t : texts) width = std::max(width, t.size());
        width = std::min<std::size_t>(width, 255);
        Begin(group, name);
        bytes.push_back(static_cast<std::uint8_t>(kChar));
        Dimensions(list ? std::vector<std::size_t>{width, texts.size()} : std::vector<std::size_t>{width});
        for (const std::string& t : texts) {
            std::string padded = t.substr(0, width);
            padded.resize(width, ' ');
            bytes.insert(bytes.end(), padded.begin(), padded.end());
        }
        End(description);
    }
    // The last entry's offset is 0: the section ends there.
    std::vector<std::uint8_t> Finish()
    {
        // Begin leaves nextAt at 2 or more, so 0 means that no entry was written. The bytes are
        // moved out, so Finish is the last call on the object.
        if (nextAt) Set16(bytes, nextAt, 0);
        return std::move(bytes);
    }

private:
    // Writes the part that groups and parameters share and leaves a zero offset word at nextAt,
    // which End fills in once the entry's length is known. Each Begin therefore needs its End
    // before the next one.
    void Begin(std::int8_t group, const std::string& name)
    {
        bytes.push_back(static_cast<std::uint8_t>(name.size()));
        bytes.push_back(static_cast<std::uint8_t>(group));
        bytes.insert(bytes.end(), name.begin(), name.end());
        nextAt = bytes.size();
        Put16(bytes, 0);
    }
    void Dimensions(const std::vector<std::size_t>& dimensions)
    {
        bytes.push_back(static_cast<std::uint8_t>(dimensions.size()));
        for (std::size_t d : dimensions) bytes.push_back(static_cast<std::uint8_t>(d));
    }
    // Closes the entry. For POINT's USED the offset is 23: 2 for the offset word, 1 type, 1
    // dimension count, 2 value, 1 description length and 16 characters of description.
    void End(const std::string& description)
    {
        const std::string text = description.substr(0, 255);
        bytes.push_back(static_cast<std::uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        // The offset counts from the offset word itself to the next entry's first byte.
        Set16(bytes, nextAt, static_cast<std::uint16_t>(bytes.size() - nextAt));
    }

    std::vector<std::uint8_t> bytes;
    std::size_t nextAt = 0;
};

// Splits a count over two 16-bit words, low word first: 70000 gives 4464 and 1. A low word above
// 32767 shows as a negative number here but keeps its bits.
std::vector<std::int16_t> LowHigh(std::uint64_t value)
{
    return {static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF)),
            static_cast<std::int16_t>(static_cast<std::uint16_t>((value >> 16) & 0xFFFF))};
}

}  // namespace

std::vector<std::uint8_t> C3dPreamble(const C3dHeader& header)
{
    constexpr std::int8_t kPoint = 1, kAnalog = 2, kTrial = 3, kManufacturer = 4;
    const auto points = static_cast<std::int16_t>(header.labels.size());
    const auto rate = static_cast<float>(header.rate);

    // The data's first block depends on the section's length, which does not depend on the value: write it twice.
    std::vector<std::uint8_t> section;
    // A placeholder for the first pass; the value takes two bytes whatever it is, so the second
    // pass yields a section of the same length.
    std::uint16_t dataStart = 2;
    for (int pass = 0; pass < 2; ++pass) {
        Parameters p;
        p.Group(kPoint, "POINT", "3-D point data");
        p.Int16(kPoint, "USED", {points}, false, "number of points");
        p.Float(kPoint, "SCALE", -1.0f, "negative: the points are floats");
        p.Float(kPoint, "RATE", rate, "frames a second");
        p.Int16(kPoint, "DATA_START", {static_cast<std::int16_t>(dataStart)}, false, "first block of the frames");
        if (header.frames <= kInt16Frames) {
            p.Int16(kPoint, "FRAMES", {static_cast<std::int16_t>(header.frames)}, false, "number of frames");
        } else {
            p.Float(kPoint, "FRAMES", static_cast<float>(header.frames), "number of frames");
        }
        p.Text(kPoint, "UNITS", {header.units}, false, "unit of the coordinates");
        p.Text(kPoint, "LABELS", header.labels, true, "person and joint");
        p.Text(kPoint, "DESCRIPTIONS", header.descriptions, true, "");
        p.Text(kPoint, "X_SCREEN", {"+X"}, false, "the axis that points right on the screen");
        p.Text(kPoint, "Y_SCREEN", {"+Y"}, false, "the axis that points up on the screen");
        p.Group(kAnalog, "ANALOG", "analog data");
        p.Int16(kAnalog, "USED", {0}, false, "no analog channels");
        p.Float(kAnalog, "RATE", rate, "");
        p.Group(kTrial, "TRIAL", "the frames of the take");
        p.Int16(kTrial, "ACTUAL_START_FIELD", LowHigh(1), true, "first frame, low and high words");
        p.Int16(kTrial, "ACTUAL_END_FIELD", LowHigh(header.frames), true, "last frame, low and high words");
        p.Group(kManufacturer, "MANUFACTURER", "who wrote the file");
        p.Text(kManufacturer, "COMPANY", {"Pavoret"}, false, "");
        p.Text(kManufacturer, "SOFTWARE", {"pavoret-export"}, false, "");
        section = p.Finish();
        // Rounds up to whole blocks, counting the section's own 4-byte head. A section of 1000
        // bytes takes 2 blocks, so the frames start at block 4.
        const std::size_t blocks = (4 + section.size() + kBlock - 1) / kBlock;
        dataStart = static_cast<std::uint16_t>(2 + blocks);
    }
    const std::size_t parameterBlocks = dataStart - 2u;

    std::vector<std::uint8_t> out(kBlock, 0);
    out[0] = 2;
    out[1] = kParameterKey;
    Set16(out, 2, static_cast<std::uint16_t>(points));
    Set16(out, 4, 0);
    Set16(out, 6, 1);
    // The word is unsigned and stops at its limit instead of wrapping: 70000 frames show as 65535,
    // while TRIAL holds the full count.
    Set16(out, 8, static_cast<std::uint16_t>(std::min(header.frames, kHeaderFrames)));
    Set16(out, 10, 0);
    std::vector<std::uint8_t> scale;
    PutFloat(scale, -1.0f);
    std::copy(scale.begin(), scale.end(), out.begin() + 12);
    Set16(out, 16, dataStart);
    Set16(out, 18, 0);
    std::vector<std::uint8_t> frameRate;
    PutFloat(frameRate, rate);
    std::copy(frameRate.begin(), frameRate.end(), out.begin() + 20);

    out.push_back(1);
    out.push_back(kParameterKey);
    out.push_back(static_cast<std::uint8_t>(parameterBlocks));
    out.push_back(kIntel);
    out.insert(out.end(), section.begin(), section.end());
    // Blocks count from 1, so block dataStart begins after dataStart - 1 blocks: with dataStart 4
    // the preamble is 1536 bytes long.
    out.resize(kBlock * dataStart - kBlock, 0);
    return out;
}

// Appends 16 bytes a point. Nothing marks where a frame ends, so the number of points must equal
// the label count given to C3dPreamble, with unmeasured points included.
void AppendC3dFrame(const std::vector<MarkerPoint>& points, std::vector<std::uint8_t>& out)
{
    for (const MarkerPoint& p : points) {
        PutFloat(out, p.valid ? p.x : 0.0f);
        PutFloat(out, p.valid ? p.y : 0.0f);
        PutFloat(out, p.valid ? p.z : 0.0f);
        // Residual 0 and no camera bits for a measured point; -1 for one that was not.
        PutFloat(out, p.valid ? 0.0f : -1.0f);
    }
}

// The outer remainder turns a full block into 0: size 1536 needs no padding, size 1600 needs 448
// bytes.
std::size_t C3dPaddingAfter(std::uint64_t size) { return static_cast<std::size_t>((kBlock - size % kBlock) % kBlock); }

}  // namespace exporting
