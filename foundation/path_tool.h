// Path strings and file helpers of the native side: the update flow, the download manager and the
// resource service's download tasks test, measure, delete and save files with them, create the
// directory chains those files live in, and compare downloaded files by their MD5 text.
//
// Paths are byte strings in the file system's encoding. "/" and "\" both separate on input; "/" is
// what comes out. Nothing here keeps state, so every operation may be called from any thread (two
// callers writing one path at the same time are not coordinated).
#pragma once

#include <string>
#include <vector>

namespace gx {

class PathTool {
public:
    PathTool() = default;
    ~PathTool() = default;

    // ---- path strings ----

    // Every "\" becomes "/".
    static std::string NormalizePath(const std::string& path);
    // Every occurrence of `from` (not empty) replaced by `to`, left to right; the scan resumes
    // after the inserted text, so inserted text is never rescanned.
    static std::string StringReplace(const std::string& s, const std::string& from, const std::string& to);
    // The parts of a path, without empty ones. A leading "http://" or "ftp://" (any case) becomes
    // a first part written in lower case: "HTTP://Host/x" -> "http://", "Host", "x".
    static std::vector<std::string> BreakPaths(const std::string& path);
    // The parts joined with "/". A part that already ends in "/" (the scheme part of BreakPaths)
    // is not given a second one, so a broken URL joins back into a URL.
    static std::string GeneratePathFromStrVec(const std::vector<std::string>& parts);
    // The path without its last part; absolute stays absolute. "/data/x/y.bin" -> "/data/x",
    // "c" -> "".
    static std::string GetParentPath(const std::string& path);
    // `relative` applied to `base` part by part: ".." drops the last part collected so far, "." is
    // skipped. "a/b" + "../c/./d" -> "a/c/d"; absolute when `base` is.
    static std::string CombinePath(const std::string& base, const std::string& relative);
    // Splits at any character of `delimiters`; empty parts are dropped (an empty `s` gives one
    // empty part). With maxSplits = n > 0 at most n parts are cut off and the last part holds the
    // rest. keepDelimiters adds each run of delimiters after the part it ends.
    static std::vector<std::string> StringSplit(const std::string& s, const std::string& delimiters,
                                                unsigned int maxSplits = 0, bool keepDelimiters = false);
    // False for an empty or longer prefix. With lowerCase the head of `s` is folded before the
    // comparison (the prefix is not, so pass it in lower case).
    static bool StringStartWith(const std::string& s, const std::string& prefix, bool lowerCase = true);
    // A to Z become a to z; every other byte stays.
    static void StringToLowerCase(std::string& s);
    // Removes spaces, tabs and carriage returns (not newlines) from the chosen ends.
    static void StringTrim(std::string& s, bool left = true, bool right = true);

    // ---- files ----

    // The path can be queried (a directory counts).
    static bool IsFileExsit(const std::string& path);
    // `size` is 0 first; on success the file's size, truncated to 32 bits.
    static bool GetFileSize(const std::string& path, unsigned int& size);
    static bool DeleteFileInDisk(const std::string& path);
    // Creates every missing directory of the chain (mode 0777). False only when a component
    // exists as something other than a directory, or the path is 1024 bytes or longer.
    static bool CreateDirectoryInDisk(const std::string& path);
    // Replaces the file with `len` bytes, creating its directories. False when an existing file
    // cannot be deleted, the file cannot be opened, or the bytes do not all reach it.
    static bool SaveDataToFile(const std::string& path, const unsigned char* data, unsigned int len);
    // As SaveDataToFile, but an existing file is left as it is (and that is success).
    static bool SaveDataToFileNoExist(const std::string& path, const unsigned char* data, unsigned int len);
    // Writes `len` bytes to the target (its directories created when it does not exist yet) and
    // logs the outcome.
    static bool CopyFileToTarget(const unsigned char* data, int len, const std::string& targetPath);

    // ---- digests ----

    // 32 upper-case hex digits of the MD5 digest. An empty input, and a file that is missing or
    // cannot be read, give 32 '0' characters, so comparing them with a listed digest fails.
    static std::string GetFileMd5(const std::string& path);
    static std::string GetStringMd5(const std::string& s);

    // Where CopyFileToTarget's lines go; the default writes them to standard error. The engine
    // installs its log here. May be called from any thread.
    using LogSink = void (*)(bool error, const char* line);
    static void setLogSink(LogSink sink);
};

}  // namespace gx
