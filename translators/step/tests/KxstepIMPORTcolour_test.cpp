// Colours, styles and layers of imported STEP files.
#include "translators/step/tests/KxstepIMPORTfixture.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdrawPATH.h"
#include "platform/tests/KxcorpusDIR.h"
#include "translators/step/KxstepIMPORT.h"

using namespace kxstepimport;

namespace
{

// Turns a colour into text so that tests can compare it and print it on failure. Rounding to three
// decimals absorbs small differences: a component of 221/255 = 0.8667 reads as 0.867. The fourth
// component is left out, and a null pointer reads as "none".
std::string ColourText(const Kxcolor* c)
{
    if (!c)
        return "none";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f", c->rgba[0], c->rgba[1], c->rgba[2]);
    return buf;
}

// The colours of a body's faces, by source number.
std::map<int32_t, std::string> FaceColours(const KxdbBODY& b)
{
    // Keyed by the number from the face's source tag, so a test can look a face up by its STEP
    // instance number. Two faces with the same number would leave one entry, the later one's.
    std::map<int32_t, std::string> out;
    KxtopoWALK walk(b);
    while (KxdbFACE* f = walk.NextFace()) {
        int32_t n = -1, node = -1;
        f->GetSourceTag(n, node);
        out[n] = ColourText(f->OwnColor());
    }
    return out;
}

TEST(StepCorpusImport, ColoursAndLayers)
{
    KX_REQUIRE_CORPUS("step");
    {
        SCOPED_TRACE("colours styled on faces");
        const KxstepIMPORTED r = ImportFile(KxCorpusPath("step/cadquery_red_cube_blue_cylinder.step"));
        ASSERT_EQ(r.bodies.size(), 2u);
        std::set<std::string> cube, cylinder;
        // The order of the two bodies is not relied on: the one with six faces is taken for the
        // cube, the other for the cylinder. The sets fold equal colours together, so a set of one
        // means that all faces of that body agree.
        for (const auto& [n, c] : FaceColours(*r.bodies[0]))
            (r.bodies[0]->FaceCount() == 6 ? cube : cylinder).insert(c);
        for (const auto& [n, c] : FaceColours(*r.bodies[1]))
            (r.bodies[1]->FaceCount() == 6 ? cube : cylinder).insert(c);
        EXPECT_EQ(cube, std::set<std::string>{"0.867 0.322 0.157"});
        // Must be an ASSERT: the next lines dereference begin(), which an empty set does not
        // allow.
        ASSERT_EQ(cylinder.size(), 1u);
        EXPECT_NE(*cylinder.begin(), "0.867 0.322 0.157");
        EXPECT_NE(*cylinder.begin(), "none");
    }
    {
        SCOPED_TRACE("overriding styles on faces of a styled solid");
        const KxstepIMPORTED r = ImportFile(KxCorpusPath("step/gmsh_step_boundary_colors.stp"));
        ASSERT_EQ(r.bodies.size(), 1u);
        const std::map<int32_t, std::string> faces = FaceColours(*r.bodies[0]);
        const Kxcolor* green = KxGetColorTable().Palette(3);
        const Kxcolor* red = KxGetColorTable().Palette(2);
        // The keys are the faces' instance numbers in the file. at() throws when such a face did
        // not come in, so a missing face fails the test instead of reading as an empty text.
        EXPECT_EQ(faces.at(70), ColourText(green));
        EXPECT_EQ(faces.at(162), ColourText(red));
        // The solid keeps its own colour.
        EXPECT_EQ(ColourText(r.bodies[0]->OwnColor()), "0.882 0.882 0.882");
    }
    {
        SCOPED_TRACE("solids styled in an assembly and a layer");
        const KxstepIMPORTED r = ImportFile(KxCorpusPath("step/adapy_as1-oc-214.stp"));
        std::set<std::string> colours;
        for (const KxdbBODY* b : r.bodies)
            colours.insert(ColourText(b->OwnColor()));
        // Counts different colours, not bodies: two solids that came in with the same colour would
        // bring this below five.
        EXPECT_EQ(colours.size(), 5u);
        EXPECT_FALSE(colours.count("none"));
        const Kxlayer* layer = nullptr;
        for (const auto& l : r.model->GetLayers())
            if (l->Name() == u"256")
                layer = l.get();
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->Members().size(), 5u);
    }
}

} // namespace

