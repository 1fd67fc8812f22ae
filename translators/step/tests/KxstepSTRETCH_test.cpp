// The DATA section read in stretches on the pool against the same file read in one pass: the
// instances, their counts, the link pass, every message with its line number, the error limit and
// the progress must come out the same, whatever the stretch size.
#include "translators/step/KxstepSTRETCH.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/KxprogMETER.h"
#include "platform/tests/KxcorpusDIR.h"
#include "step_test_util.h"

namespace
{

namespace fs = std::filesystem;

std::string Real(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

void DescribeItems(const std::vector<KxstepITEMptr>& items, std::string& out)
{
    out += '[';
    for (const auto& item : items) {
        out += std::to_string(item->kind);
        if (const auto* list = dynamic_cast<const KxstepITEMlst*>(item.get()))
            DescribeItems(list->items, out);
        out += ',';
    }
    out += ']';
}

void Describe(const KxstepAent& e, std::string& out)
{
    out += std::to_string(e.typeCode) + "/" + std::to_string(e.useCount) + "/" + std::to_string(e.flag);
    if (const auto* p = dynamic_cast<const KxstepCARTEpoint*>(&e))
        out += " " + Real(p->xyz[0]) + " " + Real(p->xyz[1]) + " " + Real(p->xyz[2]);
    if (const auto* p = dynamic_cast<const KxstepPOLYLINE*>(&e))
        for (const int32_t r : p->points)
            out += " #" + std::to_string(r);
    if (const auto* g = dynamic_cast<const KxstepGENent*>(&e))
        DescribeItems(g->items, out);
    if (const auto* c = dynamic_cast<const KxstepCMPLXent*>(&e)) {
        out += " (";
        for (const auto& part : c->parts) {
            Describe(*part, out);
            out += ";";
        }
        out += ")";
    }
}

// What a read leaves: the model, its counts and link results, the messages and the progress.
struct Outcome {
    bool error = false;
    int cutLine = 0;
    int64_t count = 0;
    int32_t used = 0;
    double progress = 0;
    std::string instances;
    std::string counts;
    std::string links;
    std::string messages;
    std::string damaged;
    std::string passed; // what the instances passed over refer to, in order
    int stretches = 0;
    int taken = 0;
};

void ExpectSame(const Outcome& a, const Outcome& b, const std::string& what)
{
    EXPECT_EQ(a.error, b.error) << what;
    EXPECT_EQ(a.cutLine, b.cutLine) << what;
    EXPECT_EQ(a.count, b.count) << what;
    EXPECT_EQ(a.used, b.used) << what;
    EXPECT_EQ(a.progress, b.progress) << what;
    EXPECT_EQ(a.instances, b.instances) << what;
    EXPECT_EQ(a.counts, b.counts) << what;
    EXPECT_EQ(a.links, b.links) << what;
    EXPECT_EQ(a.messages, b.messages) << what;
    EXPECT_EQ(a.damaged, b.damaged) << what;
    EXPECT_EQ(a.passed, b.passed) << what;
}

Outcome Read(const std::string& text, KxstepDATApass pass, size_t stretchBytes = 0)
{
    constexpr double kTotal = 1e15;
    Outcome o;
    KxResetProgMeter();
    KxInstallProgSink();
    KxprogMETER& meter = KxGetProgMeter();
    meter.SetCallback([](int, const std::vector<int32_t>&, int) {});
    meter.SetPhaseTotal(static_cast<int64_t>(kTotal));
    {
        KxstepCAPTURE capture;
        KxstepMODEL m;
        m.SetDataPass(pass, stretchBytes);
        std::istringstream in(text);
        const auto size = static_cast<int64_t>(text.size());
        m.ReadFile(KxGlobalIoContext(), in, u"/tmp/stretch.stp",
                   KxStepEstimateFromTail(
                       size, std::string_view(text).substr(text.size() - std::min<size_t>(text.size(), 800))),
                   size);
        o.error = m.ErrorP();
        o.cutLine = m.CutLine();
        o.count = m.InstanceCount();
        o.used = m.UsedSize();
        m.ForEachInstance([&](int32_t n, const KxstepAent* e) {
            o.instances += "#" + std::to_string(n) + "=";
            Describe(*e, o.instances);
            o.instances += "\n";
        });
        for (int code = 0; code <= kStepLastCountedCode; ++code)
            if (m.InFileCount(code) || m.TopLevelCount(code))
                o.counts += std::to_string(code) + ":" + std::to_string(m.InFileCount(code)) + "/" +
                            std::to_string(m.TopLevelCount(code)) + " ";
        o.links = std::to_string(m.topLevelDefs.size()) + " " + std::to_string(m.assemblyDefs.size()) + " " +
                  std::to_string(m.rootReps.size()) + " " + std::to_string(m.hasAssemblyOccurrences) +
                  std::to_string(m.hasMappedItems);
        o.messages = capture.text;
        for (const KxstepDAMAGED& d : m.Damaged())
            o.damaged += "#" + std::to_string(d.number) + "@" + std::to_string(d.line) + ":" + d.text + " ";
        std::vector<int32_t> passed = m.PassedOverRefs();
        std::sort(passed.begin(), passed.end());
        for (const int32_t n : passed)
            o.passed += "#" + std::to_string(n) + " ";
        o.stretches = m.StretchCount();
        o.taken = m.StretchesTaken();
    }
    o.progress = kTotal - meter.Remaining();
    KxResetProgMeter();
    return o;
}

// Serial against stretches of these sizes; answers the smallest stretches' outcome.
Outcome CompareAllWays(const std::string& text, const std::string& name, std::initializer_list<size_t> sizes)
{
    const Outcome serial = Read(text, KxstepDATApass::Serial);
    EXPECT_EQ(serial.stretches, 0) << name;
    Outcome first;
    for (const size_t bytes : sizes) {
        Outcome o = Read(text, KxstepDATApass::Stretches, bytes);
        ExpectSame(serial, o, name + " in stretches of " + std::to_string(bytes));
        if (bytes == *sizes.begin())
            first = std::move(o);
    }
    return first;
}

// So that the cuts fall on every side of what the file holds.
constexpr std::initializer_list<size_t> kSizes = {1, 40, 97, 250, 613, 1500, 4000, 0};

std::string Points(int first, int count)
{
    std::string data;
    for (int k = first; k < first + count; ++k)
        data += "#" + std::to_string(k) + "=CARTESIAN_POINT('p" + std::to_string(k) + "',(" +
                std::to_string(k) + ".,0.5,-" + std::to_string(k) + ".E-1));\n";
    return data;
}

std::string Header()
{
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
           "FILE_NAME('part.stp','2024-01-01',('a'),('b'),'pre','orig','');\n"
           "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\n";
}

struct Case {
    const char* name;
    std::string text;
    // Every stretch with instances fits; only the stretch that stops at "ENDSEC" and the one after
    // it are read again in one pass.
    bool allTaken = false;
};

std::vector<Case> Cases()
{
    const std::string tail = "ENDSEC;\nEND-ISO-10303-21;\n";
    std::vector<Case> cases;
    cases.push_back(
        {"plain",
         KxStepFile(
             Points(1, 60) +
             "#100=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#101))"
             "REPRESENTATION_CONTEXT('',''));\n#101=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,"
             ".METRE.));\n#102=POLYLINE('',(#1,#2,#3));\n#103=SHAPE_REPRESENTATION('',(#102),#100);\n" +
             Points(200, 30)),
         true});
    // Instances of types the reader passes over, whose references are kept (a history's operations).
    {
        std::string data = Points(1, 40);
        for (int k = 41; k <= 70; ++k)
            data += "#" + std::to_string(k) + "=OPERATION_SEQUENCE('op',(#" + std::to_string(k - 40) + ",#" +
                    std::to_string(k - 39) + "),'#0 in a string');\n";
        cases.push_back({"passed over", KxStepFile(data + Points(71, 20)), true});
    }
    // Later instances under taken numbers, near and far.
    cases.push_back({"duplicates", KxStepFile(Points(1, 30) + Points(5, 1) + Points(31, 30) + Points(2, 2) +
                                              Points(70, 5) + Points(74, 1))});
    // Errors (a name that is no string, a coordinate that is no number, an instance without a
    // number) and warnings (a missing "=") all over the file: the twentieth error says so, the
    // twenty-first ends the parse inside an instance.
    {
        std::string data;
        for (int k = 1; k <= 120; ++k) {
            if (k % 4 == 0)
                data += "#" + std::to_string(k) + "=CARTESIAN_POINT(5,(1.,2.,3.));\n";
            else if (k % 7 == 0)
                data += "#" + std::to_string(k) + "=CARTESIAN_POINT('',(1.,x,3.));\n";
            else if (k % 9 == 0)
                data += "#0=CARTESIAN_POINT('',(1.,2.,3.));\n";
            else if (k % 5 == 0)
                data += "#" + std::to_string(k) + " CARTESIAN_POINT('',(1.,2.,3.));\n";
            else
                data += Points(k, 1);
        }
        cases.push_back({"too many errors", KxStepFile(data)});
    }
    {
        std::string data;
        for (int k = 1; k <= 80; ++k)
            data +=
                k % 3 == 0 ? "#" + std::to_string(k) + " CARTESIAN_POINT('',(1.,2.,3.));\n" : Points(k, 1);
        data += "#500=CARTESIAN_POINT('',(1.,x,3.));\n" + Points(501, 10);
        cases.push_back({"many warnings", KxStepFile(data)});
    }
    {
        std::string data;
        for (int k = 1; k <= 12; ++k)
            data += k % 2 ? "#" + std::to_string(k) + "=CARTESIAN_POINT(5,(1.,2.,3.));\n" : Points(k, 1);
        cases.push_back({"some errors", KxStepFile(data + Points(13, 40)), true});
    }
    // Strings and comments that hold ";" at a line end, a quote doubled, a lone quote inside.
    cases.push_back(
        {"strings and comments",
         KxStepFile(Points(1, 10) + "#11=CARTESIAN_POINT('a;\n#12=CARTESIAN_POINT(''x'';\n',(1.,2.,3.));\n" +
                    "/* #13=CARTESIAN_POINT('',(1.,2.,3.));\n */ #14=CARTESIAN_POINT('it's',(4.,5.,6.));\n" +
                    "#15=CARTESIAN_POINT('q',(7.,8.,9.));\n" + Points(16, 10) +
                    "#26=CARTESIAN_POINT('/*',(1.,1.,1.)); /* ; */\n" + Points(27, 10) +
                    "#40=CARTESIAN_POINT('it's a; \n',(1.,2.,3.));\n" + Points(41, 10))});
    // Long lines (cut by the reader), blank lines, lines of carriage returns, CR LF ends.
    {
        std::string poly = "#90=POLYLINE('',(";
        for (int k = 0; k < 900; ++k)
            poly += "#" + std::to_string(k % 50 + 1) + ",";
        poly += "#1));\n";
        std::string crlf = Points(100, 10);
        for (size_t p = crlf.find('\n'); p != std::string::npos; p = crlf.find('\n', p + 2))
            crlf.insert(p, "\r");
        cases.push_back(
            {"long lines", KxStepFile(Points(1, 50) + poly + "\n\n\r\r\n   \n" + poly.substr(0, 2100) + "\n" +
                                      Points(51, 5) + std::string(3000, '\r') + "\n" + crlf +
                                      "#200=CARTESIAN_POINT(5,(1.,2.,3.));\n" + Points(201, 5))});
    }
    cases.push_back({"blank lines",
                     KxStepFile(Points(1, 20) + "\n\n\r\n\r\r\n" + Points(21, 20) +
                                "#41=CARTESIAN_POINT(5,(1.,2.,3.));\n\n" + Points(42, 20) +
                                "#62=CARTESIAN_POINT(5,(1.,2.,3.));\n"),
                     true});
    // A number at a line end is joined with the next line even when that is empty.
    cases.push_back(
        {"joined tokens",
         KxStepFile(Points(1, 20) + "#21=CARTESIAN_POINT('',(1.,2.   \n\n,3.));\n" + Points(22, 20) +
                    "#50=CARTESIAN_POINT(5,(1.,2.,3.));\n" + Points(51, 20) +
                    "#72=CARTESIAN_POINT('',(1.,\n" + "2.,3.));\n#73=CARTESIAN_POINT(5,(1.,2.,3.));\n")});
    cases.push_back(
        {"odd numbers",
         KxStepFile(Points(1, 10) +
                    "#2000000000=CARTESIAN_POINT('',(1.,2.,3.));\n#0=CARTESIAN_POINT('',(1.,2.,3.));\n" +
                    "#-5=CARTESIAN_POINT('',(1.,2.,3.));\n#=CARTESIAN_POINT('',(1.,2.,3.));\n" +
                    Points(11, 10) + "#2000000000=CARTESIAN_POINT('',(1.,2.,3.));\n")});
    // Numbers that cannot be read: the instances are passed over, the same in every way.
    cases.push_back({"damaged numbers",
                     KxStepFile(Points(1, 20) + "#21=CARTESIAN_POINT('',(nan,2.,3.));\n" + Points(22, 20) +
                                "#43=VERTEX_POINT('',#99999999999);\n" + Points(44, 20) +
                                "#65=CARTESIAN_POINT('',(1.E999,2.,\n3.));\n" + Points(66, 20))});
    cases.push_back({"unknown and complex",
                     KxStepFile(Points(1, 10) + "#11=NO_SUCH_ENTITY(1,2,'x;\ny');\n" +
                                "#12=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n" +
                                "#13=();\n#14=(NO_SUCH_PART(1)SI_UNIT($,.METRE.));\n" + Points(15, 10))});
    // The DATA section ends early, or the file is damaged at its end.
    cases.push_back(
        {"section ends early", Header() + "DATA;\n" + Points(1, 20) + "ENDSEC;\n" + Points(21, 20) + tail});
    cases.push_back({"no section end", Header() + "DATA;\n" + Points(1, 30)});
    cases.push_back({"open string at the end",
                     Header() + "DATA;\n" + Points(1, 30) + "#31=CARTESIAN_POINT('abc;\n" + Points(32, 5)});
    cases.push_back(
        {"cut inside an instance", Header() + "DATA;\n" + Points(1, 30) + "#31=CARTESIAN_POINT('',(1.,2."});
    cases.push_back({"cut before the semicolon",
                     Header() + "DATA;\n" + Points(1, 30) + "#31=CARTESIAN_POINT('',(1.,2.,3.))"});
    cases.push_back({"cut inside a damaged instance",
                     Header() + "DATA;\n" + Points(1, 30) + "#31=CARTESIAN_POINT('',(nan,2.,"});
    cases.push_back(
        {"open comment at the end", Header() + "DATA;\n" + Points(1, 30) + "/* ;\n" + Points(32, 5)});
    cases.push_back(
        {"garbage between", Header() + "DATA;\n" + Points(1, 20) + "GARBAGE;\n" + Points(21, 20) + tail});
    cases.push_back({"data on the DATA line",
                     Header() + "DATA;#1=CARTESIAN_POINT('',(1.,2.,3.));\n" + Points(2, 30) + tail});
    cases.push_back({"indented", Header() + "DATA;\n  " + Points(1, 30) + tail});
    cases.push_back({"comment first", Header() + "DATA;\n/* x */" + Points(1, 30) + tail});
    cases.push_back({"text after the end", KxStepFile(Points(1, 20)) + Points(21, 10)});
    // Where a stretch does not fit, it is read again where the one pass stands; the rest still
    // comes from the stretches.
    for (Case& c : cases)
        for (const char* name : {"duplicates", "many warnings", "long lines", "joined tokens", "odd numbers",
                                 "unknown and complex", "indented", "damaged numbers"})
            if (std::string(c.name) == name)
                c.allTaken = true;
    return cases;
}

TEST(StepStretches, SyntheticFilesReadAsInOnePass)
{
    for (const Case& c : Cases()) {
        const Outcome o = CompareAllWays(c.text, c.name, kSizes);
        if (c.allTaken) {
            EXPECT_GT(o.stretches, 20) << c.name;
            EXPECT_EQ(o.taken + 2, o.stretches) << c.name;
        }
        if (std::string(c.name) == "passed over") // each point but the first and last named twice
            EXPECT_EQ(std::count(o.passed.begin(), o.passed.end(), '#'), 60) << o.passed;
    }
}

// More than a megabyte: the meter's steps every 4096 instances and across blocks, and the
// twenty-first error late in the file.
TEST(StepStretches, LargeFileAbortsWhereTheOnePassDoes)
{
    std::string data = Points(1, 30000);
    for (int k = 0; k < 25; ++k)
        data += "#" + std::to_string(40000 + k) + "=CARTESIAN_POINT(5,(1.,2.,3.));\n" +
                Points(40100 + k * 10, 10);
    const std::string text = KxStepFile(data);
    ASSERT_GT(text.size(), size_t{1} << 20);
    CompareAllWays(text, "large", {size_t{5000}, size_t{200000}, size_t{0}});
    const std::string whole = KxStepFile(Points(1, 30000));
    const Outcome o = CompareAllWays(whole, "large and sound", {size_t{5000}, size_t{0}});
    EXPECT_GT(o.stretches, 200);
    EXPECT_GE(o.taken + 2, o.stretches);
}

// A file cut anywhere in its DATA section: the instances read whole before the cut, the line
// named and the messages are the same in stretches as in one pass.
TEST(StepStretches, CutFilesReadAsInOnePass)
{
    std::string data;
    for (int k = 1; k <= 400; ++k)
        data += k % 50 == 0 ? "#" + std::to_string(k) + "=CARTESIAN_POINT('',(nan,2.,3.));\n" : Points(k, 1);
    const std::string whole = Header() + "DATA;\n" + data;
    for (const double fraction : {0.3, 0.5, 0.77, 0.9, 0.99, 1.0}) {
        const std::string text =
            whole.substr(0, static_cast<size_t>(static_cast<double>(whole.size()) * fraction));
        const Outcome o =
            CompareAllWays(text, "cut at " + std::to_string(fraction), {size_t{1}, size_t{97}, size_t{0}});
        EXPECT_FALSE(o.error);
        EXPECT_GT(o.cutLine, 0);
        EXPECT_GT(o.count, 0);
    }
}

TEST(StepStretches, CorpusFilesReadAsInOnePass)
{
    KX_REQUIRE_CORPUS("step");
    for (const auto& entry : fs::directory_iterator(KxCorpusPath("step"))) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const Outcome serial = Read(text.str(), KxstepDATApass::Serial);
        EXPECT_FALSE(serial.error) << entry.path();
        for (const size_t bytes : {size_t{0}, size_t{3000}, size_t{64 * 1024}})
            ExpectSame(serial, Read(text.str(), KxstepDATApass::Stretches, bytes),
                       entry.path().string() + " in stretches of " + std::to_string(bytes));
    }
}

// The cut places: only behind a ";" that ends its line, never inside a string or a comment, and
// an unterminated one ends the search without reading past the text.
TEST(StepStretches, CutPlaces)
{
    struct Cut {
        const char* text;
        std::vector<size_t> nexts;
    };
    const Cut cuts[] = {
        {"#1=A();\n#2=B();\n#3=C();\n", {8, 16}},
        {"#1=A('x;\n');\n#2=B();\n", {13}},
        {"#1=A('it''s;\n');\n#2=B();\n", {17}},
        {"/* ;\n */#1=A();  \r\n#2=B();\n", {19}},
        {"#1=A(); /* c */\n#2=B();\n", {}},
        {"#1=A('open;\n", {}},
        {"#1=A(); \n/* open;\n", {9}},
        {"#1=A();", {}},
        {"#1=A();\n", {}},
        {"'", {}},
        {"/", {}},
        {"/*", {}},
        {"", {}},
    };
    for (const Cut& c : cuts) {
        std::vector<size_t> nexts;
        for (const KxstepCUT& k : KxStepCutPoints(c.text, 0, 1)) {
            EXPECT_EQ(c.text[k.semicolonEnd - 1], ';') << c.text;
            nexts.push_back(k.next);
        }
        EXPECT_EQ(nexts, c.nexts) << c.text;
    }
    // At least the spacing apart.
    const std::string many = Points(1, 100);
    size_t last = 0;
    for (const KxstepCUT& k : KxStepCutPoints(many, 0, 500)) {
        EXPECT_GE(k.next - last, 500u);
        last = k.next;
    }
}

// Byte by byte, as the cut places are defined.
std::vector<size_t> PlainCuts(const std::string& t, size_t spacing)
{
    std::vector<size_t> cuts;
    size_t want = spacing;
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k] == '\'') {
            const size_t q = t.find('\'', k + 1);
            if (q == std::string::npos)
                break;
            k = q;
        } else if (t.compare(k, 2, "/*") == 0) {
            const size_t close = t.find("*/", k + 2);
            if (close == std::string::npos)
                break;
            k = close + 1;
        } else if (t[k] == ';') {
            size_t e = k + 1;
            while (e < t.size() && (t[e] == ' ' || t[e] == '\t' || t[e] == '\r'))
                ++e;
            if (e + 1 < t.size() && t[e] == '\n' && e + 1 >= want) {
                cuts.push_back(e + 1);
                want = e + 1 + spacing;
            }
        }
    }
    return cuts;
}

