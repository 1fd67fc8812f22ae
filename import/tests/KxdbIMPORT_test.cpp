#include "import/KxdbIMPORT.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxtopoWALK.h"
#include "model/tests/KxtestBREP.h"
#include "platform/KxwideTEXT.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The body preparation of the tests: fails for bodies whose names begin with "Bad".
int PrepareUnlessBad(KxdbBODY& body)
{
    return body.GetNameParts().base.View().starts_with(u"Bad") ? 1 : 0;
}

// The merge's services in these tests, each member replaceable: by default the preparation
// fails for bodies named "Bad...", no shell has a volume (nothing is turned) and every job runs
// inline.
class KxtestSERVICES final : public KximportSERVICES
{
  public:
    std::function<int(KxdbBODY&)> prepare = &PrepareUnlessBad;
    std::function<bool(KxdbBODY&, std::vector<double>&)> volumes = [](KxdbBODY&, std::vector<double>&) {
        return false;
    };
    std::function<std::unique_ptr<KximportJOBS>()> jobs = [] { return std::unique_ptr<KximportJOBS>(); };

    int Prepare(KxdbBODY& body, bool, int32_t, Kxtolerances&) override { return prepare(body); }
    bool ShellVolumes(KxdbBODY& body, std::vector<double>& out, double) override
    {
        return volumes(body, out);
    }
    std::unique_ptr<KximportJOBS> MakeJobs(int64_t) override { return jobs(); }
};

struct MergeFixture {
    std::ostringstream messages;
    KxdbMODEL model;
    std::vector<KxrPTR<KxdbTOPent>> ents;
    std::vector<KxrPTR<KxdbTOPent>> out;
    KxtestSERVICES services;

    MergeFixture()
    {
        KxGetMsgStream() = KxmsgSTREAM(&messages);
        KxResetModelHolder(&model);
    }
    ~MergeFixture()
    {
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    KxdbTOPent* Add(KxdbTOPent* e)
    {
        ents.emplace_back(e);
        return e;
    }
    int32_t Merge() { return KxMergeImportedEnts(model, ents, out, false, 0, KxGetTolerances(), services); }
    bool InModel(const KxdbTOPent* e) const
    {
        for (const KxdbTOPent* t : model.Table().Items())
            if (t == e)
                return true;
        return false;
    }
};

// A one-face body whose plane patch has its corner at (x, 0, 0).
KxdbBODY* FaceBody(KxdbMODEL& model, double x, const char16_t* name = nullptr)
{
    KxrPTR<KxgeomBSPLsrf> s = kxtest::Plane();
    s->Transform(KxviewMATRIX(x, 0.0, 0.0));
    KxrPTR<KxdbFACE> f(new KxdbFACE(s.get(), model.NameTable(), nullptr, nullptr));
    return new KxdbBODY(f.get(), &model, name);
}

} // namespace

