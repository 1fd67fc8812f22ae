#include "interaction/KxvalueENTRY.h"

#include <string>
#include <utility>

#include "interaction/Kxoper.h"
#include "resources/KxstringTABLE.h"

namespace
{

// Hands the items to the operation when it is still the running one, then prompts again.
void Hand(Kxoper* op, std::initializer_list<KxargITEM*> items)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    for (KxargITEM* item : items) {
        KxrPTR<KxargITEM> held(item);
        if (op && mgr.Current() == op)
            op->AddArgItem(held.get());
    }
    mgr.PromptNext();
}

void HandValue(KxvalueREAD how, const KxvalueENTRY& entry, Kxoper* op)
{
    const std::optional<KxenteredVALUE> v = KxReadEnteredValue(how, entry.text);
    if (!v) {
        Hand(op, {});
        return;
    }
    if (const auto* n = std::get_if<int32_t>(&*v))
        Hand(op, {new KxintARGitem(*n)});
    else if (const auto* x = std::get_if<double>(&*v))
        Hand(op, {new KxdblARGitem(*x)});
    else
        Hand(op, {new KxstrARGitem(std::get<std::u16string>(*v))});
}

} // namespace

void KxEnterIntDone(const KxvalueENTRY& entry, Kxoper* op)
{
    HandValue(KxvalueREAD::Integer, entry, op);
}

void KxEnterRealDone(const KxvalueENTRY& entry, Kxoper* op)
{
    HandValue(KxvalueREAD::Real, entry, op);
}

void KxEnterPositiveRealDone(const KxvalueENTRY& entry, Kxoper* op)
{
    HandValue(KxvalueREAD::PositiveReal, entry, op);
}

void KxEnterTextDone(const KxvalueENTRY& entry, Kxoper* op)
{
    HandValue(KxvalueREAD::Text, entry, op);
}

void KxEnterXyzDone(const KxvalueENTRY& entry, Kxoper* op)
{
    Hand(op,
         {new KxdblARGitem(entry.xyz[0]), new KxdblARGitem(entry.xyz[1]), new KxdblARGitem(entry.xyz[2])});
}

void KxEnterDirectionDone(const KxvalueENTRY& entry, Kxoper* op)
{
    const std::optional<KxvalueENTRY> unit = KxEnteredDirection(entry.xyz);
    if (!unit) {
        Hand(op, {});
        return;
    }
    Hand(op,
         {new KxdblARGitem(unit->dir[0]), new KxdblARGitem(unit->dir[1]), new KxdblARGitem(unit->dir[2])});
}

void KxEnterPointDirectionDone(const KxvalueENTRY& entry, Kxoper* op)
{
    const std::optional<KxvalueENTRY> unit = KxEnteredDirection(entry.dir);
    if (!unit)
        return;
    Hand(op,
         {new KxdblARGitem(entry.xyz[0]), new KxdblARGitem(entry.xyz[1]), new KxdblARGitem(entry.xyz[2]),
          new KxdblARGitem(unit->dir[0]), new KxdblARGitem(unit->dir[1]), new KxdblARGitem(unit->dir[2])});
}

KxmodalessMETHOD::OpenFN KxValueDialogOpener(KxvalueDLG kind, int32_t titleId, KxvalueDONE done)
{
    return [kind, titleId, done = std::move(done)](Kxoper* op) {
        const KxoperUI& ui = KxoperMANAGER::theManager().ui;
        if (ui.openValueDialog)
            ui.openValueDialog(kind, titleId ? KxLoadString(titleId) : std::u16string(), op, done);
    };
}

KxmodalessMETHOD::CloseFN KxValueDialogCloser(KxvalueDLG kind)
{
    return [kind](int flag, KxmodalessMETHOD&) {
        const KxoperUI& ui = KxoperMANAGER::theManager().ui;
        if (ui.closeValueDialog)
            ui.closeValueDialog(kind, flag == 1);
    };
}

KxmodalessMETHOD* KxNewValueMethod(KxvalueDLG kind, int32_t required, int32_t promptId, KxvalueDONE done)
{
    const int32_t title = kind == KxvalueDLG::PointDirection ? 0 : promptId;
    return new KxmodalessMETHOD(required, KxLoadString(promptId),
                                KxValueDialogOpener(kind, title, std::move(done)), KxValueDialogCloser(kind));
}

KxmodalessMETHOD* KxNewPointDirectionMethod(int32_t promptId)
{
    return KxNewValueMethod(KxvalueDLG::PointDirection, 6, promptId, KxEnterPointDirectionDone);
}
