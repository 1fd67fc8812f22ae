#include "foundation/Kxtolerances.h"

#include <utility>

namespace
{

// The work set of the calling thread; null outside work items.
thread_local Kxtolerances* t_workSet = nullptr;

Kxtolerances& GlobalSet()
{
    static Kxtolerances global;
    return global;
}

} // namespace

Kxtolerances& KxGetTolerances()
{
    Kxtolerances* own = t_workSet;
    return own ? *own : GlobalSet();
}

void KxResetTolerances()
{
    KxGetTolerances() = Kxtolerances();
}

KxtolWORKset::KxtolWORKset(const Kxtolerances& jobSet) : set_(jobSet), outer_(t_workSet)
{
    t_workSet = &set_;
}

KxtolWORKset::KxtolWORKset(Kxtolerances&& jobSet) : set_(std::move(jobSet)), outer_(t_workSet)
{
    t_workSet = &set_;
}

KxtolWORKset::~KxtolWORKset()
{
    t_workSet = outer_;
}
