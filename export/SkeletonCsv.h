// The skeleton files of a run as one tidy table: a row for every frame, slot and joint whose joint is tracked or
// inferred, with the frame count and the sensor's frame number and time stamp of the frame, the joint's position in
// metres, its bone's rotation as w, x, y, z (the file holds w, y, z, x), and the person's name (PersonName, the
// same in the motion files). Numbers are written in the shortest form that reads back as the same single-precision
// value, so every value equals the recorded one.
//
// Portable and stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The header line, with its line end.
std::string SkeletonCsvHeader();

// The name of the person in a skeleton slot, the same in every exported file: slot 0 is "P1", slot 1 "P2", ...
std::string PersonName(int slot);

// The snake-case name of a joint (0 "hip_centre" to 19 "foot_right").
const char* JointName(int joint);

// Damage in a record: which of the three files, the byte offset in it, what.
struct SkeletonDamage {
    const char* file;
    std::uint64_t offset;
    std::string message;
};

// `count` consecutive records of each file, the first of them record `firstRecord` (0-based) of the files. A null
// `orientations` or `timeStamps` leaves those columns empty (the file is missing): the frame count is then the
// record's position (1-based). A frame whose time-stamp record is damaged is left out, as is a joint whose state
// is not 0, 1 or 2; both are reported.
struct SkeletonRows {
    std::size_t rows = 0;
    // Frames that went into the table (all but those left out).
    std::size_t frames = 0;
};
SkeletonRows AppendSkeletonRows(const std::uint8_t* positions, const std::uint8_t* orientations,
                               const std::uint8_t* timeStamps, std::size_t count, std::uint64_t firstRecord,
                               std::string& out, std::vector<SkeletonDamage>& damage);