TEST(KxMergeImportedEnts, FarEntitiesAreDroppedAndReported)
{
    struct Case {
        const char* what;
        double x;
        bool body;
        bool heldElsewhere;
        bool stays;
    } cases[] = {
        {"point at 5e8", 5e8, false, false, true},
        {"point at 2e9", 2e9, false, false, false},
        {"body at 2e8", 2e8, true, false, false},
        {"body at 2e8 held by a group", 2e8, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MergeFixture f;
        auto* near = f.Add(new KxdbTOPpt(1, 0, 0, &f.model));
        KxdbTOPent* e =
            c.body ? static_cast<KxdbTOPent*>(FaceBody(f.model, c.x)) : new KxdbTOPpt(c.x, 0, 0, &f.model);
        f.Add(e);
        KxrPTR<KxdbINSTgroup> holder;
        if (c.heldElsewhere) {
            holder = KxMakeRef<KxdbINSTgroup>(nullptr, nullptr);
            holder->AddEnt(e);
        }
        EXPECT_EQ(f.Merge(), c.stays ? 0 : 1);
        EXPECT_EQ(f.InModel(e), c.stays);
        EXPECT_TRUE(f.InModel(near));
        EXPECT_EQ(f.messages.str().find("removed from the import") != std::string::npos, !c.stays);
        if (!c.body && c.stays)
            EXPECT_DOUBLE_EQ(KxGetModelHolder().modelSize, c.x - 1);
    }
}

TEST(KxMergeImportedEnts, CurvesOnlyAndEmptyLists)
{
    MergeFixture f;
    const double a[3] = {0, 0, 0}, b[3] = {3, 0, 0};
    f.Add(new KxdbTOPbsplCRV(kxtest::Line(a, b).get(), &f.model));
    KxGetModelHolder().modelSize = 77;
    std::vector<KxrPTR<KxdbTOPent>> none;
    EXPECT_EQ(KxMergeImportedEnts(f.model, none, f.out, false, 0, KxGetTolerances(), f.services), 0);
    EXPECT_EQ(KxGetModelHolder().modelSize, 77);
    EXPECT_TRUE(f.out.empty());
    f.Merge();
    EXPECT_EQ(KxGetModelHolder().modelSize, 3);
    EXPECT_EQ(KxGetModelHolder().surfaceSize, 3);
    EXPECT_EQ(f.out.size(), 1u);
}

TEST(KxMergeImportedEnts, BodiesThatFailTheirCheckAreRemovedAndReported)
{
    MergeFixture f;
    auto* good = f.Add(FaceBody(f.model, 0));
    auto* bad = f.Add(FaceBody(f.model, 0, u"Bad"));
    // An assembly whose group holds a failing body and a good one.
    KxrPTR<KxdbBODY> inner(FaceBody(f.model, 0, u"BadInner"));
    KxrPTR<KxdbBODY> innerGood(FaceBody(f.model, 0));
    auto g = KxMakeRef<KxdbINSTgroup>(f.model.NameTable(), nullptr);
    g->AddEnt(inner.get());
    g->AddEnt(innerGood.get());
    f.model.ReleaseEnt(inner.get());
    f.model.ReleaseEnt(innerGood.get());
    auto* asm1 = f.Add(new KxdbINSTANCE(g.get(), &f.model, nullptr));
    EXPECT_EQ(f.Merge(), 2);
    EXPECT_TRUE(f.InModel(good));
    EXPECT_FALSE(f.InModel(bad));
    ASSERT_EQ(g->Members().size(), 1u);
    EXPECT_EQ(g->Members()[0].get(), innerGood.get());
    ASSERT_EQ(f.out.size(), 2u);
    EXPECT_EQ(f.out[1].get(), asm1);
    EXPECT_EQ(static_cast<KxdbBODY*>(good)->orientation, 1);
    const std::string m = f.messages.str();
    size_t n = 0;
    for (size_t p = m.find("could not be oriented"); p != std::string::npos;
         p = m.find("could not be oriented", p + 1))
        ++n;
    EXPECT_EQ(n, 2u);
}

namespace
{

// Jobs held back until WaitAll, then run last first: the worst timing a pool could give.
class KxbackwardJOBS final : public KximportJOBS
{
  public:
    void Submit(std::function<void()> job) override { held.push_back(std::move(job)); }
    void WaitAll() override
    {
        while (!held.empty()) {
            std::function<void()> job = std::move(held.back());
            held.pop_back();
            job();
        }
    }
    std::vector<std::function<void()>> held;
};

int PrepareAndSay(KxdbBODY& body)
{
    KxGetMsgStream().PutText(u"prepared ").PutEntity(&body).EndLine();
    return PrepareUnlessBad(body);
}

std::map<const KxdbBODY*, int> gTurned;

bool VolumeAndSay(KxdbBODY& body, std::vector<double>& volumes)
{
    ++gTurned[&body];
    KxGetMsgStream().PutText(u"measured ").PutEntity(&body).PutText(u" in part").EndLine().PutText(u"; ");
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> shells(body.Shells());
    while (shells.NextItem())
        volumes.push_back(1.0);
    return true;
}

// The messages of a merge over plain bodies, failing ones and a group met twice.
std::string MergeAndSay(std::function<std::unique_ptr<KximportJOBS>()> jobs)
{
    MergeFixture f;
    f.services.prepare = &PrepareAndSay;
    f.services.volumes = &VolumeAndSay;
    f.services.jobs = std::move(jobs);
    gTurned.clear();
    std::vector<KxrPTR<KxdbBODY>> bodies; // held: the merge frees the bodies it rejects
    const auto body = [&](const char16_t* name) {
        KxdbBODY* b = FaceBody(f.model, static_cast<double>(bodies.size()), name);
        b->kind = KxdbBODY::kClosed;
        bodies.emplace_back(b);
        return b;
    };
    f.Add(body(u"First"));
    f.Add(body(u"BadSecond"));
    KxdbTOPent* third = f.Add(body(u"Third"));
    f.Add(third);
    auto g = KxMakeRef<KxdbINSTgroup>(f.model.NameTable(), nullptr);
    for (const char16_t* name : {u"Inner", u"BadInner", u"LastInner"}) {
        g->AddEnt(body(name));
        f.model.ReleaseEnt(bodies.back().get());
    }
    f.Add(new KxdbINSTANCE(g.get(), &f.model, nullptr));
    f.Add(new KxdbINSTANCE(g.get(), &f.model, nullptr));
    f.Add(body(u"Last"));
    EXPECT_EQ(f.Merge(), 2);
    for (const KxrPTR<KxdbBODY>& b : bodies) {
        const bool bad = b->GetNameParts().base.View().starts_with(u"Bad");
        EXPECT_EQ(gTurned[b.get()], bad ? 0 : 1) << KxU16ToUtf8(b->FullName());
    }
    return f.messages.str();
}

} // namespace

// The shells of the merged bodies are turned by jobs that may run in any order: each body is
// turned once, and the messages read as when every body is done one after the other.
TEST(KxMergeImportedEnts, JobsInAnyOrderWriteTheMessagesInBodyOrder)
{
    const std::string inline_ = MergeAndSay([] { return std::unique_ptr<KximportJOBS>(); });
    const std::string backward =
        MergeAndSay([]() -> std::unique_ptr<KximportJOBS> { return std::make_unique<KxbackwardJOBS>(); });
    EXPECT_EQ(backward, inline_);
    std::vector<std::string> order;
    for (const char* what :
         {"prepared First [Body]", "measured First [Body] in part\n; prepared BadSecond",
          "BadSecond [Body] removed", "prepared Third", "measured Third", "prepared Inner", "measured Inner",
          "prepared BadInner", "prepared LastInner", "measured LastInner", "BadInner [Body] removed",
          "prepared Last [Body]", "measured Last [Body]"})
        order.push_back(what);
    size_t at = 0;
    for (const std::string& what : order) {
        const size_t found = backward.find(what, at);
        ASSERT_NE(found, std::string::npos) << what << " after " << at << " in\n" << backward;
        at = found + what.size();
    }
    EXPECT_EQ(backward.find("prepared Third", backward.find("prepared Third") + 1), std::string::npos);
}

namespace
{

std::vector<std::string> gEvents;

int PrepareAndRecord(KxdbBODY& body)
{
    gEvents.push_back("prepared " + KxU16ToUtf8(body.FullName()));
    return 0;
}

bool VolumeAndRecord(KxdbBODY& body, std::vector<double>& volumes)
{
    gEvents.push_back("measured " + KxU16ToUtf8(body.FullName()));
    volumes.assign(1, 1.0);
    return true;
}

} // namespace

// A body that shares geometry with an earlier one is prepared only once the earlier body's job
// has finished; bodies that share nothing are prepared while the jobs wait.
TEST(KxMergeImportedEnts, ABodySharingGeometryWaitsForTheJobsInFlight)
{
    MergeFixture f;
    f.services.prepare = &PrepareAndRecord;
    f.services.volumes = &VolumeAndRecord;
    f.services.jobs = []() -> std::unique_ptr<KximportJOBS> { return std::make_unique<KxbackwardJOBS>(); };
    gEvents.clear();
    KxrPTR<KxgeomBSPLsrf> shared = kxtest::Plane();
    for (const char16_t* name : {u"A", u"B", u"C"}) {
        KxrPTR<KxgeomBSPLsrf> own = kxtest::Plane();
        KxrPTR<KxdbFACE> face(
            new KxdbFACE(name[0] == u'B' ? own.get() : shared.get(), f.model.NameTable(), nullptr, nullptr));
        auto* b = new KxdbBODY(face.get(), &f.model, name);
        b->kind = KxdbBODY::kClosed;
        f.Add(b);
    }
    EXPECT_EQ(f.Merge(), 0);
    // C shares A's surface: the preparations of A and B (run last first) end before C's starts,
    // and the turnings of A and B before C's.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"prepared B", "prepared A", "prepared C", "measured B",
                                                 "measured A", "measured C"}));
}

