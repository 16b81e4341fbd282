/*
 * Converts effect-file text to values and back, and supplies the emitters with random numbers,
 * colour sums and turned directions. The number readers share one path: sscanf tells whether a
 * number was present, countIfNone records a text without one, and the floating-point readers then
 * pass their results through finite(). The count is a single running total, so a caller who wants
 * to blame one value must call TakeBadNumberCount right after reading it. RandomDeviant only picks
 * an angle and leaves the turning to Deviant.
 */
#include "particle_system/particle_helper.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gx {

namespace {

// Patterns with fewer than four fields ignore the surplus arguments. The buffer holds the longest
// case: four values near the float limit take 43 characters each, 175 with the blanks between
// them.
ValueText format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c, d);
    return ValueText(buffer);
}

int g_badNumbers = 0;   // main thread only, like the whole subsystem

bool blank(const char* text) {
    for (; *text; ++text) {
        // The cast is needed because isspace is undefined for negative values, which a plain char
        // can hold for non-ASCII bytes.
        if (!std::isspace(static_cast<unsigned char>(*text))) return false;
    }
    return true;
}

void countIfNone(const char* text, int converted) {
    // sscanf returns 0 on a mismatch and a negative value at the end of the text, and both are
    // below 1. An empty or blank text is not counted, and a partial one such as "1 x" is not
    // either, since one number was converted.
    if (converted < 1 && !blank(text)) ++g_badNumbers;
}

// "nan" and "inf" read as numbers but are none: they become 0 and count as bad, so no effect
// computes with them and every value can be written back.
void finite(float& value) {
    if (!std::isfinite(value)) {
        value = 0;
        ++g_badNumbers;
    }
}

}  // namespace

int ParticleHelper::TakeBadNumberCount() {
    const int count = g_badNumbers;
    g_badNumbers = 0;
    return count;
}

float ParticleHelper::UnitRandom() { return static_cast<float>(std::rand() / 2147483648.0); }

// Draws one random number even when a equals b, so the sequence after a given seed does not depend
// on the values. The ends may be in falling order.
float ParticleHelper::RangeRandom(float a, float b) { return a + (b - a) * UnitRandom(); }

bool ParticleHelper::ParseBool(const char* text) {
    // Only the first four letters are compared, so "true " passes, while "TRUE", "1" and a null
    // pointer give false.
    return text && (std::strncmp(text, "true", 4) == 0 || std::strncmp(text, "True", 4) == 0);
}

int ParticleHelper::ParseInt(const char* text) {
    if (!text) return 0;
    int value = 0;
    // This scan only detects whether a number is there; the result comes from atoi, which gives 12
    // for "12abc" and 0 for "abc".
    countIfNone(text, std::sscanf(text, "%d", &value));
    return std::atoi(text);
}

float ParticleHelper::ParseFloat(const char* text) {
    if (!text) return 0.f;
    float value = 0;
    countIfNone(text, std::sscanf(text, "%f", &value));
    // A value such as 1e300 fits a double but becomes infinite as a float, so the check has to
    // come after the narrowing.
    float result = static_cast<float>(std::atof(text));
    finite(result);
    return result;
}

void ParticleHelper::ParseVec2(const char* text, Vec2& inout) {
    if (text) countIfNone(text, std::sscanf(text, "%f %f", &inout.x, &inout.y));
    finite(inout.x);
    finite(inout.y);
}

void ParticleHelper::ParseVec3(const char* text, Vec3& inout) {
    if (text) countIfNone(text, std::sscanf(text, "%f %f %f", &inout.x, &inout.y, &inout.z));
    // Runs over components the text did not supply as well, so a non-finite value already in inout
    // is also cleared. Reading "1 2" into (5, 6, 7) gives (1, 2, 7).
    for (int i = 0; i < 3; ++i) finite(inout[i]);
}

void ParticleHelper::ParseColor(const char* text, Color4F& inout) {
    if (text) countIfNone(text, std::sscanf(text, "%f %f %f %f", &inout.r, &inout.g, &inout.b, &inout.a));
    for (float* c : {&inout.r, &inout.g, &inout.b, &inout.a}) finite(*c);
}

