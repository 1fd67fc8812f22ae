#include "foundation/Kxtolerances.h"

#include <utility>

namespace
{

// Per-call: the work set of the work item in progress on the calling thread (KxtolWORKset puts
// the one before back when it ends); null outside work items.
thread_local Kxtolerances* t_workSet = nullptr;

Kxtolerances& GlobalSet()
{
    // The tolerance set: the program's one instance (KxResetTolerances resets it).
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
