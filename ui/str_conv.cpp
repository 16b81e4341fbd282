/*
 * Converts property values between text and typed form. The readers share a cursor, a pointer that
 * each helper moves past what it has consumed, so pairs are built from floats and rectangles from
 * pairs. The parse methods turn a failed read into a default, while isValid runs much the same
 * reading steps and reports the failure instead. Reading stops once a value is complete, so
 * whatever follows it is ignored. The writers print with fixed precision, so a value written and
 * read back can differ from the original.
 */
#include "ui/str_conv.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace gx {
namespace {

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

const char* skipSpace(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    return p;
}

// A decimal float at p (after spaces and an optional '+'); finite or refused. from_chars is
// several times faster than strtof and layouts are full of numbers.
bool readFloat(const char*& p, float& out) {
    const char* at = skipSpace(p);
    // from_chars takes no leading '+', so one is skipped here. In "+-5" it stays, which makes the
    // read fail rather than yield -5.
    if (*at == '+' && at[1] != '-') ++at;
    float value = 0;
    const std::from_chars_result r = std::from_chars(at, at + std::strlen(at), value);
    // from_chars also accepts "inf" and "nan", hence the finite check. On failure neither out nor
    // p has changed.
    if (r.ec != std::errc() || !std::isfinite(value)) return false;
    out = value;
    p = r.ptr;
    return true;
}

// Spaces before c are consumed even when c does not match, so after a failure the cursor should be
// dropped, not reused.
bool expect(const char*& p, char c) {
    p = skipSpace(p);
    if (*p != c) return false;
    ++p;
    return true;
}

// "{a, b}" at p.
bool readPair(const char*& p, float& a, float& b) {
    return expect(p, '{') && readFloat(p, a) && expect(p, ',') && readFloat(p, b) && expect(p, '}');
}

bool readRect(const char* text, Rect& out) {
    const char* p = text;
    float x = 0, y = 0, w = 0, h = 0;
    // The steps run left to right and stop at the first mismatch; out is written only after the
    // last brace, so a half-read rectangle never gets out.
    if (!expect(p, '{') || !readPair(p, x, y) || !expect(p, ',') || !readPair(p, w, h) || !expect(p, '}')) return false;
    out = Rect(x, y, w, h);
    return true;
}

// Up to 8 hexadecimal digits after spaces, into a value that starts as opaque black.
bool readHex(const char* text, uint32_t& out) {
    const char* p = skipSpace(text);
    uint32_t value = 0;
    int digits = 0;
    for (; digits < 8; ++digits, ++p) {
        const char c = *p;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) break;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    // With no digits out keeps the caller's preset. Fewer than eight digits fill from the low end:
    // "FF" gives 0x000000FF, which is blue 255 with alpha 0.
    if (digits == 0) return false;
    out = value;
    return true;
}

// Serves one to four numbers: printf ignores arguments beyond those the format uses. The result
// holds at most 159 characters.
std::string format(const char* fmt, double a, double b = 0, double c = 0, double d = 0) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, fmt, a, b, c, d);
    return buffer;
}

}  // namespace

bool StrConv::parseBool(const char* text) {
    if (!text) return false;
    return startsWith(text, "true") || startsWith(text, "yes") || startsWith(text, "1");
}

// Out-of-range numbers saturate rather than wrap.
int StrConv::parseInt(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // No digits were found. Trailing text is accepted, so "12px" gives 12.
    if (end == text) return 0;
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

float StrConv::parseReal(const char* text) {
    if (!text) return 0;
    const char* p = text;
    float value = 0;
    return readFloat(p, value) ? value : 0;
}

Vec2 StrConv::parsePoint(const char* text) {
    const char* p = text ? text : "";
    float x = 0, y = 0;
    // Both numbers must read: "{3, x}" gives (0, 0), not (3, 0).
    return readPair(p, x, y) ? Vec2(x, y) : Vec2(0, 0);
}

Size StrConv::parseSize(const char* text) {
    const char* p = text ? text : "";
    float w = 0, h = 0;
    return readPair(p, w, h) ? Size(w, h) : Size();
}

Rect StrConv::parseRect(const char* text) {
    Rect rect;
    return text && readRect(text, rect) ? rect : Rect();
}

Color3B StrConv::parseColor3(const char* text) {
    uint32_t v = 0xFF000000u;
    if (text) readHex(text, v);
    return Color3B{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

Color4B StrConv::parseColor4(const char* text) {
    uint32_t v = 0xFF000000u;
    if (text) readHex(text, v);
    // The top byte is alpha: "80FF0010" gives a 128, r 255, g 0, b 16.
    return Color4B{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
                   static_cast<uint8_t>(v >> 24)};
}

std::string StrConv::boolToStr(bool value) { return value ? "true" : "false"; }
std::string StrConv::boolToYesNo(bool value) { return value ? "yes" : "no"; }
std::string StrConv::intToStr(int value) { return std::to_string(value); }
// One decimal is kept, so 1.26 is written as "1.3".
std::string StrConv::realToStr(float value) { return format("%.1f", value); }
std::string StrConv::pointToStr(Vec2 value) { return format("{%.1f, %.1f}", value.x, value.y); }
std::string StrConv::sizeToStr(const Size& value) { return format("{%.0f, %.0f}", value.width, value.height); }

std::string StrConv::rectToStr(const Rect& value) {
    return format("{{%.0f, %.0f},{%.0f, %.0f}}", value.origin.x, value.origin.y, value.size.width, value.size.height);
}

std::string StrConv::color3ToStr(const Color3B& c) {
    char buffer[16];
    // The unsigned factors place each channel in its own byte, so the sums never carry: r 255, g
    // 128, b 0 gives "FFFF8000".
    std::snprintf(buffer, sizeof buffer, "%.8X", 0xFF000000u + c.r * 65536u + c.g * 256u + c.b);
    return buffer;
}

std::string StrConv::color4ToStr(const Color4B& c) {
    char buffer[16];
    // The unsigned factor matters for alpha, since 255 * 16777216 does not fit a 32-bit signed
    // int.
    std::snprintf(buffer, sizeof buffer, "%.8X", c.a * 16777216u + c.r * 65536u + c.g * 256u + c.b);
    return buffer;
}

bool StrConv::isValid(ValueFormat format, const char* text) {
    const char* p = text ? text : "";
    float a = 0, b = 0;
    uint32_t hex = 0;
    Rect rect;
    switch (format) {
        case ValueFormat::Bool:
            return startsWith(p, "true") || startsWith(p, "yes") || startsWith(p, "1") || startsWith(p, "false") ||
                   startsWith(p, "no") || startsWith(p, "0");
        case ValueFormat::Int: {
            char* end = nullptr;
            errno = 0;
            const long v = std::strtol(p, &end, 10);
            // The errno test catches overflow where long is no wider than int; there strtol's
            // clamped result would pass the range checks.
            return end != p && errno == 0 && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
        }
        case ValueFormat::Real: return readFloat(p, a);
        case ValueFormat::Point:
        case ValueFormat::Size: return readPair(p, a, b);
        case ValueFormat::Rect: return readRect(p, rect);
        case ValueFormat::Color3:
        case ValueFormat::Color4: return readHex(p, hex);
        case ValueFormat::Text:
        case ValueFormat::Option:   // checked against the property's tokens by the caller
        case ValueFormat::Image: return true;
    }
    return false;
}

}  // namespace gx