Rect ParticleHelper::ParseRect(const char* text) {
    float left = -32, bottom = -32, right = 32, top = 32;
    if (text) countIfNone(text, std::sscanf(text, "%f %f %f %f", &left, &bottom, &right, &top));
    for (float* v : {&left, &bottom, &right, &top}) finite(*v);
    // A size beyond the float range is kept at its largest value instead of infinity.
    auto span = [](float from, float to) {
        // Subtracted as double, because -3e38 to 3e38 spans 6e38, which a float cannot hold.
        const double size = static_cast<double>(to) - from;
        return static_cast<float>(std::max(-static_cast<double>(FLT_MAX), std::min(static_cast<double>(FLT_MAX), size)));
    };
    // The file gives corners but Rect wants a size: "-10 -5 10 15" becomes origin (-10, -5) and
    // size 20 by 20. ToString writes the corners again.
    return Rect(left, bottom, span(left, right), span(bottom, top));
}

ValueText ParticleHelper::ToString(float value) { return format("%.2f", value); }

ValueText ParticleHelper::ToString(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return ValueText(buffer);
}

ValueText ParticleHelper::ToString(bool value) { return ValueText(value ? "true" : "false"); }

ValueText ParticleHelper::ToString(const Vec2& v) { return format("%.2f %.2f", v.x, v.y); }

ValueText ParticleHelper::ToString(const Vec3& v) { return format("%.2f %.2f %.2f", v.x, v.y, v.z); }

ValueText ParticleHelper::ToString(const Color4F& c) { return format("%.2f %.2f %.2f %.2f", c.r, c.g, c.b, c.a); }

ValueText ParticleHelper::ToString(const Rect& r) {
    return format("%.2f %.2f %.2f %.2f", r.getMinX(), r.getMinY(), r.getMaxX(), r.getMaxY());
}

void ParticleHelper::SubColour(Color4F& out, const Color4F& a, const Color4F& b) {
    // The result is built before it is assigned, so out may be the same object as a or b. Nothing
    // is clamped, since a difference may rightly be negative.
    out = Color4F(a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a);
}

void ParticleHelper::AddColour(Color4F& out, const Color4F& a, const Color4F& b) {
    out = Color4F(a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a);
}

void ParticleHelper::ScaleColour(Color4F& c, float f) { c = Color4F(c.r * f, c.g * f, c.b * f, c.a * f); }

void ParticleHelper::SaturateColor(Color4F& c) {
    auto unit = [](float v) { return std::min(1.f, std::max(0.f, v)); };
    c = Color4F(unit(c.r), unit(c.g), unit(c.b), unit(c.a));
}

Vec3 ParticleHelper::Normalise(const Vec3& v, const Vec3& fallback) {
    const float largest = std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z)));
    if (!(largest > 0) || !std::isfinite(largest)) return fallback;
    // For (3e30, 4e30, 0) the squares would overflow a float. Divided by 4e30 it is (0.75, 1, 0)
    // with length 1.25, which gives (0.6, 0.8, 0).
    const Vec3 scaled = v / largest;
    return scaled / glm::length(scaled);
}

Vec3 ParticleHelper::Perpendicular(const Vec3& v) {
    Vec3 p = glm::cross(v, Vec3(1, 0, 0));
    // A vector along x has no cross product with the x axis, so y is used instead: (2, 0, 0) gives
    // (0, 0, 2) and finally (0, 0, 1).
    if (glm::dot(p, p) < 0.000001f) p = glm::cross(v, Vec3(0, 1, 0));
    const float length = glm::length(p);
    return length > 0 ? p / length : p;
}

Vec3 ParticleHelper::Deviant(float angleDegrees, float upTurnRadians, const Vec3& up, const Vec3& dir) {
    const float dirLength = glm::length(dir);
    if (dirLength <= 0) return dir;
    // First up is spun about dir, which chooses the side to lean to; then dir is tilted about that
    // new up, keeping its length. With dir (1, 0, 0), up (0, 1, 0), no spin and 90 degrees the
    // result is (0, 0, -1). Both axes are divided by their length because angleAxis expects unit
    // vectors.
    const Vec3 turnedUp = glm::angleAxis(upTurnRadians, dir / dirLength) * up;
    const float upLength = glm::length(turnedUp);
    if (upLength <= 0) return dir;
    return glm::angleAxis(angleDegrees * kDegreesToRadians, turnedUp / upLength) * dir;
}

Vec3 ParticleHelper::RandomDeviant(float angleDegrees, const Vec3& up, const Vec3& dir) {
    return Deviant(angleDegrees, UnitRandom() * 6.2831853f, up, dir);
}

}  // namespace gx
