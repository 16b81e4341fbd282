// A particle parameter that is fixed, random in a range, or a curve of control points over x in
// 0 ... 1. Emitters evaluate theirs at the effect's cycle phase, affectors and renderers at a
// particle's age fraction. Attributes are owned by the object holding them and recycled through
// the data manager's free list (CreateDynamicAttribute / FreeDynamicAttribute).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/base/types.h"
#include "particle_system/simple_spline.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace gx {

enum DynamicAttributeType { DAT_NONE = 0, DAT_FIXED = 1, DAT_RANDOM = 2, DAT_CURVED = 3 };
enum InterpolationType { IT_LINEAR = 0, IT_SPLINE = 1 };

class DynamicAttribute {
public:
    // Every curve is evaluated linearly when set (the spline is then never built); the
    // interpolation type is still kept, copied and written.
    static bool m_force_linear;

    explicit DynamicAttribute(DynamicAttributeType kind);
    DynamicAttribute(const DynamicAttribute&) = delete;
    DynamicAttribute& operator=(const DynamicAttribute&) = delete;
    virtual ~DynamicAttribute() = default;

    DynamicAttributeType GetType() const { return kind_; }
    float GetValue(float x);
    InterpolationType GetInterpolationType() const { return interpolation_; }
    // A different type removes the control points.
    void SetInterpolationType(InterpolationType type);
    void Reset(DynamicAttributeType kind);

    void SetValue(float value) { value_ = value; }
    float GetFixedValue() const { return value_; }
    void SetMinMax(float min, float max) {
        min_ = min;
        max_ = max;
    }
    float GetMin() const { return min_; }
    float GetMax() const { return max_; }
    void AddControlPoint(float x, float y) { controlPoints_.emplace_back(x, y); }
    const std::vector<Vec2>& GetControlPoints() const { return controlPoints_; }
    void ProcessControlPoints();

    virtual void CopyAttributesTo(DynamicAttribute* other) const;
    // Keys: value, min, max, points (one "x y", unsorted), point_list ("x y|x y|...", sorted).
    virtual bool SetAttribute(unsigned key, const char* text);
    virtual bool GetAttribute(const char* key, char* out, size_t size) const;
    // Writes dyn_type and the children of a "dyn" element.
    virtual void SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const;

    // The inline text: "fixed:v", "random:min,max", "curve_linear:points", "curve_spline:points".
    void WriteInline(char* out, size_t size) const;
    std::string InlineText() const;

private:
    float GetCurvedValue(float x);
    void AppendPointList(const char* text);

    DynamicAttributeType kind_;
    float value_ = 0;
    float min_ = 0, max_ = 0;
    size_t cursor_ = 0;
    float lastX_ = 0;
    float range_ = 0;
    InterpolationType interpolation_ = IT_LINEAR;
    SimpleSpline spline_;
    std::vector<Vec2> controlPoints_;
};

// a's value at x, or d when there is no attribute.
inline float AttributeCalculate(DynamicAttribute* a, float x, float d) { return a ? a->GetValue(x) : d; }

// "fixed", "random", "curved" -> a recycled attribute of that kind; null for any other text.
DynamicAttribute* CreateDynamicAttribute(const char* kind);
// A recycled attribute with the same content; null for null.
DynamicAttribute* CloneDynamicAttribute(const DynamicAttribute* source);
// The inline text form (see WriteInline); an unknown prefix or no ':' gives fixed 0.
DynamicAttribute* ParseDynamicAttribute(const char* text);
// True for no attribute or the fixed `value`: such keys are left out of written files.
bool IsFixedValue(const DynamicAttribute* attribute, float value);

}  // namespace gx
