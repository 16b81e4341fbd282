// Text forms of property values: booleans, numbers, points, sizes, rectangles and colours, as
// layout files, style files and effect files write them. Readers never fail: text that does not
// read gives the format's zero (0, false, opaque black); non-finite numbers read as 0. Writers
// return std::string. isValid says whether a text reads as written (for checking tools).
#pragma once

#include <string>

#include "engine/base/types.h"

namespace gx {

enum class ValueFormat { Bool, Int, Real, Point, Size, Rect, Color3, Color4, Text, Option, Image };

class StrConv {
public:
    // True for a text beginning with "true", "yes" or "1"; false otherwise (case-sensitive).
    static bool parseBool(const char* text);
    static int parseInt(const char* text);
    static float parseReal(const char* text);
    static Vec2 parsePoint(const char* text);    // "{x, y}"
    static Size parseSize(const char* text);     // "{w, h}"
    static Rect parseRect(const char* text);     // "{{x, y},{w, h}}"
    static Color3B parseColor3(const char* text);   // "AARRGGBB" hexadecimal, alpha ignored
    static Color4B parseColor4(const char* text);

    static std::string boolToStr(bool value);        // "true" / "false"
    static std::string boolToYesNo(bool value);      // "yes" / "no"
    static std::string intToStr(int value);
    static std::string realToStr(float value);       // "%.1f"
    static std::string pointToStr(Vec2 value);       // "{%.1f, %.1f}"
    static std::string sizeToStr(const Size& value); // "{%.0f, %.0f}"
    static std::string rectToStr(const Rect& value); // "{{%.0f, %.0f},{%.0f, %.0f}}"
    static std::string color3ToStr(const Color3B& value);   // "FFRRGGBB"
    static std::string color4ToStr(const Color4B& value);   // "AARRGGBB"

    static bool isValid(ValueFormat format, const char* text);
};

}  // namespace gx