namespace
{

// A box whose first face and solid get the presentation instances that build() writes.
struct KxstyledBOX {
    // Holds the file's text as it grows. The helpers below append instances to it and return their
    // numbers, which later helpers take as references; nothing is imported until FaceColour() or
    // the test reads w.data.
    KxstepBOXwriter w;
    int face = 0;
    int shell = 0;
    int solid = 0;
    // Writes a complete, importable box first, so that a case only has to add its styles. The
    // numbers of the first face, the shell and the solid are kept as targets for those styles.
    KxstyledBOX()
    {
        const std::vector<int> faces = w.BoxFaces({0, 0, 0}, {1, 1, 1});
        face = faces[0];
        shell = w.Shell("CLOSED_SHELL", faces);
        solid = w.Solid("box", shell);
        w.Representation({solid});
    }
    // Writes the components unchecked, which lets a case pass one outside [0, 1].
    int Rgb(double r, double g, double b)
    {
        return w.Add("COLOUR_RGB(''," + KxstepBOXwriter::Num(r) + "," + KxstepBOXwriter::Num(g) + "," +
                     KxstepBOXwriter::Num(b) + ")");
    }
    // Adds three instances, each referring to the one before: the coloured fill, the area style
    // that lists it and the surface style element that Usage() takes. The colour may be any colour
    // instance, not only one from Rgb().
    int Fill(int colour)
    {
        const int fc = w.Add("FILL_AREA_STYLE_COLOUR(''," + KxstepBOXwriter::Ref(colour) + ")");
        const int fa = w.Add("FILL_AREA_STYLE('',(" + KxstepBOXwriter::Ref(fc) + "))");
        return w.Add("SURFACE_STYLE_FILL_AREA(" + KxstepBOXwriter::Ref(fa) + ")");
    }
    int Rendering(int colour)
    {
        return w.Add("SURFACE_STYLE_RENDERING(.NORMAL_SHADING.," + KxstepBOXwriter::Ref(colour) + ")");
    }
    // Unlike Fill() and Rendering(), the result goes straight into the list given to Styled(),
    // beside the usages, because a curve style has no surface side.
    int Curve(int colour)
    {
        const int font = w.Add("DRAUGHTING_PRE_DEFINED_CURVE_FONT('continuous')");
        return w.Add("CURVE_STYLE(''," + KxstepBOXwriter::Ref(font) + ",POSITIVE_LENGTH_MEASURE(0.1)," +
                     KxstepBOXwriter::Ref(colour) + ")");
    }
    // The side is written as it stands, so it needs the dots of a STEP enumeration, as in
    // ".BOTH.". Adds two instances, the side style and its usage.
    int Usage(const char* side, const std::vector<int>& elements)
    {
        const int sss = w.Add("SURFACE_SIDE_STYLE(''," + KxstepBOXwriter::List(elements) + ")");
        return w.Add(std::string("SURFACE_STYLE_USAGE(") + side + "," + KxstepBOXwriter::Ref(sss) + ")");
    }
    // Adds two instances, the assignment and then the item, and returns the item's number. With
    // overridden at 0 the item is a plain one. Both target and overridden are only written as
    // references, so they may name an instance that comes later in the file.
    int Styled(const std::vector<int>& usages, int target, int overridden = 0)
    {
        const int psa = w.Add("PRESENTATION_STYLE_ASSIGNMENT(" + KxstepBOXwriter::List(usages) + ")");
        if (overridden)
            return w.Add("OVER_RIDING_STYLED_ITEM('',(" + KxstepBOXwriter::Ref(psa) + ")," +
                         KxstepBOXwriter::Ref(target) + "," + KxstepBOXwriter::Ref(overridden) + ")");
        return w.Add("STYLED_ITEM('',(" + KxstepBOXwriter::Ref(psa) + ")," + KxstepBOXwriter::Ref(target) +
                     ")");
    }
    void Listed(const std::vector<int>& items)
    {
        w.Add("MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION(''," + KxstepBOXwriter::List(items) +
              "," + KxstepBOXwriter::Ref(w.context) + ")");
    }
    // The colour of the styled face after the import.
    std::string FaceColour()
    {
        // Imports the text as it stands now, so this comes after all styles are written. "no body"
        // keeps a failed import apart from a face without a colour, which gives "none"; a face
        // that is missing from the map gives an empty text, which matches no expected colour.
        const KxstepIMPORTED r = ImportText(w.data);
        if (r.bodies.size() != 1)
            return "no body";
        return FaceColours(*r.bodies[0])[face];
    }
};

// Spelled exactly as ColourText() prints them, with three decimals, since the comparison is
// between texts.
const std::string kRed = "1.000 0.000 0.000";
const std::string kBlue = "0.000 0.000 1.000";

TEST(StepStyles, PrioritiesAndOverridingItems)
{
    const struct {
        const char* what;
        std::function<void(KxstyledBOX&)> build;
        std::string colour;
    } cases[] = {
        {"fill area beats rendering on the same side",
         [](KxstyledBOX& b) {
             b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(1, 0, 0)), b.Rendering(b.Rgb(0, 0, 1))})}, b.face);
         },
         kRed},
        {"a positive rendering beats a negative fill area",
         [](KxstyledBOX& b) {
             // The negative side is written first, so the blue result shows that the side decides
             // and not the order in the list.
             b.Styled({b.Usage(".NEGATIVE.", {b.Fill(b.Rgb(1, 0, 0))}),
                       b.Usage(".POSITIVE.", {b.Rendering(b.Rgb(0, 0, 1))})},
                      b.face);
         },
         kBlue},
        {"an overriding item wins over the plain item it overrides",
         [](KxstyledBOX& b) {
             const int plain = b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(1, 0, 0))})}, b.face);
             const int over = b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(0, 0, 1))})}, b.face, plain);
             b.Listed({over});
         },
         kBlue},
        {"the same when the overriding item comes first in the file",
         [](KxstyledBOX& b) {
             // Written in a statement of its own because the next call reads w.last among its
             // arguments: C++ does not fix the order in which arguments are evaluated, so a nested
             // Usage() could add its instances before or after that read.
             const int usage = b.Usage(".BOTH.", {b.Fill(b.Rgb(0, 0, 1))});
             // The plain item comes eleven instances later: this item's assignment and itself, the
             // presentation, then the plain item's colour, fill, side style, usage and assignment.
             const int over = b.Styled({usage}, b.face, b.w.last + 11);
             b.Listed({over});
             // Checks the count above. If the last number is L after the usage, the overriding
             // item is L + 2 and the presentation L + 3; the plain item's seven supporting
             // instances take L + 4 to L + 10 and the item itself L + 11, which is nine after the
             // overriding one. A helper that writes more or fewer instances changes both numbers.
             EXPECT_EQ(b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(1, 0, 0))})}, b.face), over + 9);
         },
         kBlue},
        {"an overriding item no presentation lists colours nothing",
         [](KxstyledBOX& b) {
             // Neither item is listed in a presentation, yet the plain one still colours the face:
             // here the listing matters for the overriding item alone.
             const int plain = b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(1, 0, 0))})}, b.face);
             b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(0, 0, 1))})}, b.face, plain);
         },
         kRed},
        // A style assignment in a context (its second attribute, a representation) is read as
        // any style assignment (before: its styles and colour were passed over).
        {"a style assignment by context",
         [](KxstyledBOX& b) {
             // Written out by hand because Styled() makes only plain assignments. The box's own
             // representation context serves as the second attribute.
             const int psa = b.w.Add("PRESENTATION_STYLE_BY_CONTEXT((" +
                                     KxstepBOXwriter::Ref(b.Usage(".BOTH.", {b.Fill(b.Rgb(0, 0, 1))})) +
                                     ")," + KxstepBOXwriter::Ref(b.w.context) + ")");
             b.Listed({b.w.Add("STYLED_ITEM('',(" + KxstepBOXwriter::Ref(psa) + ")," +
                               KxstepBOXwriter::Ref(b.face) + ")")});
         },
         kBlue},
        {"a component outside [0, 1] gives the default colour",
         [](KxstyledBOX& b) { b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(1.2, 0, 0))})}, b.face); },
         ColourText(KxGetColorTable().Palette(0))},
        {"a pre-defined colour by name in any case",
         [](KxstyledBOX& b) {
             b.Styled({b.Usage(".BOTH.", {b.Fill(b.w.Add("DRAUGHTING_PRE_DEFINED_COLOUR('Green')"))})},
                      b.face);
         },
         ColourText(KxGetColorTable().Palette(3))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new box for each case, so that styles and instance numbers do not carry over from the
        // one before.
        KxstyledBOX b;
        c.build(b);
        KxstepCAPTURE capture;
        EXPECT_EQ(b.FaceColour(), c.colour) << b.w.data;
    }
}

