// The frame index of a run's colour or depth frames, "Color_Index.csv" in the run's Color folder and
// "Depth_Index.csv" in its Depth folder: one line per written frame, saying where the frame lies (its file in the
// folder and its place in that file) and which sensor frame it was, so that colour, depth and skeleton frames can be
// matched by frame number or time stamp. A header line first; CR LF line ends, as the background table.
//
//   file,index,frame_number,time_stamp_ms,width,height,file_format,image_type,role
//   1_Color.bmp,0,57,1900,640,480,bitmap,1,
//   Color_Raw_0.binary,12,70,2333,640,480,raw,1,
//   4_depth.bmp,0,73,2433,320,240,bitmap,0,background
//
// - file: the file's name inside the kind's folder; index: the frame's position in it (0 for a bitmap, 0-based in a
//   raw file).
// - frame_number, time_stamp_ms: as the sensor runtime delivered them with the frame.
// - width, height: the frame's picture in pixels. A raw depth frame always takes 640 x 480 values in its file; only
//   the first width x height of them belong to the frame.
// - file_format: "bitmap" or "raw"; image_type: the runtime's image type of the stream (1 colour, 2 YUV colour,
//   5 infrared, 6 raw Bayer; 0 depth with player index, 4 depth). Colour files always hold the converted 32-bit
//   picture.
// - role: "background" for the one-off background frames, empty otherwise. Every line has all nine fields, so
//   any CSV reader takes the file as it is; a reader also accepts lines and a header without the role column.
//
// Portable and stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char16_t kColorIndexFileName[] = u"Color_Index.csv";
inline constexpr char16_t kDepthIndexFileName[] = u"Depth_Index.csv";

enum class FrameFileFormat { Bitmap, Raw };

struct FrameIndexLine {
    std::string file;
    std::uint32_t index = 0;
    std::uint32_t frameNumber = 0;
    std::int64_t timeStampMs = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    FrameFileFormat fileFormat = FrameFileFormat::Bitmap;
    std::int32_t imageType = 0;
    bool background = false;
};

// The header line, with its CR LF.
std::string FrameIndexHeader();
// One line, with its CR LF. `file` must hold no comma, quote or line end (the recorder's names never do).
std::string FormatFrameIndexLine(const FrameIndexLine& line);

struct FrameIndex {
    std::vector<FrameIndexLine> lines;
    // The first line that could not be read (1 = the header), with the reason; 0 when every line was read. The lines
    // before it are in `lines`; a last line without its line end (a cut file) counts as damaged.
    std::size_t damagedLine = 0;
    std::string damage;
};
// Reads an index file's text; CR LF or LF line ends.
FrameIndex ParseFrameIndex(std::string_view text);
