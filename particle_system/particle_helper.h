// Shared helpers of the particle subsystem: random numbers, tolerant comparisons, the text forms
// of effect-file values, colour arithmetic and the direction helpers of the emitters.
//
// All randomness is the C library's rand(), never reseeded here: a test seeds it with srand() and
// gets the same effect again.
#pragma once

#include "engine/base/types.h"
#include "foundation/cry_stack_string.h"

namespace gx {

// A value formatted for an effect file. Returned by value: no shared buffer to overwrite.
using ValueText = CryStackStringT<char, 256>;

struct ParticleHelper {
    static float UnitRandom();                  // rand() / 2^31: [0, 1)
    static float RangeRandom(float a, float b);  // a + (b - a) x UnitRandom()
    static float SymmetricRandom() { return RangeRandom(-1.f, 1.f); }   // [-1, 1)

    static bool IsEqual(float a, float b) { return a - b <= 0.00001f && b - a <= 0.00001f; }
    static bool IsEqual(int a, int b) { return a == b; }
    static bool IsEqual(bool a, bool b) { return a == b; }
    static bool IsEqual(const Vec2& a, const Vec2& b) { return IsEqual(a.x, b.x) && IsEqual(a.y, b.y); }
    static bool IsEqual(const Vec3& a, const Vec3& b) {
        return IsEqual(a.x, b.x) && IsEqual(a.y, b.y) && IsEqual(a.z, b.z);
    }
    static bool IsEqual(const Color4F& a, const Color4F& b) {
        return IsEqual(a.r, b.r) && IsEqual(a.g, b.g) && IsEqual(a.b, b.b) && IsEqual(a.a, b.a);
    }

    // Readers. Vector, colour and rectangle parsers overwrite only the components present. A text
    // with no number where one is wanted reads as 0 (or leaves the components) and is counted:
    // the effect reader takes the count after each key to report the element.
    static int TakeBadNumberCount();
    static bool ParseBool(const char* text);   // true when the text begins with "true" or "True"
    static int ParseInt(const char* text);
    static float ParseFloat(const char* text);
    static void ParseVec2(const char* text, Vec2& inout);
    static void ParseVec3(const char* text, Vec3& inout);
    static void ParseColor(const char* text, Color4F& inout);
    // "left bottom right top"; missing values read as -32 -32 32 32.
    static Rect ParseRect(const char* text);

    // Writers: two decimals, blanks between components.
    static ValueText ToString(float value);
    static ValueText ToString(int value);
    static ValueText ToString(bool value);
    static ValueText ToString(const Vec2& value);
    static ValueText ToString(const Vec3& value);
    static ValueText ToString(const Color4F& value);
    static ValueText ToString(const Rect& value);   // left bottom right top

    static void SubColour(Color4F& out, const Color4F& a, const Color4F& b);
    static void AddColour(Color4F& out, const Color4F& a, const Color4F& b);
    static void ScaleColour(Color4F& c, float f);
    static void SaturateColor(Color4F& c);

    // v at unit length, scaled first so that huge components cannot overflow the length;
    // fallback for a zero or non-finite vector.
    static Vec3 Normalise(const Vec3& v, const Vec3& fallback);
    // A unit vector perpendicular to v.
    static Vec3 Perpendicular(const Vec3& v);
    // dir turned by angle degrees away from itself, around a random position about dir (the
    // random turn of up); up must be perpendicular to dir.
    static Vec3 RandomDeviant(float angleDegrees, const Vec3& up, const Vec3& dir);
    // The same with a given turn of up (radians) instead of a random one.
    static Vec3 Deviant(float angleDegrees, float upTurnRadians, const Vec3& up, const Vec3& dir);
};

// Splits text at '|' and calls f(segment) for each non-empty segment (a zero-terminated copy).
template <class F>
void ForEachSegment(const char* text, F f) {
    if (!text) return;
    CryStackStringT<char, 256> segment;
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == '|' || *p == '\0') {
            if (p > start) {
                segment.assign(start, static_cast<size_t>(p - start));
                f(segment.c_str());
            }
            if (*p == '\0') break;
            start = p + 1;
        }
    }
}

constexpr float kDegreesToRadians = 0.017453f;

}  // namespace gx
