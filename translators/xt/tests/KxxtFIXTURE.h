// Small transmit files for the XT reader's tests: a text fixture of one sheet body, its binary
// forms in the three byte orders (made from the text by the reader's own value walk), schema sets
// from the program folder or from a source text, and a dump of a node table to compare reads by.
#pragma once

#include <gtest/gtest.h>

#include "foundation/KxmsgHELD.h"
#include "translators/xt/KxpsSOURCE.h"
#include "translators/xt/KxxtMODEL.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// One sheet body: a planar face bounded by one circle, with an attribute holding a name and three
// reals (a nine-blanks escape and a doubled point among them). Lines end in a blank where a token
// ends, so that the line ends join no tokens.
inline const std::string kXtSheetBody =
    "**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz**************************\n"
    "**PARASOLID !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~0123456789**************************\n"
    "**PART1;\nFORMAT=text;\n**PART2;\nSCH=SCH_1000230_10004;\nUSFLD_SIZE=0;\n**PART3;\n"
    "**END_OF_HEADER*****************************************************************\n"
    "T51 : TRANSMIT FILE created by modeller version 130012317 SCH_1000230_100040 "
    "12 1 10 0 0 0 0 0 0 1e3 1e-8 0 0 0 1 0 3 1 3 0 0 0 2 0 0 \n"
    "19 2 1 0 1 0 0 3 S13 3 2 0 1 0 4 0 0 2 0 14 4 3 12 ?0 0 5 3 6 +0 0 0 0 0 15 5 4 0 7 4 0 \n"
    "50 6 5 0 4 0 0 0 +0 0 0 0 0 1 ?17 7 5 7 7 9 0 8 0 0 +16 8 6 0 ?7 0 0 10 0 0 1 \n"
    "18 9 7 0 7 0 0 11 ?1 31 10 8 0 8 0 0 0 +0 0 0 0 0 1 1 0 0 5 29 11 9 0 9 0 0 5 0 0 \n"
    "81 2 12 10 13 4 0 0 0 0 14 15 80 1 13 0 16 8001 0 0 0 0 0 0 0 0 FFFFTFTFFFFFF2 84 12 14 ab\\9c"
    "83 3 15 .25 1..5 1.5E03 79 5 16 SDL/T1 0 \n";

// text with the first occurrence of from replaced by to; a missing from fails the test.
inline std::string KxXtReplaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The schema set of the program folder ("pelmar", made by the build).
inline std::unique_ptr<KxpsSCHEMAset> KxXtTestSchema()
{
    return KxpsLoadSchemaSet();
}

// A schema set from a source text (empty when it does not compile).
inline std::unique_ptr<KxpsSCHEMAset> KxXtSchemaFrom(std::string_view source)
{
    std::string bytes, error;
    if (!KxPsCompileSource(source, bytes, error))
        return nullptr;
    return KxpsSCHEMAset::Load(bytes);
}

struct KxxtREADrun {
    bool ok = false;
    std::string messages;
};

// Reads a transmit file from memory into model with the program folder's schema set.
inline KxxtREADrun KxXtReadText(KxxtMODEL& model, const std::string& text, bool binary = false,
                                std::unique_ptr<KxpsSCHEMAset> set = KxXtTestSchema())
{
    KxmsgHELD held;
    KxmsgREDIRECT to(&held.Stream());
    std::istringstream in(text, std::ios::binary);
    KxxtREADrun run;
    run.ok = KxXtReadStream(KxGlobalIoContext(), model, in, static_cast<int64_t>(text.size()), binary,
                            std::move(set));
    run.messages = held.Text();
    return run;
}

