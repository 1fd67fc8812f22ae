// The model core at scale: creating, naming, layering, linking and deleting 1e4 to 1e6 top-level
// entities of one model. Each benchmark reports entities per second (items_per_second): the cost per
// entity must stay flat as the model grows.
#include "foundation/Kxattri.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/Kxlayer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

// The smallest concrete top-level entity.
class BenchPOINT : public KxdbTOPent
{
  public:
    explicit BenchPOINT(KxdbMODEL* model) : KxdbTOPent(KxdbTypePoint, model) {}
    KxdbTOPent* Copy(KxdbMODEL*) override { return nullptr; }
    KxgeomBOX GetBox(bool, const KxdrawPATH*) override { return KxgeomBOX(3); }
    void Transform(const KxviewMATRIX&) override {}
};

// A model holding n entities (registered in its table, nothing else).
struct Filled {
    std::unique_ptr<KxdbMODEL> model = std::make_unique<KxdbMODEL>();
    std::vector<KxdbTOPent*> ents;

    explicit Filled(int64_t n)
    {
        ents.reserve(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i)
            ents.push_back(new BenchPOINT(model.get()));
    }
};

void Sizes(benchmark::internal::Benchmark* b)
{
    b->RangeMultiplier(10)->Range(10'000, 1'000'000)->Unit(benchmark::kMillisecond);
}

// Registering n entities in the table, then destroying the model with them.
void BM_CreateEntities(benchmark::State& state)
{
    const int64_t n = state.range(0);
    for (auto _ : state) {
        Filled f(n);
        benchmark::DoNotOptimize(f.model->TableCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CreateEntities)->Apply(Sizes);

// Times work(model) on a new model of n entities, made ready by prepare (not timed) and destroyed
// untimed afterwards.
template <class Prepare, class Work> void TimeOnFilled(benchmark::State& state, Prepare prepare, Work work)
{
    const int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<Filled>(n);
        prepare(*f);
        state.ResumeTiming();
        work(*f);
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Giving n entities default names of one base (numbers run past 49999 from n = 1e5 on).
void BM_NameEntities(benchmark::State& state)
{
    TimeOnFilled(
        state, [](Filled&) {},
        [](Filled& f) {
            for (KxdbTOPent* e : f.ents)
                e->SetName(f.model->NameTable(), nullptr);
        });
}
BENCHMARK(BM_NameEntities)->Apply(Sizes);

// Putting n entities on one layer.
void BM_LayerEntities(benchmark::State& state)
{
    TimeOnFilled(
        state, [](Filled&) {},
        [](Filled& f) {
            Kxlayer* layer = f.model->GetLayer(u"Layer");
            for (KxdbTOPent* e : f.ents)
                layer->AddMember(e);
        });
}
BENCHMARK(BM_LayerEntities)->Apply(Sizes);

// Linking n entities in one conversion level and popping it.
void BM_LinkEntities(benchmark::State& state)
{
    KxcnvtMAPstack stack;
    TimeOnFilled(
        state, [](Filled&) {},
        [&](Filled& f) {
            KxCnvtMapPushLevel(stack, 1024);
            int32_t k = 0;
            for (KxdbTOPent* e : f.ents)
                KxCnvtMapAddInt(stack, e->Attributes(), ++k);
            KxCnvtMapPopLevel(stack);
        });
}
BENCHMARK(BM_LinkEntities)->Apply(Sizes);

// Deleting n named entities of one layer, each the source of a link of a level still open, one
// by one from the first.
void BM_DeleteEntities(benchmark::State& state)
{
    KxcnvtMAPstack stack;
    TimeOnFilled(
        state,
        [&](Filled& f) {
            Kxlayer* layer = f.model->GetLayer(u"Layer");
            KxCnvtMapPushLevel(stack, 1024);
            for (KxdbTOPent* e : f.ents) {
                e->SetName(f.model->NameTable(), nullptr);
                layer->AddMember(e);
                KxCnvtMapAddInt(stack, e->Attributes(), 1);
            }
        },
        [&](Filled& f) {
            for (KxdbTOPent* e : f.ents)
                f.model->DeleteEnt(e);
            KxCnvtMapPopLevel(stack);
        });
}
BENCHMARK(BM_DeleteEntities)->Apply(Sizes);

} // namespace

BENCHMARK_MAIN();
