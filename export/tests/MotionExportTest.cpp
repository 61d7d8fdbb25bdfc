// pavoret-export --c3d, --trc and --bvh on runs of the simulated room's people written by the recorder itself. The
// C3D file is read by a reader of its own below, written from the format's description (header block, parameter
// section of groups and parameters, float point data), not with the writer's code; the TRC file is read as the
// tab-separated text it is; the BVH file is parsed and its motion played through its hierarchy, which must put the
// joints where they were recorded.
#include "export/CommandLine.h"
#include "export/C3dFile.h"
#include "export/Exporter.h"
#include "export/tests/RunFixture.h"
#include "formats/FileLayouts.h"
#include "runtime/simulated/Scene.h"
#include "runtime/simulated/Skeleton.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using fixture::ReadFile;
using fixture::ReadText;
using fixture::RunFixture;
using Json = nlohmann::json;

// Runs the command in this process with both output streams captured. `out` is dropped; `err`, if
// given, is overwritten rather than appended to, so a string shared by several calls holds the
// last call's errors alone.
int Export(const std::vector<std::string>& arguments, std::string* err = nullptr)
{
    std::ostringstream out, errors;
    const int code = exporting::ExportCommand(arguments, out, errors, false);
    if (err) *err = errors.str();
    return code;
}

// `count` frames of the simulated room (two people walking), numbered from 1 and 33 or 34 ms apart, without the
// frame numbers in `skipped` (frames the program never got).
std::vector<runtime::SkeletonFrame> RoomFrames(int count, const std::vector<std::uint32_t>& skipped = {})
{
    simulated::Scene scene(7, 2);
    simulated::ScenePose pose;
    simulated::SkeletonTracker tracker;
    const std::uint32_t chosen[2] = {0, 0};
    std::vector<runtime::SkeletonFrame> frames;
    for (int n = 0; n < count; ++n) {
        const auto number = static_cast<std::uint32_t>(n + 1);
        // Number, pose time and time stamp all derive from n, so leaving a frame out shifts none
        // of the later ones. Without 6 and 7, frame 5 stamped 5133 is followed by frame 8 stamped
        // 5233.
        if (std::find(skipped.begin(), skipped.end(), number) != skipped.end()) continue;
        scene.PoseAt(n / 30.0, pose);
        runtime::SkeletonFrame frame;
        // Multiplying before the integer division keeps the stamps from drifting: 0, 33, 66, 100
        // ms after 5000, where a fixed step of 33 would fall behind.
        tracker.BuildFrame(pose, simulated::Tilt{}, 0, chosen, 7, 5000 + n * 1000 / 30, number, frame);
        frames.push_back(frame);
    }
    return frames;
}

// --- A C3D reader from the format's description -------------------------------------------------------------

std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
// Little-endian, whatever the host's byte order: the highest byte is folded in first. `at` throws
// past the end, so a file cut short fails the test instead of reading outside the buffer.
float F32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | b.at(at + static_cast<std::size_t>(i));
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// One parameter as stored. The size of `type` is the bytes per element and its sign marks text: -1
// characters, 2 a 16-bit integer, 4 a float. The accessors don't check it, so the caller must pick
// the one that fits.
struct C3dParameter {
    int type = 0;
    std::vector<int> dimensions;
    std::vector<std::uint8_t> data;
    std::string Text(std::size_t index = 0) const
    {
        // The first dimension varies fastest, so for text it is the width of one string. With
        // dimensions 16 and 40, Text(39) takes bytes 624 to 639. Without dimensions the whole data
        // is one string, and only index 0 is valid.
        const std::size_t width = dimensions.empty() ? data.size() : static_cast<std::size_t>(dimensions[0]);
        std::string text(data.begin() + static_cast<std::ptrdiff_t>(index * width),
                         data.begin() + static_cast<std::ptrdiff_t>((index + 1) * width));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // The strings of an array share one width and are filled up with spaces, which must go
        // before a comparison with a plain name.
        return text;
    }
    // Signed 16-bit, as the format has it: a stored 40000 comes back as -25536. Callers that
    // expect an unsigned word must cast the result back.
    int Int(std::size_t index = 0) const { return static_cast<std::int16_t>(U16(data, index * 2)); }
    float Float() const { return F32(data, 0); }
};