// The binary form of a text transmit file in a byte order (0 "+PS", 1 "PS", 2 "B"); records of types
// without a base schema only.
inline std::string KxXtToBinary(const std::string& text, int order)
{
    auto set = KxXtTestSchema();
    std::istringstream in(text, std::ios::binary);
    KxxtLN ln(KxGlobalIoContext(), in, static_cast<int64_t>(text.size()));
    KxpsSCHEMA* version = nullptr;
    int32_t userFieldSize = 0;
    bool quiet = false;
    KxmsgHELD held;
    KxmsgREDIRECT to(&held.Stream());
    if (!set || !ln.ReadHeader(*set, version, userFieldSize, quiet))
        return {};
    std::string out = "**END_OF_HEADER" + std::string(53, '*');
    const auto put = [&](uint64_t v, int n) {
        for (int k = 0; k < n; ++k) {
            const int shift = order == 2 ? 8 * k : 8 * (n - 1 - k);
            out.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
    };
    const auto pointer = [&](int64_t index) {
        const int64_t v = index + 1;
        if (v <= 32767) {
            put(static_cast<uint16_t>(static_cast<int16_t>(v)), 2);
            return;
        }
        int64_t s2 = v / 32767, r = v % 32767;
        if (r == 0) {
            --s2;
            r = 32767;
        }
        put(static_cast<uint16_t>(static_cast<int16_t>(-r)), 2);
        put(static_cast<uint16_t>(static_cast<int16_t>(s2)), 2);
    };
    std::string mark = order == 0 ? "+PS" : order == 1 ? "PS" : "B";
    mark.resize(30, '\0');
    out += mark;
    char key[64];
    std::snprintf(key, sizeof key, "SCH_%d_%d", version->fileModeller, version->fileSchema);
    put(std::strlen(key), 4);
    out += key;
    put(static_cast<uint32_t>(userFieldSize), 4);
    for (;;) {
        int32_t type = 0;
        ln.ReadNodeType(type);
        put(static_cast<uint16_t>(type), 2);
        if (type == 1)
            break;
        const KxpsTYPEdesc* d = version->Type(type);
        if (!d)
            return {};
        int32_t length = -1;
        if (d->varLength) {
            ln.ReadVarCount(length);
            put(static_cast<uint32_t>(length), 4);
        }
        int32_t index = 0;
        ln.ReadNodeIndex(index);
        pointer(index);
        KxxtVALUE v;
        for (size_t p = 0; p < d->fields.size(); ++p) {
            const KxpsFIELDdesc& f = d->fields[p];
            if (!f.transmitted)
                continue;
            const int32_t n = d->FieldCount(p, length);
            for (int32_t k = 0; k < n; ++k) {
                ln.ReadValue(f, type, v);
                switch (f.type) {
                case 'c':
                    if (v.nine) {
                        out.append(9, ' ');
                        k += 8;
                    } else {
                        out.push_back(v.c);
                    }
                    break;
                case 'u':
                case 'l':
                    put(static_cast<uint8_t>(v.i), 1);
                    break;
                case 'n':
                case 'w':
                    put(static_cast<uint16_t>(v.i), 2);
                    break;
                case 'd':
                case 't':
                    put(static_cast<uint32_t>(v.i), 4);
                    break;
                case 'p':
                    pointer(v.i);
                    break;
                case 'f':
                    put(std::bit_cast<uint64_t>(v.r[0]), 8);
                    break;
                case 'i':
                case 'v':
                case 'h':
                    for (int j = 0; j < (f.type == 'i' ? 2 : 3); ++j)
                        put(std::bit_cast<uint64_t>(v.r[j]), 8);
                    break;
                default:
                    return {};
                }
            }
        }
    }
    return out;
}

// One line per node of the table: index, type code and what the node kept.
inline std::string KxXtDump(const KxxtMODEL& model)
{
    std::ostringstream o;
    o.precision(17);
    const auto ref = [&](const auto& r) { return r.node ? r.node->Index() : 0; };
    for (int32_t i = 1; i < model.Count(); ++i) {
        const KxxtENTITY* n = model.NodeAt(i);
        if (!n)
            continue;
        o << i << " " << n->TypeCode();
        if (auto* b = dynamic_cast<const KxxtBODY*>(n))
            o << " body " << b->bodyType << " " << ref(b->region) << " " << ref(b->shell);
        if (auto* f = dynamic_cast<const KxxtFACE*>(n))
            o << " face " << f->sense << " " << ref(f->loop) << " " << ref(f->surface) << " "
              << ref(f->attributes);
        if (auto* h = dynamic_cast<const KxxtHEDGE*>(n))
            o << " fin " << h->sense << " " << ref(h->forward) << " " << ref(h->vertex) << " "
              << ref(h->edge);
        if (auto* e = dynamic_cast<const KxxtEDGE*>(n))
            o << " edge " << e->tolerance << " " << ref(e->halfedge) << " " << ref(e->curve);
        if (auto* p = dynamic_cast<const KxxtPOINT*>(n))
            o << " point " << p->pvec[0] << " " << p->pvec[1] << " " << p->pvec[2];
        if (auto* c = dynamic_cast<const KxxtCIRCLE*>(n))
            o << " circle " << c->radius << " " << c->xAxis[0] << " " << c->normal[2];
        if (auto* p = dynamic_cast<const KxxtPLANE*>(n))
            o << " plane " << p->xAxis[0] << " " << p->xAxis[1] << " " << p->xAxis[2];
        if (auto* a = dynamic_cast<const KxxtATTRIB*>(n)) {
            o << " attrib " << ref(a->definition);
            for (const auto& f : a->fields)
                o << " " << ref(f);
        }
        if (auto* c = dynamic_cast<const KxxtCHARvalues*>(n))
            o << " chars [" << c->values << "]";
        if (auto* r = dynamic_cast<const KxxtREALvalues*>(n))
            for (double x : r->values)
                o << " " << x;
        if (auto* d = dynamic_cast<const KxxtATTdefID*>(n))
            o << " id [" << d->text << "]";
        o << "\n";
    }
    return o.str();
}

// Records read after a header under a schema set: whether they read and, when they do, the dump of
// the nodes they give (and the schema version read with, when schema is not 0).
struct KxxtRECORDcase {
    const char* name;
    std::string records;
    bool ok;
    std::string dump;
};

inline void KxXtExpectRecordCases(const std::string& head, const std::vector<KxxtRECORDcase>& cases,
                                  std::string_view schemaSource, int32_t schema = 0)
{
    for (const KxxtRECORDcase& c : cases) {
        SCOPED_TRACE(c.name);
        KxxtMODEL model;
        const KxxtREADrun run = KxXtReadText(model, head + c.records, false, KxXtSchemaFrom(schemaSource));
        EXPECT_EQ(run.ok, c.ok) << run.messages;
        if (!c.ok)
            continue;
        if (schema != 0)
            EXPECT_EQ(model.version->schemaNumber, schema);
        EXPECT_EQ(KxXtDump(model), c.dump);
    }
}

// A text transmit file of one solid cube of the given side (in the file's metres) at the origin:
// six plane faces with outward normals, twelve line edges from the lower vertex number to the
// higher, eight vertices; the body's region chain starts with the outer void region, as files do.
// Each face's loop runs anticlockwise about the face's normal; a half-edge's vertex is at its
// forward end and its sense says whether it runs along its edge. edgeWithoutCurve (0 to 11) leaves
// that edge's curve out.
inline std::string KxXtCubeText(double side, int edgeWithoutCurve = -1)
{
    // Node indices.
    constexpr int body = 1, outer = 2, region = 3, shell = 4, face0 = 5, loop0 = 11, plane0 = 17, fin0 = 23,
                  edge0 = 47, line0 = 59, vertex0 = 71, point0 = 79;
    // Vertex v sits at (v & 1, v >> 1 & 1, v >> 2 & 1) times the side.
    const auto corner = [side](int v, int axis) { return ((v >> axis) & 1) * side; };
    // The faces: the axis of their normal, its sign, their vertices in loop order.
    struct FACE {
        int axis, sign;
        int v[4];
    };
    static constexpr FACE faces[6] = {{2, -1, {0, 2, 3, 1}}, {2, 1, {4, 5, 7, 6}},  {1, -1, {0, 1, 5, 4}},
                                      {1, 1, {2, 6, 7, 3}},  {0, -1, {0, 4, 6, 2}}, {0, 1, {1, 3, 7, 5}}};
    std::vector<std::pair<int, int>> edges; // lower vertex, higher vertex
    const auto edgeOf = [&edges](int a, int b) {
        const std::pair<int, int> key{std::min(a, b), std::max(a, b)};
        for (size_t i = 0; i < edges.size(); ++i)
            if (edges[i] == key)
                return static_cast<int>(i);
        edges.push_back(key);
        return static_cast<int>(edges.size() - 1);
    };
    int finOfEdge[12][2] = {};
    int finAtVertex[8] = {};
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k) {
            const int a = faces[f].v[k], b = faces[f].v[(k + 1) % 4];
            const int e = edgeOf(a, b);
            finOfEdge[e][a < b ? 0 : 1] = fin0 + 4 * f + k;
            finAtVertex[b] = fin0 + 4 * f + k;
        }
    std::ostringstream o;
    o.precision(17);
    bool glue = false; // the last value was a character: the next follows without a blank
    const auto n = [&o, &glue](auto v) {
        o << (glue ? "" : " ") << v;
        glue = false;
    };
    const auto c = [&o, &glue](char ch) {
        o << (glue ? "" : " ") << ch;
        glue = true;
    };
    const auto rec = [&o, &glue](int code, int index) {
        o << " \n" << code << " " << index;
        glue = false;
    };
    const auto vec = [&n](double x, double y, double z) {
        n(x);
        n(y);
        n(z);
    };
    o << "**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz**************************\n"
         "**PARASOLID !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~0123456789**************************\n"
         "**PART1;\nFORMAT=text;\n**PART2;\nSCH=SCH_1000230_10004;\nUSFLD_SIZE=0;\n**PART3;\n"
         "**END_OF_HEADER*****************************************************************\n"
         "T51 : TRANSMIT FILE created by modeller version 130012317 SCH_1000230_100040 \n";
    // body: highest node id .. vertex
    o << "12 " << body;
    glue = false;
    for (auto v : {100, 0, 0, 0, 0, 0, 0})
        n(v);
    n("1e3");
    n("1e-8");
    for (auto v : {0, 0, 0, 1, 0, 1, 1, shell, 0, 0, 0, outer, 0, 0})
        n(v);
    rec(19, outer);
    for (auto v : {1, 0, body, region, 0, 0})
        n(v);
    c('V');
    rec(19, region);
    for (auto v : {2, 0, body, 0, outer, shell})
        n(v);
    c('S');
    rec(13, shell);
    for (auto v : {3, 0, body, 0, face0, 0, 0, region, 0})
        n(v);
    for (int f = 0; f < 6; ++f) {
        rec(14, face0 + f);
        n(10 + f);
        n(0);
        c('?');
        for (auto v : {f < 5 ? face0 + f + 1 : 0, f > 0 ? face0 + f - 1 : 0, loop0 + f, shell, plane0 + f})
            n(v);
        c('+');
        for (int k = 0; k < 5; ++k)
            n(0);
        rec(15, loop0 + f);
        for (auto v : {20 + f, 0, fin0 + 4 * f, face0 + f, 0})
            n(v);
        rec(50, plane0 + f);
        for (auto v : {30 + f, 0, 0, 0, 0, 0})
            n(v);
        c('+');
        const int v0 = faces[f].v[0];
        vec(corner(v0, 0), corner(v0, 1), corner(v0, 2));
        double normal[3] = {0, 0, 0}, x[3] = {0, 0, 0};
        normal[faces[f].axis] = faces[f].sign;
        x[(faces[f].axis + 1) % 3] = 1;
        vec(normal[0], normal[1], normal[2]);
        vec(x[0], x[1], x[2]);
        for (int k = 0; k < 4; ++k) {
            const int a = faces[f].v[k], b = faces[f].v[(k + 1) % 4];
            const int e = edgeOf(a, b);
            const int self = fin0 + 4 * f + k;
            rec(17, self);
            for (auto v : {loop0 + f, fin0 + 4 * f + (k + 1) % 4, fin0 + 4 * f + (k + 3) % 4, vertex0 + b,
                           finOfEdge[e][a < b ? 1 : 0], edge0 + e, 0, 0})
                n(v);
            c(a < b ? '+' : '-');
        }
    }
    for (int e = 0; e < 12; ++e) {
        const auto [a, b] = edges[static_cast<size_t>(e)];
        rec(16, edge0 + e);
        n(40 + e);
        n(0);
        c('?');
        for (auto v : {finOfEdge[e][0], e > 0 ? edge0 + e - 1 : 0, e < 11 ? edge0 + e + 1 : 0,
                       e == edgeWithoutCurve ? 0 : line0 + e, 0, 0, 0})
            n(v);
        rec(30, line0 + e);
        for (auto v : {60 + e, 0, 0, 0, 0, 0})
            n(v);
        c('+');
        vec(corner(a, 0), corner(a, 1), corner(a, 2));
        double d[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i)
            d[i] = (corner(b, i) - corner(a, i)) / side;
        vec(d[0], d[1], d[2]);
    }
    for (int v = 0; v < 8; ++v) {
        rec(18, vertex0 + v);
        for (auto x : {70 + v, 0, finAtVertex[v], 0, 0, point0 + v})
            n(x);
        c('?');
        n(0);
        rec(29, point0 + v);
        for (auto x : {80 + v, 0, 0, 0, 0})
            n(x);
        vec(corner(v, 0), corner(v, 1), corner(v, 2));
    }
    o << " \n1 0 \n";
    return o.str();
}
