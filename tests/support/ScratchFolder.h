#pragma once

#include <filesystem>
#include <string>

// A fresh folder for one test, removed with everything in it afterwards.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return Root; }
    std::string operator/(const std::string& name) const { return (Root / name).string(); }

    // Writes a file below the folder, making its folders; returns its path.
    std::string Write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path Root;
};

std::string ReadFile(const std::string& path);