// Long random texts of the characters that matter, against the byte-by-byte definition.
TEST(StepStretches, CutPlacesOfRandomTexts)
{
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const char dense[] = "';;;/*\n\n \r\ta";
    // Per mille: "/", "*", "'", ";", line feed, blank, carriage return; the rest letters. Slashes
    // are rare, so that many 64-byte runs go without them.
    const unsigned sparse[] = {3, 6, 60, 120, 200, 230, 240};
    const char sparseChars[] = "/*';\n \r";
    for (int round = 0; round < 400; ++round) {
        std::string text(next() % 1500, 'a');
        for (char& c : text) {
            if (round % 2) {
                c = dense[next() % (sizeof dense - 1)];
                continue;
            }
            const unsigned r = next() % 1000;
            for (size_t k = 0; k < std::size(sparse); ++k)
                if (r < sparse[k]) {
                    c = sparseChars[k];
                    break;
                }
        }
        for (const size_t spacing : {size_t{1}, size_t{50}, size_t{130}}) {
            std::vector<size_t> nexts;
            for (const KxstepCUT& k : KxStepCutPoints(text, 0, spacing))
                nexts.push_back(k.next);
            ASSERT_EQ(nexts, PlainCuts(text, spacing)) << text;
        }
    }
}

TEST(StepStretches, CountedLines)
{
    struct Lines {
        std::string text;
        int count;
    };
    const Lines lines[] = {
        {"a\nb\n", 2},
        {"\n\n", 0},
        {"\r\r\n a\r\n", 1},
        {" \n", 1},
        {std::string(2046, '\r') + "\n", 0},
        {std::string(2047, '\r') + "\n", 1},
        {std::string(5000, 'x') + "\n\n", 1},
    };
    for (const Lines& l : lines)
        EXPECT_EQ(KxStepCountLines(l.text, 0, l.text.size()), l.count) << l.text.size();
}

} // namespace
