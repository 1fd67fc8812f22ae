// Assemblies kept as sets of files, through the batch translator: a STEP assembly of the corpus
// written as ACIS part files with its description (".saa") and read back from the description
// gives the same tree, names and placements; ".stpa" and ".igsa" lists of corpus parts open as
// assemblies of their part files.
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"

#include "app/KxbatchOPTIONS.h"
#include "app/KxbatchRUN.h"
#include "app/KxtransOPTIONS.h"
#include "app/tests/KxrunPROGRAM.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "program/KxfileREGISTRY.h"
#include "program/tests/KxwriteROUNDtrip.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// One line per occurrence, depth first: depth, occurrence name, its parts (members that are not
// occurrences), and the placement rounded to 1e-6.
void Describe(const KxdbINSTANCE& inst, int depth, std::vector<std::string>& out)
{
    // The line is complete before any child is visited, so parents precede their children and
    // siblings keep their member order. Comparing two lists therefore checks order as well as
    // content.
    std::ostringstream s;
    s << depth << " ";
    // Characters outside ASCII become '?', which keeps the lines printable but makes names that
    // differ only in such characters compare equal.
    for (char16_t c : inst.FullName())
        s << static_cast<char>(c < 128 ? c : '?');
    // An occurrence may have no group; it then gives "parts 0" and has no children.
    const KxdbINSTgroup* g = inst.Group();
    int parts = 0;
    if (g)
        for (const auto& m : g->Members())
            parts += m && m->TypeCode() != KxdbTypeInstance;
    s << " parts " << parts;
    // An occurrence without a matrix gets no numbers at all, so it does not match one with an
    // explicit identity matrix. Adding 0.0 turns a negative zero into a plain one: -0.0000004
    // rounds to -0 and would otherwise print as "-0". The stream's default six significant digits
    // limit the comparison further, so 1234.56789 is written as 1234.57.
    if (const KxviewMATRIX* m = inst.Xform())
        for (int i = 0; i < 16; ++i)
            s << " " << std::round(m->m[i] * 1e6) / 1e6 + 0.0;
    out.push_back(s.str());
    // The depth limit ends the descent if a group contains itself; lines down to depth 50 are
    // still written.
    if (g && depth < 50)
        for (const auto& m : g->Members())
            if (const auto* child = dynamic_cast<const KxdbINSTANCE*>(m.get()))
                Describe(*child, depth + 1, out);
}

// Starts from the occurrences that stand in the model's table, in table order; nested ones are
// reached through their groups. The cast gives null for other entities and for null entries, so
// both are passed over.
std::vector<std::string> Tree(const KxdbMODEL& model)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (const auto* inst = dynamic_cast<const KxdbINSTANCE*>(model.EntAt(i)))
            Describe(*inst, 0, out);
    return out;
}

// Gives each test an empty folder of its own, which the tests rely on when they list everything in
// it.
class AsmFilesCorpus : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxInstallProgramHooks();
        // The process id keeps test programs running side by side apart. Tests within one process
        // share the name, so the folder is cleared before use.
        dir = fs::temp_directory_path() / ("qr_asm_files_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Runs after a failed ASSERT too, so the tests can return early without cleaning up
    // themselves.
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(AsmFilesCorpus, StepAssemblyWrittenAsPartFilesReadsBackTheSameTree)
{
    KX_REQUIRE_CORPUS("step/adapy_as1-oc-214.stp");
    ASSERT_EQ(kxwritetest::Translate(KxCorpusPath("step/adapy_as1-oc-214.stp"), dir / "as1.sat",
                                     [](KxbatchOPTIONS& o, KxtransOPTIONS& t) {
                                         o.acisAssembly = 1;
                                         t.AcisAssemblyOut = 1;
                                     }),
              0);
    ASSERT_NE(KxGetModelHolder().model, nullptr);
    // Kept as text, because the next translation works through the same model holder and the
    // source model can't be relied on after it.
    const std::vector<std::string> before = Tree(*KxGetModelHolder().model);
    // Two empty trees would compare equal and prove nothing.
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(fs::exists(dir / "as1.sat"));
    ASSERT_TRUE(fs::exists(dir / "as1.saa"));
    int partFiles = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // Counts names that begin with "as1_" and end in ".sat". The main file as1.sat lacks the
        // underscore and is not counted.
        partFiles += name.rfind("as1_", 0) == 0 && e.path().extension() == ".sat";
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name; // no temporary file is left
    }
    // One part file would not show that the assembly was split.
    EXPECT_GE(partFiles, 2);

    ASSERT_EQ(
        kxwritetest::Translate(dir / "as1.saa", dir / "back.qrn", [](KxbatchOPTIONS&, KxtransOPTIONS&) {}),
        0);
    ASSERT_NE(KxGetModelHolder().model, nullptr);
    const std::vector<std::string> after = Tree(*KxGetModelHolder().model);
    EXPECT_EQ(after, before);
    const kxwritetest::Topology t = kxwritetest::Count(*KxGetModelHolder().model);
    EXPECT_EQ(t.bodies, 0); // every body stands in a part
}

