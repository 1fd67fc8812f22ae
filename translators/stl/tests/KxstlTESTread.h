// A small independent reading of STL files for the tests: the facets as the file holds them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace kxstltest
{

using Corner = std::array<double, 3>;
using Facet = std::array<Corner, 3>;

// The text form: a file that begins with "solid" and holds "facet" and "endsolid".
inline bool TextP(const std::string& bytes)
{
    return bytes.compare(0, 5, "solid") == 0 && bytes.find("facet") != std::string::npos &&
           bytes.find("endsolid") != std::string::npos;
}

// The facets of the file's bytes, binary or text; a binary file shorter than its count says
// gives none.
inline std::vector<Facet> Facets(const std::string& bytes, bool binary)
{
    std::vector<Facet> facets;
    if (binary) {
        if (bytes.size() < 84)
            return facets;
        uint32_t count = 0;
        std::memcpy(&count, bytes.data() + 80, 4);
        if (bytes.size() < 84 + 50 * uint64_t(count))
            return facets;
        for (uint32_t f = 0; f < count; ++f) {
            float v[12];
            std::memcpy(v, bytes.data() + 84 + 50 * size_t(f), sizeof v);
            Facet t;
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 3; ++k)
                    t[size_t(c)][size_t(k)] = v[3 + 3 * c + k];
            facets.push_back(t);
        }
        return facets;
    }
    std::istringstream words(bytes);
    std::string w;
    Facet t;
    int corner = 0;
    while (words >> w)
        if (w == "vertex") {
            for (int k = 0; k < 3; ++k) {
                words >> w;
                t[size_t(corner)][size_t(k)] = std::strtod(w.c_str(), nullptr);
            }
            if (++corner == 3) {
                facets.push_back(t);
                corner = 0;
            }
        }
    return facets;
}

} // namespace kxstltest
