/*
 * Breaks paths into parts and joins them again, and reads, writes and digests files through C
 * stdio and POSIX calls. The path functions meet in one form, a vector of parts: BreakPaths
 * produces it through StringSplit, GetParentPath and CombinePath edit it, and
 * GeneratePathFromStrVec turns it back into text. Splitting loses a leading separator, so those
 * two callers put it back. Writers create the parent directories before opening a file and count a
 * write as done only once closing succeeds. The log sink pointer is the one piece of mutable
 * shared state.
 */
#include "foundation/path_tool.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

#include "foundation/md5.h"

namespace gx {

namespace {

const char kTrimmed[] = " \t\r";
// Lower case, because StringStartWith folds only the head of the path and not the prefix. The
// longest entry has 7 characters plus its terminator, which fills the 8 bytes.
const char kSchemes[][8] = {"http://", "ftp://"};
constexpr size_t kDirectoryBufferSize = 1024;
constexpr size_t kDigestChunk = 64 * 1024;

void writePathLineToStderr(bool error, const char* line) {
    (void)error;
    std::fprintf(stderr, "%s\n", line);
}

// Atomic so that setLogSink can swap it while another thread logs. It is never null, which lets
// logLine call it unchecked.
std::atomic<PathTool::LogSink> g_pathToolLogSink{&writePathLineToStderr};

// The format must hold exactly one %s, for the path. Text beyond 1023 characters is cut.
void logLine(bool error, const char* format, const std::string& path) {
    char line[1024];
    std::snprintf(line, sizeof(line), format, path.c_str());
    g_pathToolLogSink.load()(error, line);
}

bool startsWithSeparator(const std::string& path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }

bool isDirectory(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

const std::string& zeroDigest() {
    static const std::string zeros(32, '0');
    return zeros;
}

// The MD5 text of what was fed, in pieces so that a file of any size is digested without holding
// it in memory. Zero-length input keeps the all-zero digest (callers rely on it meaning "nothing
// there").
class Md5Text {
public:
    Md5Text() { ok_ = MD5Init(&context_); }
    void update(const void* data, size_t len) {
        // Leaves fed_ false, so empty input ends as zeros in text() and not as the MD5 of an empty
        // message.
        if (len == 0) return;
        fed_ = true;
        // A failure sticks: once ok_ is false no later piece is digested and text() gives the zero
        // digest.
        ok_ = ok_ && MD5Update(&context_, data, len);
    }
    std::string text() {
        unsigned char digest[kMD5DigestBytes];
        if (!fed_ || !ok_ || !MD5Final(digest, &context_)) return zeroDigest();
        char hex[2 * kMD5DigestBytes + 1] = {};
        MD52String(hex, digest);
        return hex;
    }

private:
    MD5Context context_;
    bool ok_ = false;
    bool fed_ = false;
};

// Steps 2 to 4 of saving: directories, open, write. Every byte must reach the file.
bool writeWholeFile(const std::string& path, const unsigned char* data, unsigned int len) {
    PathTool::CreateDirectoryInDisk(PathTool::GetParentPath(path));   // a failure shows at fopen
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // A zero length skips fwrite, so data is not touched then and may be null.
    bool written = len == 0 || std::fwrite(data, 1, len, file) == len;
    // Closing flushes stdio's buffer, so a full disk may show only here. It runs after a short
    // write too, to release the handle.
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace

// ---- path strings ----

std::string PathTool::NormalizePath(const std::string& path) {
    std::string out = path;
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

std::string PathTool::StringReplace(const std::string& s, const std::string& from, const std::string& to) {
    // An empty string is found at every position, so the loop below would never end.
    if (from.empty()) return s;
    std::string out = s;
    size_t pos = 0;
    while ((pos = out.find(from, pos)) != std::string::npos) {
        out.replace(pos, from.size(), to);
        // Stepping over the inserted text also guarantees an end when `to` contains `from`, as in
        // "a" to "aa".
        pos += to.size();
    }
    return out;
}

std::vector<std::string> PathTool::BreakPaths(const std::string& path) {
    // Normalizing first lets the scheme match with either separator and leaves "/" as the only
    // delimiter to split at.
    std::string rest = NormalizePath(path);
    const char* scheme = nullptr;
    for (const char* candidate : kSchemes) {
        if (StringStartWith(rest, candidate, true)) {
            scheme = candidate;
            rest.erase(0, std::strlen(candidate));
            break;
        }
    }
    std::vector<std::string> parts = StringSplit(rest, "/", 0, false);
    if (scheme) parts.insert(parts.begin(), scheme);
    return parts;
}

std::string PathTool::GeneratePathFromStrVec(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && !(out.size() > 0 && out.back() == '/')) out += '/';
        out += parts[i];
    }
    return out;
}

std::string PathTool::GetParentPath(const std::string& path) {
    std::vector<std::string> parts = BreakPaths(path);
    // The root "/" has no parts, so there is nothing to drop and the result stays "/".
    if (!parts.empty()) parts.pop_back();
    std::string parent = GeneratePathFromStrVec(parts);
    return startsWithSeparator(path) ? "/" + parent : parent;
}

std::string PathTool::CombinePath(const std::string& base, const std::string& relative) {
    std::vector<std::string> parts = BreakPaths(base);
    // Only the parts of `relative` are resolved; "." and ".." inside `base` stay. A leading
    // separator in `relative` has no effect: "/a" + "/b" gives "/a/b".
    for (const std::string& part : BreakPaths(relative)) {
        if (part == "..") {
            // Surplus ".." parts are ignored: "a" + "../../b" gives "b".
            if (!parts.empty()) parts.pop_back();
        } else if (part != ".") {
            parts.push_back(part);
        }
    }
    std::string combined = GeneratePathFromStrVec(parts);
    return startsWithSeparator(base) ? "/" + combined : combined;
}

std::vector<std::string> PathTool::StringSplit(const std::string& s, const std::string& delimiters,
                                               unsigned int maxSplits, bool keepDelimiters) {
    const size_t npos = std::string::npos;
    std::vector<std::string> parts;
    parts.reserve(maxSplits ? maxSplits + 1 : 10);
    size_t start = 0;
    size_t pos = 0;
    unsigned int splits = 0;
    do {
        pos = s.find_first_of(delimiters, start);
        if (pos == start) {
            // An empty part (or, once start ran off the end, the last round): nothing to append.
            if (pos == npos) break;
            start = pos + 1;
        } else if (pos == npos || (maxSplits && splits == maxSplits)) {
            // No delimiter is left or the limit is reached. "a,b,c" with maxSplits 1 cuts off "a"
            // in the first round and appends "b,c" here.
            parts.push_back(s.substr(start));
            break;
        } else {
            parts.push_back(s.substr(start, pos - start));
            if (keepDelimiters) {
                // The whole run is kept as one part: "a,,b" gives "a", ",,", "b".
                size_t runEnd = s.find_first_not_of(delimiters, pos);
                parts.push_back(s.substr(pos, runEnd == npos ? npos : runEnd - pos));
            }
            start = pos + 1;
        }
        // Skips the rest of the run, so no empty part arises between neighbouring delimiters.
        // After trailing delimiters start becomes npos, which ends the next round without
        // appending.
        start = s.find_first_not_of(delimiters, start);
        ++splits;
    } while (pos != npos);
    return parts;
}

bool PathTool::StringStartWith(const std::string& s, const std::string& prefix, bool lowerCase) {
    if (prefix.empty() || prefix.size() > s.size()) return false;
    std::string head = s.substr(0, prefix.size());
    if (lowerCase) StringToLowerCase(head);
    return head == prefix;
}

void PathTool::StringToLowerCase(std::string& s) {
    for (char& c : s) {
        // Plain ASCII arithmetic, independent of the locale, so bytes of multi-byte characters are
        // left intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

void PathTool::StringTrim(std::string& s, bool left, bool right) {
    if (right) {
        size_t last = s.find_last_not_of(kTrimmed);
        // When every character is trimmable, last is npos and the string is emptied.
        s.erase(last == std::string::npos ? 0 : last + 1);
    }
    if (left) s.erase(0, s.find_first_not_of(kTrimmed));   // npos erases everything
}

// ---- files ----

bool PathTool::IsFileExsit(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool PathTool::GetFileSize(const std::string& path, unsigned int& size) {
    size = 0;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    // Sizes wrap at 4 GiB: a 5 GiB file reports 1 GiB.
    size = static_cast<unsigned int>(info.st_size);
    return true;
}

bool PathTool::DeleteFileInDisk(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool PathTool::CreateDirectoryInDisk(const std::string& path) {
    // A path of 1023 bytes still fits with its terminator, since the slash added after a component
    // overwrites the terminator.
    if (path.size() >= kDirectoryBufferSize) return false;
    char built[kDirectoryBufferSize];
    size_t length = 0;
    if (!path.empty() && path[0] == '/') built[length++] = '/';
    size_t pos = 0;
    while (pos < path.size()) {
        // Skips a whole run of separators, so "/a//b" creates "/a" and then "/a/b".
        size_t begin = path.find_first_not_of("/\\", pos);
        if (begin == std::string::npos) break;
        size_t end = path.find_first_of("/\\", begin);
        if (end == std::string::npos) end = path.size();
        // The built path is never longer than the path itself, so it fits the buffer.
        std::memcpy(built + length, path.data() + begin, end - begin);
        length += end - begin;
        built[length] = '\0';
        // mkdir also fails for a directory that already exists, so its result alone decides
        // nothing. Other failures, such as a missing permission, pass here and surface when the
        // caller opens its file.
        if (mkdir(built, 0777) != 0 && IsFileExsit(built) && !isDirectory(built)) return false;
        built[length++] = '/';
        pos = end;
    }
    return true;
}

bool PathTool::SaveDataToFile(const std::string& path, const unsigned char* data, unsigned int len) {
    // Removing the old name first means the write creates a new file; a process that still has the
    // old one open keeps its contents.
    if (IsFileExsit(path) && !DeleteFileInDisk(path)) return false;
    return writeWholeFile(path, data, len);
}

bool PathTool::SaveDataToFileNoExist(const std::string& path, const unsigned char* data, unsigned int len) {
    // Existence alone decides: neither the length nor the contents are compared with data.
    if (IsFileExsit(path)) return true;
    return writeWholeFile(path, data, len);
}

bool PathTool::CopyFileToTarget(const unsigned char* data, int len, const std::string& targetPath) {
    // An existing target proves that its directories exist, so the work is needed only for a new
    // one.
    if (!IsFileExsit(targetPath)) CreateDirectoryInDisk(GetParentPath(targetPath));
    FILE* file = std::fopen(targetPath.c_str(), "wb+");
    if (!file) {
        logLine(true, "PathTool::CopyFileToTarget open tar_path failed:%s", targetPath);
        return false;
    }
    // The data is written as a single item, so a result of 1 means all len bytes were taken.
    // fwrite returns 0 for a zero-sized item, hence the separate case; a negative len counts as a
    // failure.
    bool written = len == 0 || (len > 0 && std::fwrite(data, static_cast<size_t>(len), 1, file) == 1);
    bool closed = std::fclose(file) == 0;
    if (written && closed) {
        logLine(false, "PathTool::CopyFileToTarget Succeeded!!!  tar_path:%s", targetPath);
        return true;
    }
    logLine(true, "PathTool::CopyFileToTarget failed!!!  tar_path:%s", targetPath);
    return false;
}

// ---- digests ----

std::string PathTool::GetFileMd5(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return zeroDigest();
    Md5Text md5;
    std::vector<unsigned char> chunk(kDigestChunk);
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) md5.update(chunk.data(), got);
    // fread returns 0 both at the end and on an error. Only ferror tells them apart, and it must
    // be asked before the file is closed.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // A file that could not be read to its end has no trustworthy digest.
    return failed ? zeroDigest() : md5.text();
}

std::string PathTool::GetStringMd5(const std::string& s) {
    Md5Text md5;
    md5.update(s.data(), s.size());
    return md5.text();
}

// Null restores the default sink, which keeps the stored pointer callable.
void PathTool::setLogSink(LogSink sink) { g_pathToolLogSink.store(sink ? sink : &writePathLineToStderr); }

}  // namespace gx
