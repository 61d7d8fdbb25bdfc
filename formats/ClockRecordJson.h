// The "clock" object of the session and run manifests (ClockRecord.h shows it), for the manifests' own code in
// this folder.
#pragma once

#include "formats/ClockRecord.h"

#include <nlohmann/json.hpp>

// Null when the mapping is not valid.
nlohmann::ordered_json ClockRecordJson(const ClockMapping& mapping, const ArrivalStatistics& arrivals);
// Reads what it finds and leaves the rest; a null or missing object leaves the mapping invalid. Throws
// nlohmann::json::exception when a value has the wrong type.
void ReadClockRecord(const nlohmann::ordered_json& json, ClockMapping* mapping, ArrivalStatistics* arrivals);
