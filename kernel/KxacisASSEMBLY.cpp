#include "kernel/KxacisASSEMBLY.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstdio>

namespace
{

constexpr std::string_view kMagic = "Kx_ASSEMBLY_MODEL_LIST 1";

// ---- writing

void PutReal(std::string& out, double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, " %.17g", std::isfinite(v) ? v : 0.0);
    out += buf;
}

void PutInt(std::string& out, int64_t v)
{
    out += ' ';
    out += std::to_string(v);
}

void PutBytes(std::string& out, std::string_view s)
{
    out += ' ';
    out += std::to_string(s.size());
    out += ':';
    out += s;
}

void PutRef(std::string& out, const KxacisASMref& r)
{
    PutInt(out, r.model);
    PutBytes(out, r.name);
    for (double v : r.placement)
        PutReal(out, v);
}

// ---- reading

struct BAD {
    std::string why;
};

class TOKENS
{
  public:
    explicit TOKENS(std::string_view bytes) : s(bytes) {}

    void Word(std::string_view want)
    {
        Skip();
        if (s.substr(at, want.size()) != want)
            throw BAD{"\"" + std::string(want) + "\" expected at byte " + std::to_string(at)};
        at += want.size();
    }
    int64_t Int()
    {
        Skip();
        int64_t v = 0;
        const auto [end, ec] = std::from_chars(s.data() + at, s.data() + s.size(), v);
        if (ec != std::errc())
            throw BAD{"an integer expected at byte " + std::to_string(at)};
        at = static_cast<size_t>(end - s.data());
        return v;
    }
    // A count of items that each take at least minBytes of what is left.
    size_t Count(size_t minBytes)
    {
        const int64_t n = Int();
        if (n < 0 || static_cast<uint64_t>(n) > (s.size() - at) / (minBytes ? minBytes : 1) + 1)
            throw BAD{"a count beyond the file at byte " + std::to_string(at)};
        return static_cast<size_t>(n);
    }
    double Real()
    {
        Skip();
        const char* begin = s.data() + at;
        size_t n = 0;
        while (at + n < s.size() && n < 40 &&
               std::string_view("0123456789+-.eEinfaINFA").find(s[at + n]) != std::string_view::npos)
            ++n;
        const std::string text(begin, n);
        char* end = nullptr;
        const double v = n ? std::strtod(text.c_str(), &end) : 0.0;
        if (!n || end != text.c_str() + n || !std::isfinite(v))
            throw BAD{"a real expected at byte " + std::to_string(at)};
        at += n;
        return v;
    }
    std::string Bytes()
    {
        const int64_t n = Int();
        if (at >= s.size() || s[at] != ':')
            throw BAD{"\":\" expected at byte " + std::to_string(at)};
        ++at;
        if (n < 0 || static_cast<uint64_t>(n) > s.size() - at)
            throw BAD{"a text longer than the file at byte " + std::to_string(at)};
        std::string out(s.substr(at, static_cast<size_t>(n)));
        at += static_cast<size_t>(n);
        return out;
    }

  private:
    void Skip()
    {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t'))
            ++at;
    }
    std::string_view s;
    size_t at = 0;
};

KxacisASMref ReadRef(TOKENS& t, size_t models)
{
    KxacisASMref r;
    const int64_t m = t.Int();
    if (m < 0 || static_cast<uint64_t>(m) >= models)
        throw BAD{"a reference to model " + std::to_string(m) + " of " + std::to_string(models)};
    r.model = static_cast<int32_t>(m);
    r.name = t.Bytes();
    for (double& v : r.placement)
        v = t.Real();
    return r;
}

std::array<double, 3> ReadRgb(TOKENS& t)
{
    std::array<double, 3> c{};
    for (double& v : c)
        v = t.Real();
    return c;
}

} // namespace

std::string KxAcisSaveAssembly(const KxacisASMlist& list)
{
    std::string out(kMagic);
    out += "\nunit";
    PutReal(out, list.unit);
    out += "\nmodels";
    PutInt(out, static_cast<int64_t>(list.models.size()));
    for (const KxacisASMmodel& m : list.models) {
        out += "\n";
        PutBytes(out, m.name);
        PutInt(out, m.assembly ? 1 : 0);
        PutBytes(out, m.document);
        out += "\nrefs";
        PutInt(out, static_cast<int64_t>(m.refs.size()));
        for (const KxacisASMref& r : m.refs) {
            out += "\n";
            PutRef(out, r);
        }
    }
    out += "\ntops";
    PutInt(out, static_cast<int64_t>(list.tops.size()));
    for (const KxacisASMtop& top : list.tops) {
        out += "\n";
        PutRef(out, top.ref);
        PutInt(out, top.hasColour ? 1 : 0);
        if (top.hasColour)
            for (double v : top.rgb)
                PutReal(out, v);
        out += "\ncolours";
        PutInt(out, static_cast<int64_t>(top.colours.size()));
        for (const KxacisASMcolour& c : top.colours) {
            out += "\n";
            PutInt(out, static_cast<int64_t>(c.chain.size()));
            for (int32_t i : c.chain)
                PutInt(out, i);
            for (double v : c.rgb)
                PutReal(out, v);
        }
    }
    out += "\nend\n";
    return out;
}

bool KxAcisRestoreAssembly(KxacisASMlist& list, std::string_view bytes, std::string& why)
{
    list = KxacisASMlist{};
    try {
        TOKENS t(bytes);
        t.Word(kMagic);
        t.Word("unit");
        list.unit = t.Real();
        t.Word("models");
        const size_t n = t.Count(8);
        // Model indices are checked once every model is there.
        std::vector<std::vector<int64_t>> targets;
        for (size_t i = 0; i < n; ++i) {
            KxacisASMmodel m;
            m.name = t.Bytes();
            m.assembly = t.Int() != 0;
            m.document = t.Bytes();
            t.Word("refs");
            const size_t k = t.Count(40);
            for (size_t j = 0; j < k; ++j)
                m.refs.push_back(ReadRef(t, SIZE_MAX));
            list.models.push_back(std::move(m));
        }
        for (const KxacisASMmodel& m : list.models)
            for (const KxacisASMref& r : m.refs)
                if (static_cast<size_t>(r.model) >= n)
                    throw BAD{"a reference to model " + std::to_string(r.model) + " of " + std::to_string(n)};
        t.Word("tops");
        const size_t tops = t.Count(40);
        for (size_t i = 0; i < tops; ++i) {
            KxacisASMtop top;
            top.ref = ReadRef(t, n);
            top.hasColour = t.Int() != 0;
            if (top.hasColour)
                top.rgb = ReadRgb(t);
            t.Word("colours");
            const size_t c = t.Count(8);
            for (size_t j = 0; j < c; ++j) {
                KxacisASMcolour colour;
                const size_t len = t.Count(2);
                if (len > static_cast<size_t>(kKxacisAsmMaxDepth))
                    throw BAD{"a component chain deeper than " + std::to_string(kKxacisAsmMaxDepth)};
                for (size_t q = 0; q < len; ++q) {
                    const int64_t ix = t.Int();
                    if (ix < 0 || ix > INT32_MAX)
                        throw BAD{"a negative reference index"};
                    colour.chain.push_back(static_cast<int32_t>(ix));
                }
                colour.rgb = ReadRgb(t);
                top.colours.push_back(std::move(colour));
            }
            list.tops.push_back(std::move(top));
        }
        t.Word("end");
    } catch (const BAD& bad) {
        why = bad.why;
        list = KxacisASMlist{};
        return false;
    }
    return true;
}
