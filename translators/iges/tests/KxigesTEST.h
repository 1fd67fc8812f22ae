// Helpers of the IGES tests: a small file builder that lays out records in their columns, and
// a read of text through the reader with the message lines captured.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxrCOUNT.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesIMPORT.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "tessellation/KxtessEXPORT.h"

namespace igestest
{

// One entity: its directory entry together with its parameter data. The fields structure to
// labelDisplay may hold the directory number of another entity, which is 2i + 1 for index i in
// Builder::entities; 0 means none.
struct DE {
    DE(int t, std::string p, int f = 0) : type(t), params(std::move(p)), form(f) {}
    int type = 110;
    std::string params; // parameter data without the record delimiter
    int form = 0;
    int structure = 0, lineFont = 0, level = 0, view = 0, xform = 0, labelDisplay = 0;
    // Four pairs of digits; the second pair tells whether the entity depends on another, as in
    // "00010000".
    std::string status = "00000000";
    int color = 0;
    std::string label;
    int subscript = 0;
    int lineWeight = 0;
};

// Turns a list of entities into the text of an IGES file. The order of the entities fixes their
// directory numbers, so inserting one shifts every pointer to those behind it.
struct Builder {
    std::vector<std::string> start{"Test file"};
    // Strings are written as length, H and text, and the first two fields set the delimiters.
    // Tests find and replace pieces such as ",2,2HMM,", "6HSystem" and "3H1.0", so these have to
    // stay; a piece not found makes replace throw.
    std::string global = "1H,,1H;,4HTEST,8Hpart.igs,6HSystem,3H1.0,32,38,6,308,15,4HTEST,1.,2,2HMM,1,1.,"
                         "15H20260101.120000,0.001,100.,6HAuthor,3HOrg,11,0,15H20260101.120000;";
    std::vector<DE> entities;
    std::string eol = "\n";
    // When false, the file ends without its closing T record.
    bool terminate = true;

    // Makes a line of 80 columns: 72 of data, the section letter and a number of seven digits.
    // Longer data is cut off.
    static std::string Record(std::string data, char letter, int seq)
    {
        data.resize(72, ' ');
        char tail[16];
        std::snprintf(tail, sizeof tail, "%c%07d", letter, seq);
        return data + tail;
    }

    std::string Text() const
    {
        std::string out;
        int s = 0, g = 0, d = 0, p = 0;
        for (const auto& line : start)
            out += Record(line, 'S', ++s) + eol;
        for (size_t i = 0; i < global.size(); i += 72)
            out += Record(global.substr(i, 72), 'G', ++g) + eol;
        // A directory entry needs the first line and the line count of its parameter data, so both
        // sections are built in one pass and kept apart, since the whole D section has to come
        // before P.
        std::vector<std::string> dLines, pLines;
        for (size_t i = 0; i < entities.size(); ++i) {
            const DE& e = entities[i];
            const int de = static_cast<int>(2 * i + 1);
            const std::string pd = std::to_string(e.type) + "," + e.params + ";";
            const int first = p + 1;
            int count = 0;
            // Parameter lines hold 64 columns of data; the rest carries a blank, the directory
            // number of the owner, and the letter and number. Data of 130 characters takes three
            // lines.
            for (size_t k = 0; k < pd.size(); k += 64) {
                std::string chunk = pd.substr(k, 64);
                chunk.resize(64, ' ');
                char tail[24];
                std::snprintf(tail, sizeof tail, " %7dP%07d", de, ++p);
                pLines.push_back(chunk + tail);
                ++count;
            }
            char buf[160];
            // Nine fields of eight columns fill the 72 exactly. A value wider than its field would
            // push the later ones out of place.
            std::snprintf(buf, sizeof buf, "%8d%8d%8d%8d%8d%8d%8d%8d%8s", e.type, first, e.structure,
                          e.lineFont, e.level, e.view, e.xform, e.labelDisplay, e.status.c_str());
            dLines.push_back(Record(buf, 'D', ++d));
            // The 16 blanks are two unused fields, and "%8.8s" cuts a longer label to eight
            // characters.
            std::snprintf(buf, sizeof buf, "%8d%8d%8d%8d%8d                %8.8s%8d", e.type, e.lineWeight,
                          e.color, count, e.form, e.label.c_str(), e.subscript);
            dLines.push_back(Record(buf, 'D', ++d));
        }
        for (const auto& l : dLines)
            out += l + eol;
        for (const auto& l : pLines)
            out += l + eol;
        if (terminate) {
            char buf[64];
            // The T record repeats the last number of each section.
            std::snprintf(buf, sizeof buf, "S%7dG%7dD%7dP%7d", s, g, d, p);
            out += Record(buf, 'T', 1) + eol;
        }
        return out;
    }
};

// The area of the triangles of every face of a body's export mesh.
inline double TessArea(const KxtessBODY& t)
{
    double area = 0.0;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        // Three points in a row make a triangle; an incomplete rest is ignored.
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            double a[3], b[3];
            for (int k = 0; k < 3; ++k)
                a[k] = r[i + 1].point[k] - r[i].point[k], b[k] = r[i + 2].point[k] - r[i].point[k];
            // Half the length of the cross product of two sides.
            area += 0.5 * std::hypot(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                     a[0] * b[1] - a[1] * b[0]);
        }
    }
    return area;
}