namespace
{

std::mutex gMadeLock;
std::map<const KxdbBODY*, std::vector<KxrPTR<KxdbVERTEX>>> gMade;

// A preparation that names new entities in the body's table, and lets one of them go again.
int PrepareAndName(KxdbBODY& body)
{
    const double p[3] = {0, 0, 0};
    std::vector<KxrPTR<KxdbVERTEX>> made;
    for (int i = 0; i < 4; ++i)
        made.emplace_back(new KxdbVERTEX(p, body.NameTable()));
    made.erase(made.begin() + 1);
    std::lock_guard lk(gMadeLock);
    gMade[&body] = std::move(made);
    return 0;
}

// The names the preparations of a merge of many bodies gave, body by body.
std::vector<std::string> NamesGiven(std::function<std::unique_ptr<KximportJOBS>()> jobs)
{
    std::vector<std::string> names;
    MergeFixture f;
    f.services.prepare = &PrepareAndName;
    f.services.jobs = std::move(jobs);
    std::vector<KxdbBODY*> bodies;
    for (int i = 0; i < 24; ++i)
        bodies.push_back(static_cast<KxdbBODY*>(f.Add(FaceBody(f.model, 2.0 * i))));
    EXPECT_EQ(f.Merge(), 0);
    for (const KxdbBODY* b : bodies)
        for (const KxrPTR<KxdbVERTEX>& v : gMade[b])
            names.push_back(KxU16ToUtf8(v->FullName()));
    gMade.clear(); // before the model and its name table go
    return names;
}

} // namespace

