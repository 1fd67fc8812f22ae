// Hole descriptions: the direction into a hole and its steps (start point, radius, depth, taper),
// measured along the axis from the opening inward, each value flagged when the geometry does not
// determine it exactly; and the two texts the hole list shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KxdbLCS;

struct KxholeSTEPinfo {
    static constexpr int32_t kPointUncertain = 1;
    static constexpr int32_t kRadiusUncertain = 2;
    static constexpr int32_t kDepthUncertain = 4;
    static constexpr int32_t kNoTaper = 8; // a torus wall

    double point[3] = {0, 0, 0};
    double radius = 0.0;
    double depth = 0.0;
    double taper = 0.0; // tangent of the half angle, positive where the wall narrows along the axis
    int32_t flags = 0;

    // "[(x,y,z),radius,depth,taper]" with `decimals` places (clamped to 0..16), "*" after each
    // uncertain value and "*" for the taper of a torus wall; the point in the coordinate system
    // (null: model coordinates).
    std::string Format(int32_t decimals, const KxdbLCS* lcs = nullptr) const;
};

struct KxholeDESC {
    std::u16string note;
    double axis[3] = {0, 0, 1}; // into the hole from the opening the description starts at
    std::vector<KxholeSTEPinfo> steps;
    uint8_t shown = 0;
    int32_t id = 0;
    int32_t row = 0;
    uint8_t flip = 0;

    // "(x,y,z)" of the axis in the coordinate system (null: model coordinates).
    std::string FormatAxis(int32_t decimals, const KxdbLCS* lcs = nullptr) const;
    // The steps one after another, each followed by two blanks, as the hole list shows them.
    std::string FormatSteps(int32_t decimals, const KxdbLCS* lcs = nullptr) const;
};
