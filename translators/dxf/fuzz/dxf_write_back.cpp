// Fuzz target: free curves made from the input bytes (degree, control points, knot spacing,
// weights, colour and unit), written as a DXF file and read back as group pairs: every code is a
// number, every value of a coordinate or knot group a finite number, and the file holds one LINE
// or SPLINE for each curve the writer says it wrote, a SPLINE with as many knots and control
// points as its counts say.
//
// Each curve takes a head of four bytes (degree, control point count, flags, colour) and then
// three signed 16-bit values a control point, a knot step byte a knot and a weight byte a point
// when it is rational; the input ends the last curve early with zeros.
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/fuzz/KxfuzzFOLDER.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "model/Kxcolor.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "translators/dxf/KxdxfWRITE.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace
{

constexpr int kMaxCurves = 16;
constexpr int kMaxPoints = 40;

struct BYTES {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    double Coord()
    {
        const auto v = static_cast<int16_t>(Byte() | (Byte() << 8));
        return v / 64.0;
    }
};

// One curve from the bytes; null when its sizes are not those of a curve.
KxrPTR<KxgeomBSPLcrv> MakeCurve(BYTES& in, Kxcolor*& color)
{
    const int degree = 1 + in.Byte() % 5;
    const int n = degree + in.Byte() % (kMaxPoints - degree);
    const uint8_t flags = in.Byte();
    const uint8_t colorByte = in.Byte();
    const bool rational = flags & 1;
    const bool planar2D = flags & 2;
    const int dim = planar2D ? 2 : 3;
    const int stride = dim + (rational ? 1 : 0);
    const size_t size = KxgeomBSPLcrv::BlockSize(n, degree, stride);
    if (size == 0)
        return {};
    std::vector<double> block(size, 0.0);
    KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(n, degree, !rational, planar2D, std::move(block), 0));
    // Clamped knots with steps from the bytes (a zero step repeats a knot).
    double t = 0;
    const int knotCount = n + degree + 2;
    {
        KxgeomBSPLcrv::KnotEDIT edit(*c);
        for (int i = 0; i < knotCount; ++i) {
            if (i > degree && i <= n + 1)
                t += (flags & 4) ? 1.0 : in.Byte() % 4;
            edit[i] = t;
        }
    }
    for (int i = 0; i <= n; ++i) {
        double* p = c->Ctlpt(i);
        for (int j = 0; j < dim; ++j)
            p[j] = in.Coord();
        if (rational) {
            const double w = 0.25 + (in.Byte() % 16) / 4.0;
            for (int j = 0; j < dim; ++j)
                p[j] *= w;
            p[dim] = w;
        }
    }
    c->ClearCaches(true);
    color = nullptr;
    if (colorByte & 0x80)
        color = KxGetColorTable().FindOrAdd((colorByte & 3) / 3.0, ((colorByte >> 2) & 3) / 3.0,
                                            ((colorByte >> 4) & 3) / 3.0, 0.0001, 1.0);
    return c;
}

// The file's group pairs, or abort when the file is not made of them.
std::vector<std::pair<int, std::string>> Groups(const std::string& text)
{
    std::vector<std::pair<int, std::string>> groups;
    size_t at = 0;
    const auto line = [&](std::string& out) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return false;
        out.assign(text, at, end - at);
        if (!out.empty() && out.back() == '\r')
            out.pop_back();
        at = end + 1;
        return true;
    };
    std::string code, value;
    while (line(code)) {
        if (!line(value))
            std::abort(); // a code without its value
        char* end = nullptr;
        const long c = std::strtol(code.c_str(), &end, 10);
        if (end == code.c_str() || *end != '\0' || c < 0 || c > 1071)
            std::abort(); // a code that is no group code
        groups.emplace_back(static_cast<int>(c), value);
    }
    if (at != text.size())
        std::abort(); // a last line without its end
    return groups;
}

bool RealGroupP(int code)
{
    return (code >= 10 && code <= 59) || (code >= 210 && code <= 239);
}

// Reads the written file back and checks it against the count of curves written.
void CheckFile(const std::string& text, int written)
{
    const auto groups = Groups(text);
    int entities = 0;
    size_t i = 0;
    bool inEntities = false;
    for (; i < groups.size(); ++i) {
        const auto& [code, value] = groups[i];
        if (RealGroupP(code)) {
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || !std::isfinite(v))
                std::abort(); // a coordinate that is no finite number
        }
        if (code == 2 && value == "ENTITIES")
            inEntities = true;
        if (code != 0 || !inEntities)
            continue;
        if (value == "LINE")
            ++entities;
        if (value != "SPLINE")
            continue;
        ++entities;
        long knots = -1, points = -1, knotValues = 0, pointValues = 0;
        for (size_t k = i + 1; k < groups.size() && groups[k].first != 0; ++k) {
            const auto& [c, v] = groups[k];
            if (c == 72)
                knots = std::strtol(v.c_str(), nullptr, 10);
            else if (c == 73)
                points = std::strtol(v.c_str(), nullptr, 10);
            knotValues += c == 40;
            pointValues += c == 10;
        }
        if (knots != knotValues || points != pointValues)
            std::abort(); // counts that do not match the values
    }
    if (entities != written)
        std::abort(); // the writer's count is not what the file holds
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxFuzzQuietMessages();
    KxResetTolerances();
    BYTES in{data, size};
    KxdbMODEL model{KxDefaultTypeNames()};
    model.SetUnit(KxUnitFromIgesFlag(1 + in.Byte() % 11));
    for (int k = 0; k < kMaxCurves && in.at < size; ++k) {
        Kxcolor* color = nullptr;
        KxrPTR<KxgeomBSPLcrv> c = MakeCurve(in, color);
        if (!c)
            continue;
        auto* e = new KxdbTOPbsplCRV(c.get(), &model);
        if (color)
            e->SetColor(color);
    }
    const std::filesystem::path file = KxFuzzFolder("dxf") / "fuzz.dxf";
    int written = 0;
    if (KxDxfWriteFile(KxGlobalIoContext(), model, KxUtf8ToU16(file.string()), &written).OkP()) {
        std::ifstream f(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        CheckFile(text, written);
    }
    KxResetMsgStream();
    return 0;
}
