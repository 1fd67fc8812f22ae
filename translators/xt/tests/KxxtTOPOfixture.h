// Small text transmit files for the conversion of topology, parts and attributes: a square sheet
// body with names, a colour, a translucency and layers; a wire body of two line edges with an
// acorn vertex; an assembly placing one sheet body twice. Written record by record in the file's
// own layout (schema 10004), so that they go through the reader as any file does.
#pragma once

#include "translators/xt/tests/KxxtTEXTwriter.h"

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// Node indices of the square sheet body that KxXtSheetParts writes from a first index.
struct KxxtSHEETnodes {
    int body, region, shell, face, loop, plane;
    int fin[4], dummy[4], edge[4], line[4], vertex[4], point[4];
    int next; // the first index after them
};

// A square sheet body of the given side (metres) on z = 0 with its normal along +z: one face of
// one loop of four line edges. With dummyFins each edge has a second half-edge outside any loop,
// else its one half-edge has no partner. faceAttr and bodyAttr start the attribute chains.
inline KxxtSHEETnodes KxXtSheetParts(KxxtTEXTwriter& w, int first, double side, bool dummyFins,
                                     int faceAttr = 0, int bodyAttr = 0)
{
    KxxtSHEETnodes n{};
    int k = first;
    n.body = k++;
    n.region = k++;
    n.shell = k++;
    n.face = k++;
    n.loop = k++;
    n.plane = k++;
    for (int i = 0; i < 4; ++i) {
        n.fin[i] = k++;
        n.dummy[i] = dummyFins ? k++ : 0;
        n.edge[i] = k++;
        n.line[i] = k++;
        n.vertex[i] = k++;
        n.point[i] = k++;
    }
    n.next = k;
    const double x[4] = {0, side, side, 0}, y[4] = {0, 0, side, side};
    w.Body(n.body, 3, n.region, n.shell, bodyAttr);
    w.Region(n.region, n.body, 0, n.shell, 'V');
    w.Shell(n.shell, n.body, 0, n.face, 0, 0, n.region);
    w.Face(n.face, 0, n.loop, n.shell, n.plane, '+', faceAttr);
    w.Loop(n.loop, n.fin[0], n.face, 0);
    w.Plane(n.plane, {0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        // Fin i runs along edge i from vertex i to vertex j; its vertex is at its forward end.
        w.Fin(n.fin[i], n.loop, n.fin[j], n.fin[(i + 3) % 4], n.vertex[j], n.dummy[i], n.edge[i], '+');
        if (dummyFins)
            w.Fin(n.dummy[i], 0, 0, 0, n.vertex[i], n.fin[i], n.edge[i], '-');
        w.Edge(n.edge[i], n.fin[i], n.line[i], i < 3 ? n.edge[i + 1] : 0);
        w.Line(n.line[i], {x[i], y[i], 0}, {(x[j] - x[i]) / side, (y[j] - y[i]) / side, 0});
        w.Vertex(n.vertex[i], n.fin[(i + 3) % 4], 0, n.point[i]);
        w.Point(n.point[i], x[i], y[i], 0);
    }
    return n;
}

// The square sheet as a file of its own, its body at index 1, with attributes: the face named "TOP"
// by a name attribute (and "OTHER" by a user name attribute, which the first one wins over),
// coloured (0.2, 0.4, 0.6) and 0.25 translucent; the body named "PLATE" by a user name attribute
// and on the layers of the strings "A" and "two words" and the integers 0 and 3.
inline std::string KxXtSheetText(double side, bool dummyFins = false)
{
    KxxtTEXTwriter w;
    constexpr int first = 1, attrBase = 60;
    // Attribute nodes from attrBase: definitions, identifiers, attributes and values.
    constexpr int defName = attrBase, defColour = attrBase + 1, defTrans = attrBase + 2,
                  defUser = attrBase + 3, defLayer = attrBase + 4, idUser = attrBase + 5,
                  idLayer = attrBase + 6;
    constexpr int aFaceName = attrBase + 10, aFaceUser = attrBase + 11, aFaceColour = attrBase + 12,
                  aFaceTrans = attrBase + 13, aBodyName = attrBase + 14, aBodyLayer = attrBase + 15;
    constexpr int vTop = attrBase + 20, vOther = attrBase + 21, vRgb = attrBase + 22, vT = attrBase + 23,
                  vPlate = attrBase + 24, vA = attrBase + 25, vTwo = attrBase + 26, vInts = attrBase + 27;
    const KxxtSHEETnodes n = KxXtSheetParts(w, first, side, dummyFins, aFaceName, aBodyName);
    w.AttribDef(defName, 8017, 0, 1);
    w.AttribDef(defColour, 8001, 0, 1);
    w.AttribDef(defTrans, 8015, 0, 1);
    w.AttribDef(defUser, 9000, idUser, 1);
    w.AttribDef(defLayer, 9000, idLayer, 3);
    w.AttDefId(idUser, "ATTRIB_XPARASOLID_NAME");
    w.AttDefId(idLayer, "ATTRIB_XGENERIC_LAYER_NAME");
    w.Attrib(aFaceName, defName, n.face, aFaceUser, {vTop});
    w.Attrib(aFaceUser, defUser, n.face, aFaceColour, {vOther});
    w.Attrib(aFaceColour, defColour, n.face, aFaceTrans, {vRgb});
    w.Attrib(aFaceTrans, defTrans, n.face, 0, {vT});
    w.Attrib(aBodyName, defUser, n.body, aBodyLayer, {vPlate});
    w.Attrib(aBodyLayer, defLayer, n.body, 0, {vA, vTwo, vInts});
    w.Chars(vTop, "TOP");
    w.Chars(vOther, "OTHER");
    w.Reals(vRgb, {0.2, 0.4, 0.6});
    w.Reals(vT, {0.25});
    w.Chars(vPlate, "PLATE");
    w.Chars(vA, "A");
    w.Unicode(vTwo, u"two words");
    w.Ints(vInts, {0, 3});
    return w.Text();
}

// Node indices of the wire fixture.
struct KxxtWIREnodes {
    static constexpr int body = 1, region = 2, shell = 3, edge0 = 4, edge1 = 5, acorn = 20;
};

// A wire body of two line edges (0, 0, 0) - (side, 0, 0) - (side, side, 0), each with two
// half-edges outside any loop, and an acorn vertex at (0, 0, side) in its shell. The first edge is
// named "RAIL" and coloured red; the acorn is named "TIP".
inline std::string KxXtWireText(double side)
{
    KxxtTEXTwriter w;
    using N = KxxtWIREnodes;
    constexpr int fin = 6, line = 10, vertex = 12, point = 15;
    constexpr int defName = 30, defColour = 31, aRail = 32, aRed = 33, aTip = 34, vRail = 35, vRed = 36,
                  vTip = 37, acornPoint = 21;
    w.Body(N::body, 2, N::region, N::shell);
    w.Region(N::region, N::body, 0, N::shell, 'V');
    w.Shell(N::shell, N::body, 0, 0, N::edge0, N::acorn, N::region);
    const double x[3] = {0, side, side}, y[3] = {0, 0, side};
    for (int e = 0; e < 2; ++e) {
        const int a = fin + 2 * e, b = a + 1;
        w.Edge(N::edge0 + e, a, line + e, e == 0 ? N::edge1 : 0, e == 0 ? aRail : 0);
        w.Fin(a, 0, 0, 0, vertex + e + 1, b, N::edge0 + e, '+');
        w.Fin(b, 0, 0, 0, vertex + e, a, N::edge0 + e, '-');
        w.Line(line + e, {x[e], y[e], 0}, {(x[e + 1] - x[e]) / side, (y[e + 1] - y[e]) / side, 0});
    }
    for (int v = 0; v < 3; ++v) {
        w.Vertex(vertex + v, fin + (v == 0 ? 1 : 2 * (v - 1)), 0, point + v);
        w.Point(point + v, x[v], y[v], 0);
    }
    w.Vertex(N::acorn, 0, 0, acornPoint, aTip);
    w.Point(acornPoint, 0, 0, side);
    w.AttribDef(defName, 8017, 0, 1);
    w.AttribDef(defColour, 8001, 0, 1);
    w.Attrib(aRail, defName, N::edge0, aRed, {vRail});
    w.Attrib(aRed, defColour, N::edge0, 0, {vRed});
    w.Attrib(aTip, defName, N::acorn, 0, {vTip});
    w.Chars(vRail, "RAIL");
    w.Reals(vRed, {1, 0, 0});
    w.Chars(vTip, "TIP");
    return w.Text();
}

// Node indices of the assembly fixture.
struct KxxtASSEMBLYnodes {
    static constexpr int assembly = 1, first = 2, second = 3, place0 = 4, place1 = 5, body = 6;
};

// An assembly "ASM" placing one square sheet body twice: the first instance without a placement
// (its transform's flag is 0, though its rotation is not the identity), the second, named
// "SECOND", moved by (dx, 0, 0) metres.
inline std::string KxXtAssemblyText(double side, double dx)
{
    KxxtTEXTwriter w;
    using N = KxxtASSEMBLYnodes;
    constexpr int defName = 100, aAsm = 101, aSecond = 102, vAsm = 103, vSecond = 104;
    w.Assembly(N::assembly, N::first, aAsm);
    w.Instance(N::first, N::body, N::place0, N::assembly, N::second);
    w.Instance(N::second, N::body, N::place1, N::assembly, 0, aSecond);
    w.Transform(N::place0, {0, -1, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 0}, 0);
    w.Transform(N::place1, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {dx, 0, 0}, 1);
    KxXtSheetParts(w, N::body, side, true);
    w.AttribDef(defName, 8017, 0, 1);
    w.Attrib(aAsm, defName, N::assembly, 0, {vAsm});
    w.Attrib(aSecond, defName, N::second, 0, {vSecond});
    w.Chars(vAsm, "ASM");
    w.Chars(vSecond, "SECOND");
    return w.Text();
}

// The text with one value of one record replaced: the record of that type and index, its
// blank-separated token at position (the type code is token 0, the index token 1; characters
// glued to a number count with it).
inline std::string KxXtReplaceToken(std::string text, int code, int index, size_t position,
                                    const std::string& token)
{
    const std::string head = "\n" + std::to_string(code) + " " + std::to_string(index) + " ";
    const size_t at = text.find(head);
    if (at == std::string::npos)
        return {};
    const size_t start = at + 1, end = text.find('\n', start);
    std::istringstream in(text.substr(start, end - start));
    std::vector<std::string> tokens;
    for (std::string t; in >> t;)
        tokens.push_back(t);
    if (position >= tokens.size())
        return {};
    tokens[position] = token;
    std::string line;
    for (const std::string& t : tokens)
        line += t + " ";
    return text.replace(start, end - start, line);
}
