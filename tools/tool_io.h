// Small file helpers shared by the gamecore-tool commands.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tool {

// Moves whole files between disk and memory, tests and creates directories, and reports progress
// on standard error. The file functions return false and put a message starting with the path in
// error, while the directory helpers return only a bool. readWholeFile appends fixed-size chunks
// until fread returns 0, so it needs no size beforehand, and then asks ferror whether that was the
// end or a failure.
inline bool readWholeFile(const std::string& path, std::vector<unsigned char>& out, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    out.clear();
    unsigned char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) out.insert(out.end(), chunk, chunk + n);
    bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok) error = path + ": read error";
    return ok;
}

inline bool writeWholeFile(const std::string& path, const unsigned char* bytes, size_t size, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = (size == 0 || std::fwrite(bytes, 1, size, file) == size);
    // fclose writes out what stdio still buffers, so a full disk may show up only here. It stands
    // left of && so that the file is closed even after a short write.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) error = path + ": write error";
    return ok;
}

inline bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline bool isRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Creates every missing directory of `path`.
inline bool makeDirectories(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        // Parents come first: "a/b" yields "a", then "a/b".
        if (at != path.size() && path[at] != '/') continue;
        std::string prefix = path.substr(0, at);
        if (!isDirectory(prefix) && mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Progress of long runs over many bytes: a line per `step` bytes on standard error, only when
// it is a terminal (scripts and logs stay quiet).
class Progress {
public:
    Progress(const char* program, const char* what, unsigned long long step = 64ull << 20)
        : program_(program), what_(what), step_(step), shown_(isatty(STDERR_FILENO) != 0) {}
    void add(unsigned long long bytes) {
        done_ += bytes;
        if (!shown_ || done_ < next_) return;
        // The next line is due at the next multiple of step_: with 64 MB steps, reaching 150 MB
        // moves it to 192 MB, so one large add prints once.
        next_ = (done_ / step_ + 1) * step_;
        std::fprintf(stderr, "%s: %s %llu MB\n", program_, what_, done_ >> 20);
    }
    static void addStored(const char*, unsigned int storedBytes, void* self) {
        static_cast<Progress*>(self)->add(storedBytes);
    }

private:
    const char* program_;
    const char* what_;
    unsigned long long step_;
    bool shown_;
    unsigned long long done_ = 0;
    // Initialised from step_, which must stay declared above it.
    unsigned long long next_ = step_;
};

}  // namespace tool