// What ReadC3d found, with the header's fields kept apart from the parameters that repeat them, so
// a test can compare the two. `dataStart` counts 512-byte blocks from 1.
struct C3d {
    int points = 0;
    int firstFrame = 0;
    int lastFrame = 0;
    float scale = 0;
    int dataStart = 0;
    float rate = 0;
    int processor = 0;
    std::map<std::string, C3dParameter> parameters;  // "GROUP:NAME"
    // frames x points x (x, y, z, residual)
    std::vector<std::vector<std::array<float, 4>>> frames;
};

// `frames`: read the frames too (a header alone has none).
C3d ReadC3d(const std::vector<std::uint8_t>& b, bool frames = true)
{
    C3d c3d;
    // Byte 0 holds the number of the block where the parameter section starts. Mismatches here are
    // reported with EXPECT and reading goes on; only an offset outside the file stops it, by
    // exception.
    const std::size_t parameterBlock = b.at(0);
    EXPECT_EQ(0x50, b.at(1));
    c3d.points = U16(b, 2);
    EXPECT_EQ(0, U16(b, 4)) << "analog measurements";
    c3d.firstFrame = U16(b, 6);
    c3d.lastFrame = U16(b, 8);
    c3d.scale = F32(b, 12);
    c3d.dataStart = U16(b, 16);
    c3d.rate = F32(b, 20);

    // Block numbers count from 1, so block 2 starts at byte 512.
    const std::size_t section = (parameterBlock - 1) * 512;
    EXPECT_EQ(0x50, b.at(section + 1));
    c3d.processor = b.at(section + 3);
    std::map<int, std::string> groups;
    // Parameters wait here with their group's number, because the format lets a parameter come
    // before the record that names its group.
    std::vector<std::pair<int, std::pair<std::string, C3dParameter>>> pending;
    for (std::size_t at = section + 4;;) {
        // The sign of the name length is the format's lock flag, not part of the length, hence the
        // absolute value. A length of zero ends the section.
        const int nameLength = std::abs(static_cast<std::int8_t>(b.at(at)));
        if (nameLength == 0) break;
        // A negative id declares a group and a positive one a parameter of that group: -1 names
        // group 1, and parameters with id 1 belong to it.
        const int id = static_cast<std::int8_t>(b.at(at + 1));
        const std::string name(b.begin() + static_cast<std::ptrdiff_t>(at + 2),
                               b.begin() + static_cast<std::ptrdiff_t>(at + 2 + nameLength));
        const std::size_t offsetAt = at + 2 + static_cast<std::size_t>(nameLength);
        // The distance to the next record is counted from this word itself, not from the record's
        // start or from the byte after the word; `at = offsetAt + next` below depends on that.
        const std::uint16_t next = U16(b, offsetAt);
        if (id < 0) {
            groups[-id] = name;
        } else {
            C3dParameter p;
            std::size_t q = offsetAt + 2;
            p.type = static_cast<std::int8_t>(b.at(q++));
            const int dimensionCount = b.at(q++);
            // Starts at 1 so that a parameter without dimensions still holds one element. Text of
            // 16 by 40 with type -1 gives 640 elements and 640 bytes.
            std::size_t elements = 1;
            for (int d = 0; d < dimensionCount; ++d) {
                p.dimensions.push_back(b.at(q));
                elements *= b.at(q++);
            }
            const std::size_t size = elements * static_cast<std::size_t>(std::abs(p.type));
            p.data.assign(b.begin() + static_cast<std::ptrdiff_t>(q), b.begin() + static_cast<std::ptrdiff_t>(q + size));
            pending.push_back({id, {name, p}});
        }
        if (next == 0) break;
        at = offsetAt + next;
    }
    // A parameter whose group was not declared ends up under ":NAME", so a test's lookup by
    // "GROUP:NAME" throws instead of finding it.
    for (auto& [id, named] : pending) c3d.parameters[groups[id] + ":" + named.first] = named.second;

    // Points follow one another without gaps, 16 bytes each, across frames and block borders. That
    // holds only for float data without analog samples, which is why the header's analog count is
    // checked above. `at` therefore runs on through both loops.
    std::size_t at = (static_cast<std::size_t>(c3d.dataStart) - 1) * 512;
    for (int f = c3d.firstFrame; frames && f <= c3d.lastFrame; ++f) {
        std::vector<std::array<float, 4>> frame;
        for (int p = 0; p < c3d.points; ++p, at += 16) frame.push_back({F32(b, at), F32(b, at + 4), F32(b, at + 8), F32(b, at + 12)});
        c3d.frames.push_back(frame);
    }
    return c3d;
}

