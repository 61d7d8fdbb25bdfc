// The captions of the program's top-level windows. The dialog templates take them from here, and so do the
// end-to-end tests, which find the program's windows by them.
#pragma once

#define CAPTION_CONSOLE "Pavoret - Console"
#define CAPTION_SENSOR_WINDOW "Kinect Window"
#define CAPTION_COLOR_SETTINGS "Color Settings"
#define CAPTION_EXPOSURE_SETTINGS "Exposure Settings"

#ifndef RC_INVOKED
inline constexpr wchar_t kConsoleCaption[] = L"" CAPTION_CONSOLE;
inline constexpr wchar_t kSensorWindowCaption[] = L"" CAPTION_SENSOR_WINDOW;
inline constexpr wchar_t kColorSettingsCaption[] = L"" CAPTION_COLOR_SETTINGS;
inline constexpr wchar_t kExposureSettingsCaption[] = L"" CAPTION_EXPOSURE_SETTINGS;
#endif
