/*
 * Evaluates particle parameters that are fixed, random or curved, and converts them to and from
 * XML children and a one-line text form. kind_ decides which fields count in evaluating, copying
 * and saving. A curve has to pass through ProcessControlPoints once its points are in, because
 * GetValue searches sorted points and keeps a cursor between calls. The free functions at the end
 * get their attributes from the data manager and fill them through the class's own methods.
 */
#include "particle_system/dynamic_attribute.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/string_hash.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_helper.h"

namespace gx {

// After switching this off, ProcessControlPoints has to run again on a spline curve; until its
// spline has as many points as the curve, evaluation stays linear.
bool DynamicAttribute::m_force_linear = true;

namespace {

// SetAttribute takes the hashed key, so callers must hash the name with the same seed, 0.
const uint32_t kKeyValue = hashString("value", 0);
const uint32_t kKeyMin = hashString("min", 0);
const uint32_t kKeyMax = hashString("max", 0);
const uint32_t kKeyPoints = hashString("points", 0);
const uint32_t kKeyPointList = hashString("point_list", 0);

// Cuts the text to fit and terminates it: with size 4, "abcdef" becomes "abc". With a null buffer
// or size 0 nothing is written.
void copyText(const std::string& text, char* out, size_t size) {
    if (!out || size == 0) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string pointListText(const std::vector<Vec2>& points) {
    std::string text;
    char buffer[96];
    for (const Vec2& p : points) {
        // Only two decimals are kept, so an x of 0.333 comes back from the text as 0.33.
        std::snprintf(buffer, sizeof buffer, "%.2f %.2f|", p.x, p.y);
        text += buffer;
    }
    return text;
}

const char* curveName(InterpolationType type) { return type == IT_SPLINE ? "curve_spline" : "curve_linear"; }

}  // namespace

DynamicAttribute::DynamicAttribute(DynamicAttributeType kind) : kind_(kind) {}

float DynamicAttribute::GetValue(float x) {
    switch (kind_) {
        case DAT_NONE: return x;
        case DAT_FIXED: return value_;
        // Draws anew on each call, so a caller that needs a steady value must keep the result.
        case DAT_RANDOM: return min_ + (max_ - min_) * ParticleHelper::UnitRandom();
        case DAT_CURVED: return GetCurvedValue(x);
    }
    return 0.f;
}

// The cursor makes the search for slowly rising x start where the last one ended; any x not
// above the previous one starts again from the first point.
float DynamicAttribute::GetCurvedValue(float x) {
    const size_t n = controlPoints_.size();
    if (n == 0) return 0.f;
    if (x <= lastX_) cursor_ = 0;
    lastX_ = x;
    size_t i = cursor_;
    while (i < n && !(controlPoints_[i].x > x)) ++i;
    // a is the last point not beyond x, or the first point. With (0, 0), (0.5, 10), (1, 0), x =
    // 0.25 gives a = 0, t = 0.5 and the value 5; x = 0.75 then starts at point 1, gives a = 1 and
    // again 5; x = 1 runs past the end and returns the last y, 0.
    const size_t a = i == n ? n - 1 : (i > 0 ? i - 1 : 0);
    cursor_ = a + 1;
    if (a + 1 >= n) {
        cursor_ = n;
        return controlPoints_[n - 1].y;
    }
    const Vec2& p = controlPoints_[a];
    const Vec2& q = controlPoints_[a + 1];
    // Neighbours with the same x would divide by zero: the later point's y holds from there on.
    const float span = q.x - p.x;
    if (span == 0.f) return q.y;
    const float t = (x - p.x) / span;
    // The count check keeps a from indexing a spline that is empty or was built from fewer points.
    if (!m_force_linear && interpolation_ == IT_SPLINE && spline_.GetNumPoints() == n) {
        return spline_.Interpolate(static_cast<unsigned>(a), t).y;
    }
    return p.y + (q.y - p.y) * t;
}

void DynamicAttribute::SetInterpolationType(InterpolationType type) {
    // Set the type before adding points, as ParseDynamicAttribute does: a change drops them, while
    // repeating the same type keeps them.
    if (type == interpolation_) return;
    controlPoints_.clear();
    spline_.Clear();
    interpolation_ = type;
}

void DynamicAttribute::Reset(DynamicAttributeType kind) {
    kind_ = kind;
    // Clears only the fields of the new kind. The others keep their old values, which GetValue
    // does not read for this kind, and interpolation_ stays as set.
    switch (kind) {
        case DAT_FIXED: value_ = 0; break;
        case DAT_RANDOM: min_ = max_ = 0; break;
        case DAT_CURVED:
            range_ = 0;
            cursor_ = 0;
            lastX_ = 0;
            controlPoints_.clear();
            spline_.Clear();
            break;
        default: break;
    }
}

void DynamicAttribute::ProcessControlPoints() {
    // Stable, so points with equal x keep their order and can form a step: with (0.5, 1) followed
    // by (0.5, 3), values just below 0.5 approach 1, and at 0.5 the curve goes on from 3.
    std::stable_sort(controlPoints_.begin(), controlPoints_.end(),
                     [](const Vec2& a, const Vec2& b) { return a.x < b.x; });
    range_ = controlPoints_.empty() ? 0.f : controlPoints_.back().x - controlPoints_.front().x;
    cursor_ = 0;
    lastX_ = 0;
    if (!m_force_linear && interpolation_ == IT_SPLINE) spline_.SetDynamicPoint(controlPoints_);
}

void DynamicAttribute::CopyAttributesTo(DynamicAttribute* other) const {
    // Only what the source's kind uses is copied; the target's other fields stay as they were.
    other->kind_ = kind_;
    switch (kind_) {
        case DAT_FIXED: other->value_ = value_; break;
        case DAT_RANDOM:
            other->min_ = min_;
            other->max_ = max_;
            break;
        case DAT_CURVED:
            other->interpolation_ = interpolation_;
            other->spline_ = spline_;
            other->range_ = range_;
            other->controlPoints_ = controlPoints_;
            // Sorts again and resets the target's cursor, which may still belong to its former
            // curve.
            other->ProcessControlPoints();
            break;
        default: break;
    }
}

void DynamicAttribute::AppendPointList(const char* text) {
    // Adds to the points already there; nothing is cleared first.
    ForEachSegment(text, [this](const char* segment) {
        Vec2 p(0, 0);
        ParticleHelper::ParseVec2(segment, p);
        controlPoints_.push_back(p);
    });
    ProcessControlPoints();
}

bool DynamicAttribute::SetAttribute(unsigned key, const char* text) {
    // Stores the value whatever the current kind is, and leaves kind_ alone.
    if (key == kKeyValue) {
        value_ = ParticleHelper::ParseFloat(text);
    } else if (key == kKeyMin) {
        min_ = ParticleHelper::ParseFloat(text);
    } else if (key == kKeyMax) {
        max_ = ParticleHelper::ParseFloat(text);
    } else if (key == kKeyPoints) {
        Vec2 p(0, 0);
        ParticleHelper::ParseVec2(text, p);
        // Not sorted here, so that points can be added one at a time; the caller then runs
        // ProcessControlPoints once.
        controlPoints_.push_back(p);
    } else if (key == kKeyPointList) {
        AppendPointList(text);
    } else {
        return false;
    }
    return true;
}

bool DynamicAttribute::GetAttribute(const char* key, char* out, size_t size) const {
    const uint32_t k = hashString(key, 0);
    if (k == kKeyValue) {
        copyText(ParticleHelper::ToString(value_).c_str(), out, size);
    } else if (k == kKeyMin) {
        copyText(ParticleHelper::ToString(min_).c_str(), out, size);
    } else if (k == kKeyMax) {
        copyText(ParticleHelper::ToString(max_).c_str(), out, size);
    } else if (k == kKeyPointList) {
        copyText(pointListText(controlPoints_), out, size);
    } else {
        return false;
    }
    return true;
}

void DynamicAttribute::SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    auto child = [&](const char* name, const char* text) {
        // The new node is owned by doc, and tinyxml2 links only nodes of the same document, so
        // element must belong to doc.
        tinyxml2::XMLElement* e = doc->NewElement(name);
        e->SetText(text);
        element->InsertEndChild(e);
    };
    switch (kind_) {
        case DAT_RANDOM:
            element->SetAttribute("dyn_type", "random");
            child("min", ParticleHelper::ToString(min_).c_str());
            child("max", ParticleHelper::ToString(max_).c_str());
            break;
        case DAT_CURVED:
            element->SetAttribute("dyn_type", curveName(interpolation_));
            for (const Vec2& p : controlPoints_) child("points", ParticleHelper::ToString(p).c_str());
            break;
        // DAT_NONE also lands here and is written as fixed.
        default:
            element->SetAttribute("dyn_type", "fixed");
            child("value", ParticleHelper::ToString(value_).c_str());
            break;
    }
}

void DynamicAttribute::WriteInline(char* out, size_t size) const { copyText(InlineText(), out, size); }

std::string DynamicAttribute::InlineText() const {
    std::string text;
    switch (kind_) {
        case DAT_RANDOM:
            text = std::string("random:") + ParticleHelper::ToString(min_).c_str() + "," +
                   ParticleHelper::ToString(max_).c_str();
            break;
        case DAT_CURVED: text = std::string(curveName(interpolation_)) + ":" + pointListText(controlPoints_); break;
        default: text = std::string("fixed:") + ParticleHelper::ToString(value_).c_str(); break;
    }
    return text;
}

DynamicAttribute* CreateDynamicAttribute(const char* kind) {
    static const struct {
        const char* name;
        DynamicAttributeType kind;
    } kKinds[] = {{"fixed", DAT_FIXED}, {"random", DAT_RANDOM}, {"curved", DAT_CURVED}};
    for (const auto& k : kKinds) {
        if (kind && std::strcmp(kind, k.name) == 0) {
            return ParticleDataManager::SharedParticleDataMgr()->CreateDynamicAttribute(k.kind);
        }
    }
    return nullptr;
}

DynamicAttribute* CloneDynamicAttribute(const DynamicAttribute* source) {
    if (!source) return nullptr;
    DynamicAttribute* copy = ParticleDataManager::SharedParticleDataMgr()->CreateDynamicAttribute(source->GetType());
    source->CopyAttributesTo(copy);
    return copy;
}

DynamicAttribute* ParseDynamicAttribute(const char* text) {
    ParticleDataManager* manager = ParticleDataManager::SharedParticleDataMgr();
    const char* colon = text ? std::strchr(text, ':') : nullptr;
    // "random:1,3" splits into the prefix "random" and the rest "1,3", giving min 1 and max 3.
    // Null text, or text without a colon, leaves the prefix empty and ends in the last branch.
    const std::string prefix = colon ? std::string(text, colon) : std::string();
    const char* rest = colon ? colon + 1 : "";
    DynamicAttribute* attribute;
    if (prefix == "curve_spline" || prefix == "curve_linear") {
        attribute = manager->CreateDynamicAttribute(DAT_CURVED);
        attribute->SetInterpolationType(prefix == "curve_spline" ? IT_SPLINE : IT_LINEAR);
        attribute->SetAttribute(kKeyPointList, rest);
    } else if (prefix == "random") {
        attribute = manager->CreateDynamicAttribute(DAT_RANDOM);
        const char* comma = std::strchr(rest, ',');
        if (comma) {
            attribute->SetMinMax(ParticleHelper::ParseFloat(std::string(rest, comma).c_str()),
                                 ParticleHelper::ParseFloat(comma + 1));
        }
    } else {
        attribute = manager->CreateDynamicAttribute(DAT_FIXED);
        if (prefix == "fixed") attribute->SetValue(ParticleHelper::ParseFloat(rest));
    }
    return attribute;
}

bool IsFixedValue(const DynamicAttribute* attribute, float value) {
    // A random range with equal ends or a flat curve does not count as fixed, though its value
    // stays the same.
    return !attribute ||
           (attribute->GetType() == DAT_FIXED && ParticleHelper::IsEqual(attribute->GetFixedValue(), value));
}

}  // namespace gx
