#include "recording/RecordingFileSystem.h"

namespace {

class PlatformFile final : public RecordingFile {
public:
    explicit PlatformFile(platform::OutputFile file) : file(std::move(file)) {}
    bool Write(const void* data, std::size_t size) override { return file.Write(data, size); }
    bool Close() override { return file.Close(); }

private:
    platform::OutputFile file;
};

class PlatformFiles final : public RecordingFileSystem {
public:
    std::unique_ptr<RecordingFile> Create(const std::u16string& path) override
    {
        platform::OutputFile file = platform::OutputFile::Create(path);
        if (!file.IsOpen()) return nullptr;
        return std::make_unique<PlatformFile>(std::move(file));
    }
    platform::FolderState QueryFolder(const std::u16string& path) override { return platform::QueryFolder(path); }
    bool CreateFolder(const std::u16string& path) override { return platform::CreateFolder(path); }
};

}  // namespace

RecordingFileSystem& PlatformRecordingFileSystem()
{
    static PlatformFiles files;
    return files;
}

bool EnsureFolder(RecordingFileSystem& files, const std::u16string& path)
{
    switch (files.QueryFolder(path)) {
    case platform::FolderState::Folder: return true;
    case platform::FolderState::NotAFolder: return false;
    case platform::FolderState::Missing: break;
    }
    // Another program may create it at the same moment; what counts is that it is a folder now.
    files.CreateFolder(path);
    return files.QueryFolder(path) == platform::FolderState::Folder;
}
