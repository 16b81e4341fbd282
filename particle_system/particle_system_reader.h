// Effect files: XML read in place with rapidxml into a template system, and written back with
// tinyxml2 in the same format (a file read and written back reads the same).
//
// Problems are logged as one line naming the file, the line and the element, and collected in an
// EffectReport for gamecore-tool. The reader always leaves a valid object behind: an emitter or
// affector of an unknown type is left out, a renderer of an unknown type becomes a Billboard.
// Input is bounded: files above kMaxFileBytes and nesting deeper than kMaxDepth are refused.
#pragma once

#include <string>
#include <vector>

namespace gx {

class MyParticleSystem;

struct EffectIssue {
    enum Severity { kWarning, kError };
    Severity severity;
    int line;              // 1-based; 0 when unknown
    std::string element;   // the element name, or "" for the document
    std::string message;
};

struct EffectReport {
    std::vector<EffectIssue> issues;
    bool HasErrors() const;
};

class ParticleSystemReader {
public:
    static constexpr size_t kMaxFileBytes = 16u << 20;
    static constexpr int kMaxDepth = 64;

    virtual ~ParticleSystemReader() = default;
    // text need not be zero-terminated; it is copied.
    virtual MyParticleSystem* ParseBuffer(const char* text, const char* name, int length);
    virtual MyParticleSystem* ParseFile(const char* path, const char* name);
    virtual bool SaveScript(MyParticleSystem* system, const char* path);

    // The same, with the problems collected into report (may be null) and the file named in them.
    MyParticleSystem* ParseBuffer(const char* text, size_t length, const char* name, const char* fileName,
                                  EffectReport* report);
    // The document as text.
    static std::string WriteToString(const MyParticleSystem* system);
};

}  // namespace gx