// --- BVH: the hierarchy, the motion and forward kinematics ---------------------------------------------------

struct BvhNode {
    std::string name;
    // Index into Bvh::nodes, or -1 for a root.
    int parent = -1;
    double offset[3] = {};
    // In file order, which matters: Play takes values in this order and multiplies the rotations
    // in it.
    std::vector<std::string> channels;
};

// Nodes stand in the order of the text, so a parent comes before its children. Each row of
// `motion` holds the channel values of all nodes in that same order. `frames` is the count the
// file states, kept apart from the rows really read.
struct Bvh {
    std::vector<BvhNode> nodes;
    int frames = 0;
    double frameTime = 0;
    std::vector<std::vector<double>> motion;
};

// Reads the hierarchy word by word up to MOTION, then the motion line by line, since there a line
// is a frame.
Bvh ParseBvh(const std::string& text)
{
    Bvh bvh;
    std::istringstream in(text);
    std::string word;
    std::vector<int> stack;
    // The node declared last. It isn't set back when a brace closes, so OFFSET and CHANNELS must
    // come before a node's child joints, as they do in BVH.
    int current = -1;
    bool endSite = false;
    while (in >> word) {
        if (word == "ROOT" || word == "JOINT") {
            BvhNode node;
            in >> node.name;
            // The node's own brace is not open yet, so the top of the stack is its parent: after
            // "ROOT HipCenter {" the stack holds 0, and the JOINT that follows gets parent 0.
            node.parent = stack.empty() ? -1 : stack.back();
            bvh.nodes.push_back(node);
            current = static_cast<int>(bvh.nodes.size()) - 1;
        } else if (word == "End") {
            in >> word;
            endSite = true;
        } else if (word == "{") {
            // An end site has no node. The -2 only keeps the braces balanced, and is popped before
            // another joint can take it as its parent.
            stack.push_back(endSite ? -2 : current);
        } else if (word == "}") {
            stack.pop_back();
            endSite = false;
        } else if (word == "OFFSET") {
            double o[3];
            in >> o[0] >> o[1] >> o[2];
            // The offset of an end site is the tip of the last bone. Stored, it would overwrite
            // the offset of the joint that holds it.
            if (!endSite) std::copy(o, o + 3, bvh.nodes[static_cast<std::size_t>(current)].offset);
        } else if (word == "CHANNELS") {
            int n;
            in >> n;
            for (int i = 0; i < n; ++i) {
                in >> word;
                bvh.nodes[static_cast<std::size_t>(current)].channels.push_back(word);
            }
        } else if (word == "MOTION") {
            break;
        }
    }
    in >> word >> bvh.frames >> word >> word >> bvh.frameTime;
    std::string line;
    // Drops what is left of the frame-time line, so the loop starts on the first row of motion.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream values(line);
        std::vector<double> frame;
        for (double v; values >> v;) frame.push_back(v);
        // Blank lines are no frames; otherwise an empty line at the end would add one to the count
        // the tests compare.
        if (!frame.empty()) bvh.motion.push_back(frame);
    }
    return bvh;
}

using Matrix = std::array<double, 9>;
// Row-major, for column vectors: Mul(a, b) applies b first and then a.
Matrix Mul(const Matrix& a, const Matrix& b)
{
    Matrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return m;
}
// A right-handed turn: 90 degrees about Z takes (1, 0, 0) to (0, 1, 0). Any letter but X and Y
// counts as Z.
Matrix Axis(char axis, double degrees)
{
    const double r = degrees * 3.14159265358979323846 / 180.0, c = std::cos(r), s = std::sin(r);
    if (axis == 'X') return {1, 0, 0, 0, c, -s, 0, s, c};
    if (axis == 'Y') return {c, 0, s, 0, 1, 0, -s, 0, c};
    return {c, -s, 0, s, c, 0, 0, 0, 1};
}

