// The files and folders that the recorder and the recording panel create, behind an interface so that the tests can
// fill a disk or refuse a folder. PlatformRecordingFileSystem() is the real one (platform/File.h).
//
// Implementations are called from the sensor window thread (folders, the background table) and from the writer
// thread(s) (frame files) at the same time; one RecordingFile is used by one thread at a time.
#pragma once

#include "platform/File.h"

#include <cstddef>
#include <memory>
#include <string>

class RecordingFile {
public:
    virtual ~RecordingFile() = default;
    // True when every byte was written.
    [[nodiscard]] virtual bool Write(const void* data, std::size_t size) = 0;
    // True when the file is closed with everything written.
    [[nodiscard]] virtual bool Close() = 0;
};

class RecordingFileSystem {
public:
    // Creates the file or truncates it; null when it cannot be created.
    [[nodiscard]] virtual std::unique_ptr<RecordingFile> Create(const std::u16string& path) = 0;
    virtual platform::FolderState QueryFolder(const std::u16string& path) = 0;
    // Creates one folder level; true when it was created.
    [[nodiscard]] virtual bool CreateFolder(const std::u16string& path) = 0;

protected:
    ~RecordingFileSystem() = default;
};

RecordingFileSystem& PlatformRecordingFileSystem();

// True when `path` is a folder afterwards: an existing folder is left alone, a missing one is created (its parent
// must exist). An existing file of that name is not a folder and gives false.
[[nodiscard]] bool EnsureFolder(RecordingFileSystem& files, const std::u16string& path);