// Bodies prepared ahead side by side name their new entities in stages of their own, which join
// the model's name table in body order: the names are the same whatever order the preparations
// run in, on the pool and inline, and no two entities share one.
TEST(KxMergeImportedEnts, NamesGivenOnThePoolAndInlineAgree)
{
    const auto unique = [](const std::vector<std::string>& names) {
        return std::set<std::string>(names.begin(), names.end()).size() == names.size();
    };
    EXPECT_TRUE(unique(NamesGiven([] { return std::unique_ptr<KximportJOBS>(); })));
    const std::vector<std::string> backward =
        NamesGiven([]() -> std::unique_ptr<KximportJOBS> { return std::make_unique<KxbackwardJOBS>(); });
    ASSERT_EQ(backward.size(), 24u * 3u);
    EXPECT_TRUE(unique(backward));
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(NamesGiven([] { return KxImportServices().MakeJobs(1 << 20); }), backward) << run;
}

// ---------------------------------------------------------------------------
// Body transform and orientation

TEST(KxdbBODY, TransformMovesSharedGeometryOnce)
{
    kxtest::Cube cube;
    KxdbBODY& body = *cube.body;
    cube.faces[1]->SetSurface(cube.faces[0]->GetSurface());
    const double before = cube.faces[0]->GetSurface()->Net()[0];
    const double v0 = cube.v[0]->Point()[0];
    KxgeomBSPLcrv* c = cube.edges.begin()->second->Crv();
    const double c0 = c->Ctlpts()[0];
    body.Transform(KxviewMATRIX(5.0, 0.0, 0.0));
    EXPECT_EQ(cube.faces[0]->GetSurface()->Net()[0], before + 5);
    EXPECT_EQ(cube.v[0]->Point()[0], v0 + 5);
    EXPECT_EQ(c->Ctlpts()[0], c0 + 5);
    KxtopoWALK walk(body);
    while (KxdbFACE* face = walk.NextFace())
        EXPECT_FALSE(KxAttriFindRecord(face->GetSurface()->attributes, KxAttrXformed));
    for (const auto& v : cube.v)
        EXPECT_FALSE(KxAttriFindRecord(v->Attributes(), KxAttrXformed));
    for (const auto& [key, e] : cube.edges)
        EXPECT_FALSE(KxAttriFindRecord(e->Crv()->attributes, KxAttrXformed));
}

TEST(KxdbBODY, OrientFacesFlipsAFaceThatDisagreesAndClosesTheBody)
{
    kxtest::Cube cube;
    cube.faces[2]->SwapUV();
    EXPECT_EQ(cube.body->OrientFaces(&cube.model), KxdbBODY::kClosed);
    KxtopoWALK walk(*cube.body);
    int32_t uses = 0;
    while (KxdbEDGEuse* g = walk.NextEu()) {
        ASSERT_TRUE(g->GetPartner());
        EXPECT_NE(g->FaceSense(), g->GetPartner()->FaceSense());
        ++uses;
    }
    EXPECT_EQ(uses, 24);
    for (const auto& f : cube.faces)
        EXPECT_EQ(f->mark, 0);
}