// Every node's position in one frame, played through the hierarchy as BVH readers do.
std::vector<std::array<double, 3>> Play(const Bvh& bvh, const std::vector<double>& values)
{
    std::vector<std::array<double, 3>> positions(bvh.nodes.size());
    std::vector<Matrix> rotations(bvh.nodes.size());
    // Runs on across the nodes, since a row has no marks between them. A row with too few values
    // throws at `at`.
    std::size_t v = 0;
    for (std::size_t i = 0; i < bvh.nodes.size(); ++i) {
        const BvhNode& node = bvh.nodes[i];
        // Position channels replace the offset rather than add to it; a node without them stays at
        // its fixed offset from the parent.
        std::array<double, 3> place{node.offset[0], node.offset[1], node.offset[2]};
        Matrix rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (const std::string& channel : node.channels) {
            const double value = values.at(v++);
            if (channel == "Xposition") place[0] = value;
            else if (channel == "Yposition") place[1] = value;
            else if (channel == "Zposition") place[2] = value;
            else rotation = Mul(rotation, Axis(channel[0], value));
        }
        if (node.parent < 0) {
            positions[i] = place;
            rotations[i] = rotation;
            continue;
        }
        // Already filled in, because a parent has a smaller index than its children.
        const Matrix& pr = rotations[static_cast<std::size_t>(node.parent)];
        const std::array<double, 3>& pp = positions[static_cast<std::size_t>(node.parent)];
        // The parent's accumulated rotation turns the offset; the node's own rotation moves only
        // its descendants. With the parent at (0, 10, 0) turned 90 degrees about Z, an offset of
        // (5, 0, 0) lands at (0, 15, 0).
        for (int r = 0; r < 3; ++r) positions[i][static_cast<std::size_t>(r)] = pp[static_cast<std::size_t>(r)] + pr[r * 3] * place[0] + pr[r * 3 + 1] * place[1] + pr[r * 3 + 2] * place[2];
        rotations[i] = Mul(pr, rotation);
    }
    return positions;
}

// In the order of SkeletonData's joint arrays: the BVH test turns a node's name into a joint index
// by its place here, so a changed order would compare the wrong joints.
constexpr const char* kNames[20] = {"HipCenter", "Spine", "ShoulderCenter", "Head", "ShoulderLeft", "ElbowLeft", "WristLeft",
                                    "HandLeft", "ShoulderRight", "ElbowRight", "WristRight", "HandRight", "HipLeft", "KneeLeft",
                                    "AnkleLeft", "FootLeft", "HipRight", "KneeRight", "AnkleRight", "FootRight"};