// A solid's colours where its writer puts them: its surface colour on the body, styled on the solid
// or on its shell, and the curve colour of the same assignment on the body's edges (before: a
// shell's style and every curve colour of a solid were dropped).
TEST(StepStyles, SolidAndShellColoursReachTheBodyAndItsEdges)
{
    const struct {
        const char* what;
        bool onShell;
        bool curve;
        std::string body, edges;
    } cases[] = {
        {"surface and curve styled on the solid", false, true, kRed, kBlue},
        {"surface and curve styled on the shell", true, true, kRed, kBlue},
        {"surface alone on the shell", true, false, kRed, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstyledBOX b;
        std::vector<int> styles = {b.Usage(".BOTH.", {b.Fill(b.Rgb(1, 0, 0))})};
        // The curve style joins the surface usage in one assignment on one target; the import has
        // to send the first to the edges and the second to the body.
        if (c.curve)
            styles.push_back(b.Curve(b.Rgb(0, 0, 1)));
        b.Listed({b.Styled(styles, c.onShell ? b.shell : b.solid)});
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(b.w.data);
        ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
        EXPECT_EQ(ColourText(r.bodies[0]->OwnColor()), c.body);
        std::set<std::string> edges;
        KxtopoWALK walk(*r.bodies[0]);
        while (KxdbEDGE* e = walk.NextEdge()) {
            const Kxcolor* own = e->OwnColor();
            // An edge without a colour of its own may hold the table's default colour object
            // instead of null, so both are mapped to "none".
            edges.insert(own == KxGetColorTable().DefaultEntityColor() ? "none" : ColourText(own));
        }
        // A set of exactly one entry means that every edge agrees; a body without edges would give
        // an empty set and fail as well.
        EXPECT_EQ(edges, std::set<std::string>{c.edges}) << b.w.data;
    }
}

// NULL_STYLE(.NULL.) among the styles of an assignment says "no style": it names nothing and is
// read without a message, beside the styles that do name something.
TEST(StepStyles, NullStyleIsNoStyle)
{
    const struct {
        const char* what;
        bool before, after; // a red fill area before or after the null style
        std::string colour;
    } cases[] = {
        {"alone", false, false, "none"},
        {"after a fill area", true, false, kRed},
        {"before a fill area", false, true, kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstyledBOX b;
        // The list is put together as text because NULL_STYLE stands in it as a typed value, not
        // as a reference to an instance, and List() takes only instance numbers. With a fill area
        // before it, the result is "(#n,NULL_STYLE(.NULL.)"; the closing brackets of the list and
        // of the assignment follow below.
        std::string styles = "(";
        if (c.before)
            styles += KxstepBOXwriter::Ref(b.Usage(".BOTH.", {b.Fill(b.Rgb(1, 0, 0))})) + ",";
        styles += "NULL_STYLE(.NULL.)";
        if (c.after)
            styles += "," + KxstepBOXwriter::Ref(b.Usage(".BOTH.", {b.Fill(b.Rgb(1, 0, 0))}));
        const int psa = b.w.Add("PRESENTATION_STYLE_ASSIGNMENT(" + styles + "))");
        b.w.Add("STYLED_ITEM('',(" + KxstepBOXwriter::Ref(psa) + ")," + KxstepBOXwriter::Ref(b.face) + ")");
        KxstepCAPTURE capture;
        EXPECT_EQ(b.FaceColour(), c.colour) << b.w.data;
        // The two tags mark error and warning messages; neither may appear, even where the null
        // style is the only one.
        EXPECT_FALSE(capture.Has("[エラー]")) << capture.text;
        EXPECT_FALSE(capture.Has("[警告]")) << capture.text;
    }
}

TEST(StepStyles, LayersByAssignment)
{
    const struct {
        const char* what;
        std::string name;
        bool throughStyledItem;
        const char16_t* layer; // null: no layer
        bool face = false;     // the face is assigned, not the solid
    } cases[] = {
        {"leading blanks are removed", "  top", false, u"top"},
        {"an empty name makes no layer", "", false, nullptr},
        {"a styled item stands for what it styles", "L", true, u"L"},
        {"a face on a layer", "F", false, u"F", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstyledBOX b;
        int item = c.face ? b.face : b.solid;
        // The layer then names the styled item instead of the solid, but the check below still
        // expects the body itself as the member.
        if (c.throughStyledItem)
            item = b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(1, 0, 0))})}, b.solid);
        b.w.Add("PRESENTATION_LAYER_ASSIGNMENT('" + c.name + "','',(" + KxstepBOXwriter::Ref(item) + "))");
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(b.w.data);
        ASSERT_EQ(r.bodies.size(), 1u);
        if (!c.layer) {
            EXPECT_TRUE(r.model->GetLayers().empty());
            continue;
        }
        ASSERT_EQ(r.model->GetLayers().size(), 1u);
        const Kxlayer& layer = *r.model->GetLayers()[0];
        EXPECT_EQ(layer.Name(), c.layer);
        if (!c.face) {
            EXPECT_TRUE(layer.MemberP(r.bodies[0]));
            continue;
        }
        // The link is checked from both ends: the layer lists the one face, known by its instance
        // number, and the face lists that layer and no other.
        ASSERT_EQ(layer.FaceMembers().size(), 1u);
        const KxdbFACE* f = layer.FaceMembers().front();
        int32_t n = -1, node = -1;
        f->GetSourceTag(n, node);
        EXPECT_EQ(n, b.face);
        EXPECT_EQ(f->Layers(), (std::vector<Kxlayer*>{r.model->GetLayers()[0].get()}));
    }
}

} // namespace

