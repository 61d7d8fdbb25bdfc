// The background table "BackGround.csv": one line "x,y,z" for each of the 640 x 480 depth pixels, row by row from
// the top, in metres, each number in fixed notation with six decimals, lines ending in CR LF.
//
// Portable. The sensor window thread copies a depth frame onto the table's grid (BackgroundGrid); the depth writer
// formats and writes the table.
#pragma once

#include "formats/DepthPoints.h"
#include "recording/RecordingFileSystem.h"

#include <cstdint>
#include <string>

constexpr int kBackgroundColumns = 640;
constexpr int kBackgroundRows = 480;

using BackgroundPoint = DepthPoint;

// The point of the pixel at (row, column) with the depth `millimetres`, by the projection of the run manifest
// (formats/DepthPoints.h): z = millimetres / 1000 and x, y from z through the depth camera's angle per pixel, each
// rounded to single precision. x grows with the column and y falls as the row grows; both carry the sign of their
// pixel factor when z is 0.
BackgroundPoint BackgroundPointAt(int row, int column, std::uint16_t millimetres);

// The table's 640 x 480 grid from a depth frame of width x height pixels (`depth` holds width values a row): each
// grid position takes the frame's pixel under it (nearest neighbour), so that at 320 x 240 or 80 x 60 the table
// still describes the scene, with the projection of the 640 x 480 grid. A frame of no size gives zeros.
void BackgroundGrid(const std::uint16_t* depth, std::uint32_t width, std::uint32_t height, std::uint16_t* grid);

// Appends `value` widened to double in fixed notation with six decimals, rounded to nearest (ties to even), with a
// minus sign for negative values including negative zero: what a C++ stream prints with std::fixed.
void AppendFixed(std::string& out, float value);

// Appends the lines of rows [firstRow, firstRow + rowCount); `depth` holds 640 values a row.
void AppendBackgroundRows(const std::uint16_t* depth, int firstRow, int rowCount, std::string& out);

// Writes the whole table (307200 lines) to `path`, created as `mode` says; `depth` holds 640 x 480 values in
// millimetres. True when the file was created and every byte written; `bytesWritten`, when given, receives the
// bytes that reached the file.
[[nodiscard]] bool WriteBackgroundTable(RecordingFileSystem& files, const std::u16string& path, const std::uint16_t* depth,
                                        CreateMode mode = CreateMode::Replace, std::uint64_t* bytesWritten = nullptr);