// No option is set here: the output name's extension alone selects the assembly format, text or
// binary.
TEST_F(AsmFilesCorpus, StepAssemblyThroughAcisAssemblyFilesKeepsItsTree)
{
    KX_REQUIRE_CORPUS("step/adapy_as1-oc-214.stp");
    for (const char* name : {"as1.asat", "as1.asab"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(kxwritetest::Translate(KxCorpusPath("step/adapy_as1-oc-214.stp"), dir / name,
                                         [](KxbatchOPTIONS&, KxtransOPTIONS&) {}),
                  0);
        ASSERT_NE(KxGetModelHolder().model, nullptr);
        const std::vector<std::string> before = Tree(*KxGetModelHolder().model);
        // Bodies are compared with the source's count rather than with zero, and are counted
        // before the second run for the same reason as the tree.
        const kxwritetest::Topology a = kxwritetest::Count(*KxGetModelHolder().model);
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(
            kxwritetest::Translate(dir / name, dir / "back.qrn", [](KxbatchOPTIONS&, KxtransOPTIONS&) {}), 0);
        ASSERT_NE(KxGetModelHolder().model, nullptr);
        EXPECT_EQ(Tree(*KxGetModelHolder().model), before);
        const kxwritetest::Topology b = kxwritetest::Count(*KxGetModelHolder().model);
        EXPECT_EQ(b.bodies, a.bodies);
    }
}

TEST_F(AsmFilesCorpus, DescriptionOnlyWritesTheSaaAlone)
{
    KX_REQUIRE_CORPUS("step/adapy_as1-oc-214.stp");
    ASSERT_EQ(kxwritetest::Translate(KxCorpusPath("step/adapy_as1-oc-214.stp"), dir / "as1.sab",
                                     [](KxbatchOPTIONS& o, KxtransOPTIONS& t) {
                                         o.acisSaaOnly = 1;
                                         t.AcisAssemblyOut = 1;
                                         t.AcisSaaOnly = 1;
                                     }),
              0);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files.push_back(e.path().filename().string());
    // Comparing the whole list also rules out as1.sab and part files. The unspecified order of the
    // directory listing does not matter, as just one entry may be there.
    EXPECT_EQ(files, std::vector<std::string>{"as1.saa"});
    std::ifstream in(dir / "as1.saa");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A find from the end limited to position 0 tests the start of the text. The blank before the
    // line break is part of the expected header.
    EXPECT_EQ(text.rfind("# Model units in millimeters \n", 0), 0u);
    // The description names binary part files, following the requested output's extension,
    // although none were written.
    EXPECT_NE(text.find(".sab\n"), std::string::npos);
}

struct LISTcase {
    const char* list;  // list file name
    const char* part;  // corpus file
    const char* saved; // its name beside the list (after "<list base>_")
};

// The five records should give three top occurrences, First, Pair and Last, with Left and Away
// under Pair. "End = 1" stands on the last record of each level: Away closes Pair, and Last closes
// the list.
TEST_F(AsmFilesCorpus, PartListsOpenAsAssembliesOfTheirFiles)
{
    const LISTcase cases[] = {
        {"parts.stpa", "step/occt_screw.step", "screw.step"},
        {"parts.igsa", "iges/occtbrep_screw.igs", "screw.igs"},
    };
    for (const LISTcase& c : cases) {
        SCOPED_TRACE(c.list);
        KX_REQUIRE_CORPUS(c.part);
        const fs::path list = dir / c.list;
        // The list says "screw.step" while the file beside it is parts_screw.step: the list's base
        // name and an underscore are put in front when the part is looked up.
        fs::copy_file(KxCorpusPath(c.part), dir / (list.stem().string() + "_" + c.saved));
        // The stream is a temporary, destroyed at the end of this statement, so the list is
        // flushed and closed before the translator opens it.
        std::ofstream(list) << "# two placements of one part, and a name that leaves the folder\n1.\n"
                            << "Type = 3\nInstanceName = First\nSubAssemblyName = " << c.saved
                            << "\nEnd = 0\n\n"
                            << "Type = 0\nInstanceName = Pair\nSubAssemblyName = Pair\nEnd = 0\n\n"
                            << "Type = 1\nInstanceName = Left\nSubAssemblyName = " << c.saved
                            << "\nPosition = {100.,0.,0.}\nEnd = 0\n\n"
                            << "Type = 1\nInstanceName = Away\nSubAssemblyName = ../" << c.saved
                            << "\nEnd = 1\n\n"
                            << "Type = 3\nInstanceName = Last\nSubAssemblyName = " << c.saved
                            << "\nEnd = 1\n";
        // The refused name is an error: the run writes what it read and fails.
        EXPECT_EQ(kxwritetest::Translate(list, dir / "back.qrn", [](KxbatchOPTIONS&, KxtransOPTIONS&) {}), 1);
        ASSERT_NE(KxGetModelHolder().model, nullptr);
        const KxdbMODEL& model = *KxGetModelHolder().model;
        std::vector<const KxdbINSTANCE*> tops;
        for (int32_t i = 0; i < model.TableCount(); ++i)
            if (const auto* inst = dynamic_cast<const KxdbINSTANCE*>(model.EntAt(i)))
                tops.push_back(inst);
        // Must stop the test on failure, since the entries are indexed next.
        ASSERT_EQ(tops.size(), 3u);
        EXPECT_EQ(tops[0]->FullName(), u"First");
        EXPECT_EQ(tops[1]->FullName(), u"Pair");
        EXPECT_EQ(tops[2]->FullName(), u"Last");
        // The part file is read once: the three occurrences share its definition.
        ASSERT_NE(tops[0]->Group(), nullptr);
        // The same pointer, not merely equal contents, shows that the definition is shared.
        EXPECT_EQ(tops[2]->Group(), tops[0]->Group());
        EXPECT_FALSE(tops[0]->Group()->Members().empty());
        // The refused name leaves an empty occurrence, which goes.
        ASSERT_NE(tops[1]->Group(), nullptr);
        // Of Pair's two records only Left remains.
        ASSERT_EQ(tops[1]->Group()->Members().size(), 1u);
        const auto* left = dynamic_cast<const KxdbINSTANCE*>(tops[1]->Group()->Members()[0].get());
        ASSERT_NE(left, nullptr);
        EXPECT_EQ(left->Group(), tops[0]->Group());
        ASSERT_NE(left->Xform(), nullptr);
        // Element 12 holds the x translation, so "Position = {100.,0.,0.}" gives 100 here.
        EXPECT_NEAR(left->Xform()->m[12], 100.0, 1e-9);
        // Both lists have the base name "parts", so this case's part is removed lest it lie beside
        // the next list. If an ASSERT returns earlier, TearDown clears it.
        fs::remove(dir / (list.stem().string() + "_" + c.saved));
    }
}

} // namespace