namespace
{

// The colour each placed solid shows: the one stored for its occurrence, else its own, else the
// one its occurrences hand down; sorted.
void PlacedColours(KxdbINSTANCE& inst, KxdrawPATH& path, const Kxcolor* handed, std::vector<std::string>& out)
{
    // An entity that holds this default colour counts as uncoloured, so it does not hide a colour
    // handed down from above.
    const Kxcolor* none = KxGetColorTable().DefaultEntityColor();
    // The path must name the occurrences from the top down to this one before GetPathColor() is
    // asked about a body, and the matching PopLast() at the end keeps this occurrence out of its
    // siblings' paths. A return added in between would have to pop as well.
    path.Push(&inst);
    const Kxcolor* own = inst.OwnColor();
    // The nearest coloured occurrence wins: below a blue assembly, an uncoloured sub-assembly
    // hands on blue and a red one hands on red.
    const Kxcolor* here = own && own != none ? own : handed;
    for (const auto& m : inst.Group()->Members()) {
        if (auto* sub = dynamic_cast<KxdbINSTANCE*>(m.get())) {
            PlacedColours(*sub, path, here, out);
            continue;
        }
        const auto* body = dynamic_cast<const KxdbBODY*>(m.get());
        if (!body)
            continue;
        const Kxcolor* c = body->GetPathColor(&path);
        if (!c && body->OwnColor() && body->OwnColor() != none)
            c = body->OwnColor();
        // One entry for each placement, not for each distinct solid: a part placed twice is listed
        // twice, and one with no colour from any source is listed as "none".
        out.push_back(ColourText(c ? c : here));
    }
    path.PopLast();
}

} // namespace

