// A cube as a SAT text in the record layout of a given save version: the body down to its points,
// straight edges and planes, built here so that the tests of several folders read the same solid
// in the layouts that writers of different years used.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

struct KxacisCUBEsat {
    int version = 700;     // the header's save version: 400, 500 or 700
    double side = 10;      // the cube is [0, side]^3
    bool atHeader = false; // the header's strings "@"-counted, as some writers put them
    std::string name;      // a generic name attribute on the body (7.0 on), when not empty
    std::string product = "Test case";
    // 7.0 on: the corner at the origin as a tolerant vertex, its three edges as tolerant edges
    // and their coedges as tolerant coedges with their ranges (tvertex, tedge, tcoedge).
    bool tolerant = false;
    double vertexTolerance = 1e-4, edgeTolerance = 2e-4;

    bool TolerantP() const { return tolerant && version >= 700; }
    bool TolerantEdgeP(const std::array<int, 2>& e) const { return TolerantP() && e[0] == 0; }

    // Saves before 7.0 write no entity identifier and no pattern holder, 4.0 no edge parameters
    // and no convexity; 7.0 counts the strings of its records with "@".
    std::string Text() const
    {
        const bool later = version >= 700;
        std::string s = std::to_string(version) + " 0 1 0\n";
        const char* at = atHeader ? "@" : "";
        for (const std::string& h :
             {product, std::string("ACIS 7.0 NT"), std::string("Thu Jul 18 22:12:55 2002")})
            s += at + std::to_string(h.size()) + " " + h + " ";
        s += "\n1 9.9999999999999995e-07 1e-10\n";
        auto head = [&](const char* type, bool attrib = false) {
            std::string r = std::string(type) + " " + (attrib ? "$85" : "$-1") + " ";
            if (later)
                r += "-1 $-1 ";
            return r;
        };
        auto num = [](double v) {
            char b[32];
            std::snprintf(b, sizeof b, "%.17g", v);
            return std::string(b);
        };
        auto ptr = [](int i) { return "$" + std::to_string(i); };
        // Records: 0 body, 1 lump, 2 shell, 3-8 faces, 9-14 loops, 15-38 coedges, 39-50 edges,
        // 51-58 vertices, 59-66 points, 67-78 straight curves, 79-84 planes, 85 the name.
        const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                 {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        const double normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
        const double udirs[6][3] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}};
        std::vector<std::array<int, 2>> edges;
        for (int i = 0; i < 8; ++i)
            for (int bit : {1, 2, 4})
                if (!(i & bit))
                    edges.push_back({i, i | bit});
        auto edgeOf = [&](int u, int w) {
            for (size_t e = 0; e < edges.size(); ++e)
                if ((edges[e][0] == u && edges[e][1] == w) || (edges[e][0] == w && edges[e][1] == u))
                    return static_cast<int>(e);
            return -1;
        };
        std::vector<std::vector<int>> uses(edges.size());
        for (int f = 0; f < 6; ++f)
            for (int k = 0; k < 4; ++k)
                uses[static_cast<size_t>(edgeOf(faces[f][k], faces[f][(k + 1) % 4]))].push_back(15 + 4 * f +
                                                                                                k);
        auto coord = [&](int v, int axis) { return (v >> axis) & 1 ? side : 0.0; };

        s += head("body", !name.empty()) + "$1 $-1 $-1 #\n";
        s += head("lump") + "$-1 $2 $0 #\n";
        s += head("shell") + "$-1 $-1 $3 $-1 $1 #\n";
        for (int f = 0; f < 6; ++f)
            s += head("face") + ptr(f < 5 ? 4 + f : -1) + " " + ptr(9 + f) + " $2 $-1 " + ptr(79 + f) +
                 " forward single #\n";
        for (int f = 0; f < 6; ++f)
            s += head("loop") + "$-1 " + ptr(15 + 4 * f) + " " + ptr(3 + f) + " #\n";
        for (int f = 0; f < 6; ++f)
            for (int k = 0; k < 4; ++k) {
                const int u = faces[f][k], w = faces[f][(k + 1) % 4];
                const int e = edgeOf(u, w);
                const int self = 15 + 4 * f + k;
                const std::vector<int>& pair = uses[static_cast<size_t>(e)];
                const int partner = pair[0] == self ? pair[1] : pair[0];
                const bool tol = TolerantEdgeP(edges[static_cast<size_t>(e)]);
                s += head(tol ? "tcoedge-coedge" : "coedge") + ptr(15 + 4 * f + (k + 1) % 4) + " " +
                     ptr(15 + 4 * f + (k + 3) % 4) + " " + ptr(partner) + " " + ptr(39 + e) +
                     (u < w ? " forward " : " reversed ") + ptr(9 + f) + " $-1";
                if (tol)
                    s += u < w ? " 0 " + num(side) : " " + num(-side) + " 0";
                s += " #\n";
            }
        for (size_t e = 0; e < edges.size(); ++e) {
            const std::string start = ptr(51 + edges[e][0]), end = ptr(51 + edges[e][1]);
            const bool tol = TolerantEdgeP(edges[e]);
            s += head(tol ? "tedge-edge" : "edge") + start + " ";
            if (version >= 500)
                s += "0 " + end + " " + num(side) + " ";
            else
                s += end + " ";
            s += ptr(uses[e][0]) + " " + ptr(67 + static_cast<int>(e)) + " forward";
            if (version >= 500)
                s += later ? " @7 unknown" : " 7 unknown";
            if (tol)
                s += " " + num(edgeTolerance);
            s += " #\n";
        }
        for (int v = 0; v < 8; ++v)
            for (size_t e = 0; e < edges.size(); ++e)
                if (edges[e][0] == v || edges[e][1] == v) {
                    const bool tol = TolerantP() && v == 0;
                    s += head(tol ? "tvertex-vertex" : "vertex") + ptr(39 + static_cast<int>(e)) + " " +
                         ptr(59 + v) + (tol ? " " + num(vertexTolerance) : std::string()) + " #\n";
                    break;
                }
        for (int v = 0; v < 8; ++v)
            s += head("point") + num(coord(v, 0)) + " " + num(coord(v, 1)) + " " + num(coord(v, 2)) + " #\n";
        for (const auto& e : edges) {
            s += head("straight-curve") + num(coord(e[0], 0)) + " " + num(coord(e[0], 1)) + " " +
                 num(coord(e[0], 2));
            for (int axis = 0; axis < 3; ++axis)
                s += " " + num((e[0] ^ e[1]) == (1 << axis) ? 1.0 : 0.0);
            s += " I I #\n";
        }
        for (int f = 0; f < 6; ++f) {
            s += head("plane-surface");
            for (int axis = 0; axis < 3; ++axis)
                s += num(coord(faces[f][0], axis)) + " ";
            for (int axis = 0; axis < 3; ++axis)
                s += num(normals[f][axis]) + " ";
            for (int axis = 0; axis < 3; ++axis)
                s += num(udirs[f][axis]) + " ";
            s += "forward_v I I I I #\n";
        }
        if (!name.empty())
            s += "string_attrib-name_attrib-gen-attrib $-1 " + std::string(later ? "-1 " : "") +
                 "$-1 $-1 $0 @7 Kx_Name @" + std::to_string(name.size()) + " " + name + " #\n";
        return s + "End-of-ACIS-data\n";
    }
};
