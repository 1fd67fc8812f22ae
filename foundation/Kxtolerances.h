// The tolerance set: fixed tolerances and stacks of scoped values.
//
// Geometry code never hard-wires a tolerance. It reads the fixed values of the one global set
// (KxGetTolerances()) and makes its model tolerances relative: a routine pushes the size of the
// object it works on (and its parameter range), uses AbsTol()/ParamTol(), and pops on every way
// out. The scope guards below (KxtolSIZEscope, KxtolPARAMscope, KxtolCOMPACCscope) do the pop.
//
// KxGetTolerances() is the set the calling thread works under: the one global set on the thread
// that owns the model, and a private copy inside a work item of the thread pool (KxtolWORKset), so
// that pushes and pops of concurrent items never touch the global set or each other.
#pragma once

#include <array>
#include <cstddef>

#include "foundation/KxbasicARRAY.h"

// A stack of scoped doubles: a growable array of doubles (KxbasicARRAY), so it
// grows by the common rule (the step doubles at every growth) and a copy takes
// the source's capacity, count, step and slots. Pop never goes below an empty
// stack.
class KxtolSTACK
{
  public:
    explicit KxtolSTACK(int growStep = 4) : values_(growStep < 1 ? 1 : growStep) {}

    void Push(double v) { values_.Append(v); }
    // Drops the top value; an empty stack stays empty.
    void Pop()
    {
        if (values_.Count() > 0)
            values_.SetCount(values_.Count() - 1);
    }
    // Drops the top (when there is one) and pushes v: the stack keeps its depth.
    void ReplaceTop(double v)
    {
        Pop();
        Push(v);
    }
    // The top value. Reading an empty stack is a caller error; it gives 0 rather than
    // reading outside the stack.
    double Top() const { return values_.Count() > 0 ? values_[values_.Count() - 1] : 0.0; }
    bool EmptyP() const { return values_.Count() <= 0; }
    int Count() const { return values_.Count(); }
    int Capacity() const { return values_.Capacity(); }
    int GrowStep() const { return values_.GrowStep(); }
    double operator[](int i) const { return values_[i]; }
    void Clear() { values_.SetCount(0); }

  private:
    KxbasicARRAY<double> values_;
};

class Kxtolerances
{
  public:
    // Defaults of a new set.
    static constexpr double kDefaultAngle = 0.001;
    static constexpr double kDefaultSamePoint = 0.0001;
    static constexpr double kDefaultSameKnot = 1e-8;
    static constexpr double kDefaultComputational = 1e-10;
    static constexpr double kDefaultSameWeight = 1e-5;
    static constexpr double kDefaultZ = 1e-8;
    static constexpr double kDefaultPlanarity = 2e-7;
    static constexpr double kDefaultExtra = 0.001;
    static constexpr double kDefaultRelativeAccuracy = 8e-5;

    // The fixed values, in this order.
    double AngleTolerance = kDefaultAngle;                // radians
    double MsSamePointTolerance = kDefaultSamePoint;      // two model points closer than this are one
    double SameKnotTolerance = kDefaultSameKnot;          // two knots or parameters closer than this coincide
    double ComputationalAccuracy = kDefaultComputational; // smallest meaningful size; floor of pushed sizes
    double SameWeightTolerance = kDefaultSameWeight;      // rational weights this close are equal
    double ZTolerance = kDefaultZ;                        // a component this close to zero is zero
    double PlanarityTolerance = kDefaultPlanarity;        // direction, parallelism and planarity tests
    double ExtraTolerance = kDefaultExtra;                // spare value, kept and copied

    // The five stacks.
    KxtolSTACK SizeStack{4};       // sizes of the objects being worked on
    KxtolSTACK SecondStack{8};     // nothing pushes it
    KxtolSTACK ParamRangeStack{4}; // parameter ranges of the curves or surfaces being worked on
    KxtolSTACK CompAccStack{4};    // relative accuracy; never empty while the set is in use
    KxtolSTACK FifthStack{2};      // nothing pushes it

    // The defaults, with 8e-5 on the relative-accuracy stack.
    Kxtolerances() { CompAccStack.Push(kDefaultRelativeAccuracy); }
    // A copy owns stacks of its own (work items of the tessellation pool work on a copy).
    Kxtolerances(const Kxtolerances&) = default;
    Kxtolerances& operator=(const Kxtolerances&) = default;
    Kxtolerances(Kxtolerances&&) noexcept = default;
    Kxtolerances& operator=(Kxtolerances&&) noexcept = default;

    // Pushes max(size, computational accuracy) on the size stack.
    void PushSize(double size)
    {
        SizeStack.Push(size > ComputationalAccuracy ? size : ComputationalAccuracy);
    }
    void PopFirstStack() { SizeStack.Pop(); }
    void PushParamRange(double range) { ParamRangeStack.Push(range); }
    void PopParamRange() { ParamRangeStack.Pop(); }
    // A temporary relative accuracy; pop it with PopCompAcc.
    void PushCompAcc(double relAcc) { CompAccStack.Push(relAcc); }
    void PopCompAcc() { CompAccStack.Pop(); }
    // Replaces (does not push) the relative accuracy: options, dialogs, the model file, "TolDefault".
    void ReplaceCompAcc(double relAcc) { CompAccStack.ReplaceTop(relAcc); }