// Both files are held against the recorded frames, and the TRC numbers against the C3D ones as
// well, so a disagreement between the two formats shows up too.
TEST(MotionExportTest, C3dAndTrcHoldEveryTrackedJointOfEveryPersonAtTheRecordedRateAndFillMissedFrames)
{
    RunFixture run("motion");
    // Frames 6 and 7 never reached the program.
    const std::vector<runtime::SkeletonFrame> frames = RoomFrames(40, {6, 7});
    run.RecordSkeleton(frames);
    std::string err;
    ASSERT_EQ(exporting::kExitSuccess, Export({run.BaseText(), run.OutText(), "--c3d", "--trc"}, &err)) << err;
    EXPECT_FALSE(fs::exists(run.Out() / "skeleton.csv")) << "only the kinds asked for";

    // Who is tracked: the slots with any joint seen, named P<slot + 1>.
    std::vector<int> slots;
    // One tracked frame is enough for a slot to count. The slots come out ascending, and that
    // order fixes the point numbering below: point p is joint p % 20 of person slots[p / 20].
    for (int s = 0; s < 6; ++s) {
        for (const runtime::SkeletonFrame& f : frames) {
            if (f.skeletons[s].trackingState == runtime::kSkeletonTracked) {
                slots.push_back(s);
                break;
            }
        }
    }
    ASSERT_EQ(2u, slots.size()) << "the room has two people in view";
    const std::size_t points = slots.size() * 20;

    const C3d c3d = ReadC3d(ReadFile(run.Out() / "skeleton.c3d"));
    EXPECT_EQ(84, c3d.processor) << "Intel";
    EXPECT_LT(c3d.scale, 0.0f) << "float data";
    EXPECT_EQ(points, static_cast<std::size_t>(c3d.points));
    EXPECT_EQ(1, c3d.firstFrame);
    EXPECT_EQ(40, c3d.lastFrame) << "38 frames and the 2 missed";
    EXPECT_FLOAT_EQ(30.0f, c3d.rate);
    EXPECT_FLOAT_EQ(30.0f, c3d.parameters.at("POINT:RATE").Float());
    EXPECT_EQ(static_cast<int>(points), c3d.parameters.at("POINT:USED").Int());
    EXPECT_EQ(40, c3d.parameters.at("POINT:FRAMES").Int());
    EXPECT_EQ(c3d.dataStart, c3d.parameters.at("POINT:DATA_START").Int());
    EXPECT_EQ("mm", c3d.parameters.at("POINT:UNITS").Text());
    EXPECT_EQ("P" + std::to_string(slots[0] + 1) + "_HipCenter", c3d.parameters.at("POINT:LABELS").Text(0));
    EXPECT_EQ("P" + std::to_string(slots[1] + 1) + "_FootRight", c3d.parameters.at("POINT:LABELS").Text(points - 1));
    EXPECT_EQ(0u, ReadFile(run.Out() / "skeleton.c3d").size() % 512) << "whole blocks";

    const std::string trc = ReadText(run.Out() / "skeleton.trc");
    std::vector<std::vector<std::string>> rows;
    {
        std::istringstream lines(trc);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::size_t start = 0;
            // Splits at every tab and keeps empty fields, since a joint not seen is written as
            // empty fields; splitting at white space would shift the columns after it. The text
            // behind the last tab is added after the loop.
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) fields.push_back(line.substr(start, tab - start));
            fields.push_back(line.substr(start));
            rows.push_back(fields);
        }
    }
    ASSERT_EQ(5u + 40u, rows.size());
    EXPECT_EQ("PathFileType", rows[0][0]);
    EXPECT_EQ((std::vector<std::string>{"DataRate", "CameraRate", "NumFrames", "NumMarkers", "Units", "OrigDataRate",
                                        "OrigDataStartFrame", "OrigNumFrames"}),
              rows[1]);
    EXPECT_EQ((std::vector<std::string>{"30", "30", "40", std::to_string(points), "mm", "30", "1", "40"}), rows[2]);
    EXPECT_EQ("Frame#", rows[3][0]);
    // The first two columns are the frame number and the time, so the first marker starts at index
    // 2.
    EXPECT_EQ("P" + std::to_string(slots[0] + 1) + "_HipCenter", rows[3][2]);
    EXPECT_EQ("X1", rows[4][2]);
    EXPECT_EQ("Z" + std::to_string(points), rows[4].back());

    // Step by step: the recorded frames in order, with steps 6 and 7 empty.
    std::size_t recorded = 0;
    for (int step = 1; step <= 40; ++step) {
        const std::vector<std::string>& row = rows[static_cast<std::size_t>(4 + step)];
        ASSERT_EQ(2 + 3 * points, row.size()) << "step " << step;
        EXPECT_EQ(std::to_string(step), row[0]);
        // Times follow the nominal rate, not the recorded stamps: step 2 is at 0.033333 s although
        // its frame was stamped 33 ms after the first.
        EXPECT_NEAR((step - 1) / 30.0, std::stod(row[1]), 1e-6);
        const bool missed = step == 6 || step == 7;
        // `frames` has no entries for the missed steps, so the index advances only on recorded
        // ones: step 5 takes frames[4] and step 8 takes frames[5].
        const runtime::SkeletonFrame* frame = missed ? nullptr : &frames[recorded++];
        for (std::size_t p = 0; p < points; ++p) {
            const std::array<float, 4>& point = c3d.frames[static_cast<std::size_t>(step - 1)][p];
            // On a missed step the reference has to bind to something; frames[0] merely fills in,
            // and `seen` tests `frame` before the skeleton is read.
            const runtime::SkeletonData& skeleton = frame ? frame->skeletons[slots[p / 20]] : frames[0].skeletons[0];
            const int joint = static_cast<int>(p % 20);
            // Anything but "not tracked" counts as seen, so a joint with an inferred position must
            // be in the files too.
            const bool seen = frame && skeleton.jointStates[joint] != runtime::kJointNotTracked;
            if (!seen) {
                // A negative residual is how C3D marks a point without a valid position; the
                // coordinates beside it mean nothing and are not compared.
                EXPECT_LT(point[3], 0.0f) << "an invalid point at step " << step;
                EXPECT_EQ("", row[2 + 3 * p]);
                continue;
            }
            EXPECT_GE(point[3], 0.0f) << "step " << step << " point " << p;
            const runtime::Vector4& j = skeleton.joints[joint];
            // Millimetres in right-handed axes: x negated.
            EXPECT_NEAR(-j.x * 1000.0, point[0], 1.0);
            EXPECT_NEAR(j.y * 1000.0, point[1], 1.0);
            EXPECT_NEAR(j.z * 1000.0, point[2], 1.0);
            // Far tighter than the millimetre allowed above: the text must carry enough digits to
            // give back nearly the same float as the C3D file.
            EXPECT_FLOAT_EQ(point[0], std::stof(row[2 + 3 * p]));
            EXPECT_FLOAT_EQ(point[1], std::stof(row[3 + 3 * p]));
            EXPECT_FLOAT_EQ(point[2], std::stof(row[4 + 3 * p]));
        }
    }

    const Json summary = Json::parse(ReadText(run.Out() / "export.json"));
    EXPECT_EQ(40, summary["kinds"]["c3d"]["frames"]);
    EXPECT_EQ(38, summary["kinds"]["c3d"]["recordedFrames"]);
    // A gap is named by the last frame before it: 6 and 7 are two missing after 5. Frames that
    // never arrived are no damage, so the export still counts as complete.
    EXPECT_EQ((Json::array({{{"afterFrameNumber", 5}, {"missing", 2}}})), summary["kinds"]["trc"]["filled"]);
    EXPECT_TRUE(summary["complete"].get<bool>());
}

