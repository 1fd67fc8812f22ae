// A small independent reading of the VRML files the writer makes, for the tests: the tokens
// outside comments, the face sets with their points and facets, and counts of words.
#pragma once

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace kxvrmltest
{

using P3 = std::array<double, 3>;

struct FaceSet {
    std::vector<P3> points;
    std::vector<std::vector<int>> facets;
};

struct Scene {
    std::vector<std::string> tokens;
    std::vector<FaceSet> faceSets;
    int lineSets = 0;
    int pointSets = 0;
    bool indexError = false;

    int Count(const std::string& word) const
    {
        int n = 0;
        for (const std::string& t : tokens)
            n += t == word;
        return n;
    }
    size_t FacetCount() const
    {
        size_t n = 0;
        for (const FaceSet& f : faceSets)
            n += f.facets.size();
        return n;
    }
    // The area of every facet as a fan from its first corner.
    double Area() const
    {
        double a = 0.0;
        for (const FaceSet& f : faceSets)
            for (const std::vector<int>& c : f.facets)
                for (size_t k = 1; k + 1 < c.size(); ++k) {
                    const P3& p = f.points[size_t(c[0])];
                    const P3& q = f.points[size_t(c[k])];
                    const P3& r = f.points[size_t(c[k + 1])];
                    const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
                    const double v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
                    a += 0.5 * std::hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                          u[0] * v[1] - u[1] * v[0]);
                }
        return a;
    }
};

// Splits the text into tokens: comments to the end of the line dropped, commas taken as blanks,
// brackets and braces tokens of their own.
inline std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> out;
    std::string cur;
    bool comment = false;
    const auto flush = [&] {
        if (!cur.empty())
            out.push_back(cur);
        cur.clear();
    };
    for (const char c : text) {
        if (comment) {
            comment = c != '\n' && c != '\r';
            continue;
        }
        if (c == '#') {
            flush();
            comment = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
            flush();
        } else if (c == '{' || c == '}' || c == '[' || c == ']') {
            flush();
            out.emplace_back(1, c);
        } else {
            cur.push_back(c);
        }
    }
    flush();
    return out;
}

// The face sets: the last "point [ ... ]" list before each "coordIndex [ ... ]" of an
// IndexedFaceSet gives its points.
inline Scene Parse(const std::string& text)
{
    Scene s;
    s.tokens = Tokens(text);
    std::vector<P3> points;
    std::string geometry;
    const std::vector<std::string>& t = s.tokens;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == "IndexedFaceSet" || t[i] == "IndexedLineSet" || t[i] == "PointSet") {
            geometry = t[i];
            s.lineSets += t[i] == "IndexedLineSet";
            s.pointSets += t[i] == "PointSet";
        } else if (t[i] == "point" && i + 1 < t.size() && t[i + 1] == "[") {
            points.clear();
            std::vector<double> v;
            for (i += 2; i < t.size() && t[i] != "]"; ++i)
                v.push_back(std::strtod(t[i].c_str(), nullptr));
            for (size_t k = 0; k + 2 < v.size(); k += 3)
                points.push_back({v[k], v[k + 1], v[k + 2]});
            if (geometry == "IndexedFaceSet")
                s.faceSets.push_back(FaceSet{points, {}});
        } else if (t[i] == "coordIndex" && i + 1 < t.size() && t[i + 1] == "[" &&
                   geometry == "IndexedFaceSet") {
            if (s.faceSets.empty() || !s.faceSets.back().facets.empty())
                s.faceSets.push_back(FaceSet{points, {}});
            FaceSet& f = s.faceSets.back();
            std::vector<int> facet;
            for (i += 2; i < t.size() && t[i] != "]"; ++i) {
                const int k = std::atoi(t[i].c_str());
                if (k < 0) {
                    f.facets.push_back(facet);
                    facet.clear();
                } else {
                    s.indexError = s.indexError || size_t(k) >= f.points.size();
                    facet.push_back(k);
                }
            }
            if (!facet.empty())
                f.facets.push_back(facet);
        }
    }
    // Points met before a line set of VRML 1.0 made a set without facets.
    std::erase_if(s.faceSets, [](const FaceSet& f) { return f.facets.empty(); });
    return s;
}

} // namespace kxvrmltest