// Colours of assembly occurrences: a context-dependent overriding styled item colours the solid it
// names only where the occurrences of its context place it (a usage, or the relationship that
// places a sub-assembly, colours every placement below), over the solid's own colour; one whose
// context places nothing it names is left out with a warning. A styled mapped item colours the
// occurrence it makes, handed down to the parts without a colour.
TEST(StepStyles, ColoursOfOccurrences)
{
    const std::string blue = "0.000 0.000 1.000", grey = "0.500 0.500 0.500", red = "1.000 0.000 0.000",
                      yellow = "1.000 1.000 0.000";
    const struct {
        const char* what;
        const char* file;
        // The altered row points the styled item's context at another usage, #386 instead of #376.
        // The blue entry then becomes a second grey one, and the warning is expected.
        std::string from, to; // a change made to the file
        std::vector<std::string> colours;
        bool warned;
    } cases[] = {
        {"usage and sub-assembly",
         "occurrence_colours.stp",
         "",
         "",
         {blue, grey, red, yellow, yellow},
         false},
        {"a usage that places the plate",
         "occurrence_colours.stp",
         "#161,#401,(#376)",
         "#161,#401,(#386)",
         {grey, grey, red, yellow, yellow},
         true},
        {"mapped item", "occurrence_colours_mapped.stp", "", "", {blue, red, "none", "none", "none"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Read from the source tree and not from the corpus, so this test runs without the corpus
        // files.
        std::ifstream in(fs::path(QUORLIN_SOURCE_DIR) / "translators/step/fuzz/seeds/step_import" / c.file);
        std::stringstream text;
        text << in.rdbuf();
        const std::string data = c.from.empty() ? text.str() : Replaced(text.str(), c.from, c.to);
        KxstepCAPTURE capture;
        // The import is called directly here because the check walks down from the top instance
        // through every placement. The made list owns what it returns, so the raw pointer taken
        // from it below is good only while the list lives.
        KxdbMODEL model(KxDefaultTypeNames());
        const std::unique_ptr<KxstepMODEL> reading = KxStepParseText(data);
        KxstepENTlist made;
        KxpendingNAMES names;
        KxStepImport(KxGlobalIoContext(), model, *reading, made, &names);
        ASSERT_EQ(made.size(), 1u) << capture.text;
        auto* top = dynamic_cast<KxdbINSTANCE*>(made[0].get());
        ASSERT_NE(top, nullptr);
        KxdrawPATH path;
        std::vector<std::string> colours;
        PlacedColours(*top, path, nullptr, colours);
        // Both lists are sorted, so the rows above may give their colours in any order, but
        // repeats still count: two yellow placements need two yellow entries.
        std::sort(colours.begin(), colours.end());
        std::vector<std::string> expected = c.colours;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(colours, expected);
        EXPECT_FALSE(capture.Has("[エラー]")) << capture.text;
        // Compared for equality, so the message must appear in the altered file and must stay away
        // in the unaltered ones.
        EXPECT_EQ(capture.Has("place nothing it names"), c.warned) << capture.text;
    }
}