    double Size() const { return SizeStack.Top(); }
    double ParamRange() const { return ParamRangeStack.Top(); }
    double CompAcc() const { return CompAccStack.Top(); }
    // Absolute model tolerance: current size times current relative accuracy.
    double AbsTol() const { return SizeStack.Top() * CompAccStack.Top(); }
    // Parameter tolerance: current parameter range times current relative accuracy.
    double ParamTol() const { return ParamRangeStack.Top() * CompAccStack.Top(); }
    // Every value in effect, tolerances and the tops of the stacks: two sets that give the same
    // values give the same results, so work done under one may stand for the other.
    std::array<double, 11> Values() const
    {
        return {AngleTolerance,
                MsSamePointTolerance,
                SameKnotTolerance,
                ComputationalAccuracy,
                SameWeightTolerance,
                ZTolerance,
                PlanarityTolerance,
                ExtraTolerance,
                Size(),
                ParamRange(),
                CompAcc()};
    }

    // Whether parameters a and b name the same point of a curve whose valid parameter interval
    // has length paramRange. pointAt(t, double out[3]) evaluates the curve's position.
    // Parameters more than 5% of the range apart are different without evaluating anything;
    // otherwise the points are the same when their squared distance is below AbsTol()^2.
    template <class PointAt> bool SameCrvPtP(double paramRange, PointAt&& pointAt, double a, double b) const
    {
        const double da = a > b ? a - b : b - a;
        if (da > 0.05 * paramRange)
            return false;
        double pa[3] = {0, 0, 0}, pb[3] = {0, 0, 0};
        pointAt(a, pa);
        pointAt(b, pb);
        const double dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
        const double tol = AbsTol();
        return dx * dx + dy * dy + dz * dz < tol * tol;
    }
};

// The set the calling thread works under: its work set while a KxtolWORKset is alive on it,
// otherwise the one global set (built with the defaults on first use).
Kxtolerances& KxGetTolerances();
// Puts the calling thread's set back to the defaults (tests, and a fresh start of a batch run).
void KxResetTolerances();

// A work item's own tolerance set: a copy of the job's set that the constructing thread works
// under (KxGetTolerances() answers it) until the object is destroyed, also when an exception
// passes. Work sets nest; each must end on the thread that made it, innermost first.
class KxtolWORKset
{
  public:
    explicit KxtolWORKset(const Kxtolerances& jobSet);
    explicit KxtolWORKset(Kxtolerances&& jobSet);
    ~KxtolWORKset();
    KxtolWORKset(const KxtolWORKset&) = delete;
    KxtolWORKset& operator=(const KxtolWORKset&) = delete;

    Kxtolerances& Set() { return set_; }

  private:
    Kxtolerances set_;
    Kxtolerances* outer_;
};

// Scope guards: push on construction, pop on every way out (also when an exception passes).
class KxtolSIZEscope
{
  public:
    KxtolSIZEscope(Kxtolerances& tol, double size) : tol_(tol) { tol_.PushSize(size); }
    explicit KxtolSIZEscope(double size) : KxtolSIZEscope(KxGetTolerances(), size) {}
    ~KxtolSIZEscope() { tol_.PopFirstStack(); }
    KxtolSIZEscope(const KxtolSIZEscope&) = delete;
    KxtolSIZEscope& operator=(const KxtolSIZEscope&) = delete;

  private:
    Kxtolerances& tol_;
};

class KxtolPARAMscope
{
  public:
    KxtolPARAMscope(Kxtolerances& tol, double range) : tol_(tol) { tol_.PushParamRange(range); }
    explicit KxtolPARAMscope(double range) : KxtolPARAMscope(KxGetTolerances(), range) {}
    ~KxtolPARAMscope() { tol_.PopParamRange(); }
    KxtolPARAMscope(const KxtolPARAMscope&) = delete;
    KxtolPARAMscope& operator=(const KxtolPARAMscope&) = delete;

  private:
    Kxtolerances& tol_;
};

// A temporary relative accuracy, e.g. 5e-7 / size so that size x relative accuracy is 5e-7.
class KxtolCOMPACCscope
{
  public:
    KxtolCOMPACCscope(Kxtolerances& tol, double relAcc) : tol_(tol) { tol_.PushCompAcc(relAcc); }
    explicit KxtolCOMPACCscope(double relAcc) : KxtolCOMPACCscope(KxGetTolerances(), relAcc) {}
    ~KxtolCOMPACCscope() { tol_.PopCompAcc(); }
    KxtolCOMPACCscope(const KxtolCOMPACCscope&) = delete;
    KxtolCOMPACCscope& operator=(const KxtolCOMPACCscope&) = delete;

  private:
    Kxtolerances& tol_;
};
