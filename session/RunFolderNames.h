// The run folders of a session's sensors: one name per sensor, made from its id so that a person sees whose run a
// folder holds, and safe for a path whatever the id holds (a runtime's id may be a device path such as
// "USB\VID_045E&PID_02AE\A00366A08793039A"). Portable and stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace session {

inline constexpr std::size_t kMaxRunFolderName = 64;

// One folder name per id, in order: each a plain folder name that the recording panel's folder box takes (a
// character Windows refuses, a backslash, a blank or dot at either end becomes "_"; a reserved device name gets a
// "_" before it; an empty id becomes "sensor"), at most kMaxRunFolderName characters, and no two alike, also when
// letters' case is ignored (later ones get "-2", "-3", ...).
std::vector<std::u16string> RunFolderNames(const std::vector<std::u16string>& sensorIds);

}  // namespace session
