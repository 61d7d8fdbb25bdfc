/*
 * Formats marker lines and hands each batch to the file as a single write; Append works only after
 * Create has opened the file.
 */
#include "session/MarkersFile.h"

namespace session {

bool MarkersFile::Create(const std::u16string& path, const std::vector<std::string>& frameColumns)
{
    file = platform::OutputFile::Create(path);
    if (!file.IsOpen()) return false;
    const std::string header = MarkersHeader(frameColumns);
    return file.Write(header.data(), header.size());
}

bool MarkersFile::Append(const std::vector<MarkerLine>& lines)
{
    if (!file.IsOpen()) return false;
    std::string text;
    for (const MarkerLine& line : lines) text += FormatMarkerLine(line);
    // An empty batch succeeds without touching the file.
    return text.empty() || file.Write(text.data(), text.size());
}

bool MarkersFile::Close() { return file.Close(); }

}  // namespace session