TEST(MotionExportTest, BvhPlayedThroughItsHierarchyPutsEveryPersonsJointsWhereTheyWereRecorded)
{
    RunFixture run("bvh");
    const std::vector<runtime::SkeletonFrame> frames = RoomFrames(60, {20});
    run.RecordSkeleton(frames);
    std::string err;
    ASSERT_EQ(exporting::kExitSuccess, Export({run.BaseText(), run.OutText(), "--bvh"}, &err)) << err;

    int files = 0;
    for (int slot = 0; slot < 6; ++slot) {
        const fs::path path = run.Out() / ("skeleton_P" + std::to_string(slot + 1) + ".bvh");
        if (!fs::exists(path)) continue;
        ++files;
        const Bvh bvh = ParseBvh(ReadText(path));
        ASSERT_EQ(20u, bvh.nodes.size());
        EXPECT_EQ("HipCenter", bvh.nodes[0].name);
        EXPECT_EQ(60, bvh.frames) << "59 frames and the missed one";
        EXPECT_NEAR(1.0 / 30, bvh.frameTime, 1e-6);
        ASSERT_EQ(60u, bvh.motion.size());
        // Index 18 is step 19 and index 19 the missed step 20. BVH has no mark for a missing
        // value, so the pose is held instead of left empty as in the other two formats.
        EXPECT_EQ(bvh.motion[18], bvh.motion[19]) << "the missed frame repeats the pose before it";
        // The hierarchy may list the joints in another order than the recording, so nodes are
        // matched by name.
        std::map<std::string, int> joint;
        for (int j = 0; j < 20; ++j) joint[kNames[j]] = j;

        double worst = 0;
        for (const runtime::SkeletonFrame& frame : frames) {
            // Taken from the frame number, not from the place in `frames`, which falls one behind
            // after the gap: frame 21 is the twentieth entry but row 20, counted from 0.
            const std::size_t step = frame.frameNumber - 1;
            const runtime::SkeletonData& skeleton = frame.skeletons[slot];
            if (skeleton.trackingState != runtime::kSkeletonTracked) continue;
            const std::vector<std::array<double, 3>> played = Play(bvh, bvh.motion[step]);
            for (std::size_t n = 0; n < bvh.nodes.size(); ++n) {
                const int j = joint.at(bvh.nodes[n].name);
                // Stricter than the C3D test: joints with an inferred position are left out of the
                // comparison.
                if (skeleton.jointStates[j] != runtime::kJointTracked) continue;
                const runtime::Vector4& p = skeleton.joints[j];
                // BVH positions are in centimetres with x negated, so the recorded x is added
                // where y and z are subtracted: a joint at x = 0.5 m should play at -50, and dx is
                // then 0.
                const double dx = played[n][0] + p.x * 100.0, dy = played[n][1] - p.y * 100.0, dz = played[n][2] - p.z * 100.0;
                worst = std::max(worst, std::sqrt(dx * dx + dy * dy + dz * dz));
            }
        }
        // Bone lengths are the person's medians, so a joint lies within the jitter of the recorded bones.
        EXPECT_LT(worst, 6.0) << "centimetres off at worst, person P" << slot + 1;
    }
    // Slots without a file are passed over in the loop, so without this count an export that wrote
    // no BVH file would pass.
    EXPECT_EQ(2, files) << "one file per tracked person";
}