// The facets of STL data (text or binary), three corners each.
inline std::vector<std::array<float, 9>> StlFacets(const std::string& data)
{
    std::vector<std::array<float, 9>> out;
    // Binary STL has an 80-byte header, a count of four bytes and 50 bytes per facet. Only an
    // exact match of the size counts as binary: 12 facets need 684 bytes. Anything else is read as
    // text.
    if (data.size() >= 84) {
        uint32_t n = 0;
        std::memcpy(&n, data.data() + 80, 4);
        if (data.size() == 84 + size_t{n} * 50) {
            for (uint32_t i = 0; i < n; ++i) {
                std::array<float, 9> f{};
                // Skips the 12 bytes of the normal and copies the nine corner coordinates. memcpy
                // is used because the data need not be aligned.
                std::memcpy(f.data(), data.data() + 84 + size_t{i} * 50 + 12, 36);
                out.push_back(f);
            }
            return out;
        }
    }
    std::istringstream text(data);
    std::string word;
    std::array<float, 9> f{};
    int k = 0;
    // Only the numbers after the word "vertex" matter; normals and other words are passed over. A
    // facet is stored at its third corner.
    while (text >> word)
        if (word == "vertex") {
            text >> f[3 * k] >> f[3 * k + 1] >> f[3 * k + 2];
            if (++k == 3) {
                out.push_back(f);
                k = 0;
            }
        }
    return out;
}

// The sides of the facets that are not used exactly once in each direction: none in a closed
// mesh whose facets turn one way.
inline size_t StlUnpairedSides(const std::vector<std::array<float, 9>>& facets)
{
    using P = std::array<float, 3>;
    // Corners are compared exactly, without a tolerance, so a gap of one rounding step leaves both
    // sides unpaired.
    std::map<std::pair<P, P>, int> directed;
    for (const auto& f : facets)
        for (int k = 0; k < 3; ++k) {
            const int n = (k + 1) % 3;
            ++directed[{P{f[3 * k], f[3 * k + 1], f[3 * k + 2]}, P{f[3 * n], f[3 * n + 1], f[3 * n + 2]}}];
        }
    size_t bad = 0;
    for (const auto& [side, n] : directed) {
        const auto back = directed.find({side.second, side.first});
        // Counts each distinct directed side once, however often it is used. A lone triangle gives
        // 3, since no side has its reverse.
        bad += n != 1 || back == directed.end() || back->second != 1;
    }
    return bad;
}

// Reads text into ctx; the message lines come back.
inline std::string Read(const std::string& text, KxigesMODEL& ctx)
{
    // Options set before this call are lost, which is why Converted runs its callback after the
    // read.
    KxResetTransOptions();
    std::ostringstream log;
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&log);
    std::istringstream in(text);
    // The text comes from memory, so its size is set by hand.
    ctx.inputSize = static_cast<int64_t>(text.size());
    KxIgesReadStream(ctx, in, u"/tmp/mem.igs", 512);
    KxResetMsgStream();
    return log.str();
}

// Converts the text into a new model; the messages of reading and conversion come back.
// options, when given, sets translator switches after the read (which resets them).
struct Converted {
    // Members are destroyed in reverse order, so ents lets go of its entities while the model and
    // the context still exist.
    KxigesMODEL ctx{KxGlobalIoContext()};
    KxdbMODEL model;
    KxpendingNAMES names;
    std::vector<KxrPTR<KxdbTOPent>> ents;
    std::string log;

    explicit Converted(const std::string& text, const std::function<void()>& options = {})
    {
        log = Read(text, ctx);
        if (options)
            options();
        std::ostringstream out;
        // Read has ended its own capture, so the conversion gets a second one, whose text is added
        // to the first.
        KxResetMsgStream();
        KxGetMsgStream() = KxmsgSTREAM(&out);
        KxIgesImport(ctx.io, model, ctx, names, ents);
        KxResetMsgStream();
        log += out.str();
    }
    // Looks through ents and not through the model. The cast is unchecked, so T has to be the
    // class that belongs to the code; the pointers returned are not owning.
    template <class T> std::vector<T*> Of(int32_t code) const
    {
        std::vector<T*> out;
        for (const auto& e : ents)
            if (e->TypeCode() == code)
                out.push_back(static_cast<T*>(e.get()));
        return out;
    }
    // Uses the base class, so it works with any type code.
    int Count(int32_t code) const { return static_cast<int>(Of<KxdbTOPent>(code).size()); }
};

} // namespace igestest
