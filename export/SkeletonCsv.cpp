/*
 * Turns raw skeleton records into CSV text, one line per joint that is tracked or inferred. The
 * header comes from its own function, so a caller can write it once and then pass the records in
 * chunks to AppendSkeletonRows. Rows and damage reports are appended to the caller's buffers and
 * nothing is kept between calls, so `firstRecord` must carry the position in the files: damage
 * offsets and the substitute frame counts are worked out from it.
 */
#include "export/SkeletonCsv.h"

#include "formats/FileLayouts.h"
#include "runtime/RuntimeTypes.h"

#include <charconv>

namespace {

// Indexed by the joint's number in the records, so the order must not change.
constexpr const char* kJointNames[kRecordedJointCount] = {
    "hip_centre",     "spine",       "shoulder_centre", "head",       "shoulder_left", "elbow_left", "wrist_left",
    "hand_left",      "shoulder_right", "elbow_right",  "wrist_right", "hand_right",   "hip_left",   "knee_left",
    "ankle_left",     "foot_left",   "hip_right",       "knee_right", "ankle_right",   "foot_right",
};

// Long enough for any float in shortest form, any 64-bit integer, and their comma.
constexpr std::size_t kFieldRoom = 32;

// std::to_chars gives the shortest exact form and ignores the locale, so the decimal sign is
// always a point. Its error code is not looked at: kFieldRoom must stay large enough for every T
// used here.
template <typename T>
void PutNumber(std::string& out, T value)
{
    char text[kFieldRoom];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ptr);
}

// Puts the comma before the value, so it cannot start a row.
void PutField(std::string& out, float value)
{
    out += ',';
    PutNumber(out, value);
}

}  // namespace

// The order must match the order in which AppendSkeletonRows writes its fields.
std::string SkeletonCsvHeader()
{
    return "frame,frame_number,time_stamp_ms,slot,joint,joint_name,state,x,y,z,qw,qx,qy,qz,person\n";
}

std::string PersonName(int slot) { return "P" + std::to_string(slot + 1); }

// A number out of range gives an empty string, not null.
const char* JointName(int joint) { return joint >= 0 && joint < kRecordedJointCount ? kJointNames[joint] : ""; }

// Each pointer that is not null must hold `count` whole records, as nothing here checks the
// lengths.
SkeletonRows AppendSkeletonRows(const std::uint8_t* positions, const std::uint8_t* orientations,
                               const std::uint8_t* timeStamps, std::size_t count, std::uint64_t firstRecord,
                               std::string& out, std::vector<SkeletonDamage>& damage)
{
    SkeletonRows appended;
    std::string frame;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t record = firstRecord + k;
        // The row's first three fields, the same for every joint of the frame.
        frame.clear();
        if (timeStamps) {
            const std::optional<TimeStampRecord> stamp = ReadTimeStampRecord(timeStamps + k * kTimeStampRecordSize);
            if (!stamp) {
                damage.push_back({"liTimeStamp.binary", record * kTimeStampRecordSize,
                                  "time-stamp record " + std::to_string(record + 1) +
                                      " is damaged (its halves disagree with the whole time stamp, or the frame "
                                      "number is too large): the frame is left out"});
                // Leaves before the frame is counted and before its joints are read, so a damaged
                // stamp costs the whole frame.
                continue;
            }
            PutNumber(frame, stamp->frameCount);
            frame += ',';
            PutNumber(frame, stamp->frameNumber);
            frame += ',';
            PutNumber(frame, stamp->timeStamp);
        } else {
            // Record 4 gives "5,,": the comma written before the slot then closes the empty time
            // stamp.
            PutNumber(frame, record + 1);
            frame += ",,";
        }
        // Counted even if no joint follows, so a frame with nobody tracked adds to `frames` but
        // not to `rows`.
        ++appended.frames;
        const std::uint8_t* positionRecord = positions + k * kSkeletonRecordSize;
        const std::uint8_t* orientationRecord = orientations ? orientations + k * kSkeletonRecordSize : nullptr;
        for (int slot = 0; slot < kRecordedSkeletonCount; ++slot) {
            for (int joint = 0; joint < kRecordedJointCount; ++joint) {
                const JointEntry entry = ReadJointEntry(positionRecord, slot, joint);
                if (entry.state == runtime::kJointNotTracked) continue;
                if (entry.state < 0) {
                    // The offset leads to the state itself, 12 bytes into the joint's entry. Only
                    // this joint is dropped; the rest of the frame goes on.
                    damage.push_back({"Joint_Position.binary",
                                      record * kSkeletonRecordSize + static_cast<std::uint64_t>(slot) * kSkeletonBlockSize +
                                          static_cast<std::uint64_t>(joint) * kJointEntrySize + 12,
                                      "the tracking state of joint " + std::to_string(joint) + " of slot " +
                                          std::to_string(slot) + " in record " + std::to_string(record + 1) +
                                          " is not 0, 1 or 2: the joint is left out"});
                    continue;
                }
                out += frame;
                out += ',';
                PutNumber(out, slot);
                out += ',';
                PutNumber(out, joint);
                out += ',';
                out += kJointNames[joint];
                // States other than tracked and inferred have been skipped above, so two words are
                // enough.
                out += entry.state == runtime::kJointTracked ? ",tracked" : ",inferred";
                PutField(out, entry.x);
                PutField(out, entry.y);
                PutField(out, entry.z);
                if (orientationRecord) {
                    const BoneQuaternion q = ReadBoneQuaternion(orientationRecord, slot, joint);
                    PutField(out, q.w);
                    PutField(out, q.x);
                    PutField(out, q.y);
                    PutField(out, q.z);
                } else {
                    // Four empty fields keep the person in the last column.
                    out += ",,,,";
                }
                // Must give the same name as PersonName; written in place, it needs no temporary
                // string for each row.
                out += ",P";
                PutNumber(out, slot + 1);
                out += '\n';
                ++appended.rows;
            }
        }
    }
    return appended;
}