TEST(MotionExportTest, AC3dTakeLongerThanTheHeaderCanCountSaysItsLengthInTheTrialGroup)
{
    struct Case {
        std::uint64_t frames;
        int headerLast;
        int frameParameterType;
    };
    // Up to 32767 frames POINT:FRAMES is a 16-bit integer; beyond, a float; beyond 65535 the header's word stops
    // and TRIAL's two 16-bit words (low, high) carry the length.
    for (const Case& c : {Case{9000, 9000, 2}, Case{40000, 40000, 4}, Case{108000, 65535, 4}}) {
        exporting::C3dHeader header;
        header.labels = {"P1_HipCenter", "P1_Spine"};
        header.descriptions = {"", ""};
        header.frames = c.frames;
        // Only the bytes ahead of the point data are built, so a take of an hour costs nothing
        // here; the reader must not look for frames behind them.
        const C3d c3d = ReadC3d(exporting::C3dPreamble(header), false);
        EXPECT_EQ(c.headerLast, c3d.lastFrame) << c.frames;
        const C3dParameter& frames = c3d.parameters.at("POINT:FRAMES");
        ASSERT_EQ(c.frameParameterType, frames.type) << c.frames;
        // An exact comparison is fine for the float cases, since a float holds every whole number
        // up to 16777216.
        EXPECT_EQ(static_cast<double>(c.frames), c.frameParameterType == 2 ? frames.Int() : frames.Float()) << c.frames;
        const C3dParameter& end = c3d.parameters.at("TRIAL:ACTUAL_END_FIELD");
        // The low word may come back negative from Int and is cast to unsigned first. 108000 is 1
        // * 65536 + 42464, and 42464 reads as -23072 before the cast.
        EXPECT_EQ(c.frames, static_cast<std::uint16_t>(end.Int(0)) + 65536u * static_cast<std::uint16_t>(end.Int(1)));
        EXPECT_EQ(1, c3d.parameters.at("TRIAL:ACTUAL_START_FIELD").Int(0));
    }
}

// One kind that can't be written makes the command fail but must not hold back the others: the C3D
// file is still there, and no BVH file is left behind.
TEST(MotionExportTest, MotionFilesNeedTheSkeletonAndTheBvhTheOrientations)
{
    RunFixture run("motion-missing");
    run.RecordSkeleton(RoomFrames(10));
    fs::remove(run.Base() / "Skel" / "Joint_Orientation.binary");
    std::string err;
    EXPECT_EQ(exporting::kExitFailure, Export({run.BaseText(), run.OutText(), "--bvh", "--c3d"}, &err));
    EXPECT_NE(std::string::npos, err.find("Joint_Orientation.binary: missing")) << err;
    EXPECT_TRUE(fs::exists(run.Out() / "skeleton.c3d")) << "the C3D file needs no orientations";
    EXPECT_FALSE(fs::exists(run.Out() / "skeleton_P1.bvh"));

    // A damaged time-stamp record (its halves disagree with the whole): the frame is left out, reported, and its
    // step stays empty, so the file keeps its length.
    std::vector<std::uint8_t> times = run.Read("Skel/liTimeStamp.binary");
    // Index 3 is record 4. Flipping one bit is sure to change the byte, and the message asserted
    // below gives the record's start, byte 120, not the byte that was changed.
    times[3 * kTimeStampRecordSize + 16] ^= 0x01;
    run.Write("Skel/liTimeStamp.binary", times);
    EXPECT_EQ(exporting::kExitFailure, Export({run.BaseText(), run.OutText("damaged"), "--c3d"}, &err));
    EXPECT_NE(std::string::npos, err.find("liTimeStamp.binary: byte 120: time-stamp record 4 is damaged")) << err;
    const C3d c3d = ReadC3d(ReadFile(run.Out("damaged") / "skeleton.c3d"));
    ASSERT_EQ(10u, c3d.frames.size());
    for (const std::array<float, 4>& point : c3d.frames[3]) EXPECT_LT(point[3], 0.0f) << "step 4 holds no point";

    // A wrong command line has its own exit code, apart from an export that failed, and the
    // message must name the option at fault.
    EXPECT_EQ(exporting::kExitUsage, Export({run.BaseText(), run.OutText("o2"), "--overlay"}, &err));
    EXPECT_NE(std::string::npos, err.find("--overlay")) << err;
}

}  // namespace
