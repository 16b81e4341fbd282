// A fresh directory under /tmp for one test, removed with everything in it when the test ends.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

class ScopedTempDir {
public:
    // Makes /tmp/<prefix>XXXXXX. Without it no test can do anything sensible, and any fallback
    // directory would be removed in its place, so a failure stops the run.
    explicit ScopedTempDir(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "cannot make a temporary directory %s: %s\n", pattern.c_str(), std::strerror(errno));
            std::abort();
        }
        path_ = pattern + "/";
    }
    ~ScopedTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir(), ignored);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    // The directory with a trailing '/', ready to have names appended.
    const std::string& path() const { return path_; }
    // The same without the trailing '/', for code that joins with '/' itself.
    std::string dir() const { return path_.substr(0, path_.size() - 1); }
    std::string file(const std::string& name) const { return path_ + name; }

    // Writes `content` to `name` (relative to the directory), making the parent directories first.
    // Returns the full path.
    std::string write(const std::string& name, const std::string& content) const {
        const std::string full = file(name);
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path(), ignored);
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }

private:
    std::string path_;
};
