// Checks layout files the way the loader reads them, without building anything: unknown type
// names, unknown property names for the window's control kind, values that do not convert,
// duplicate control names and unknown styles, each with its file and line. For gamecore-tool
// and for tests; the loader itself skips such entries silently (or with one line).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace gx {

struct LayoutIssue {
    std::string file;
    int line = 0;
    std::string message;
    std::string text() const { return file + ":" + std::to_string(line) + ": " + message; }
};

class LayoutChecker {
public:
    // Styles known to the layouts: name -> GUI type.
    void addStyle(const std::string& name, int type) { styles_.emplace(name, type); }
    // Adds the styles of a style file; false (with an issue) when it does not parse.
    bool addStyleFile(const std::string& file, const std::string& text);
    // Checks one layout file's text; returns the number of issues it added.
    int checkLayout(const std::string& file, const std::string& text);
    const std::vector<LayoutIssue>& issues() const { return issues_; }
    int windowCount() const { return windows_; }

private:
    std::unordered_map<std::string, int> styles_;
    std::vector<LayoutIssue> issues_;
    int windows_ = 0;
};

}  // namespace gx
