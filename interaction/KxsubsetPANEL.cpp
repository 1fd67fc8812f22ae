/*
 * Lists one kind of model subset and shows the chosen one, telling the caller through KxsubsetSTEP
 * what the view must do next. The constructor saves the display flags and context; Show and Close
 * both go through ShowEntry, which sets hasShown on success, and Close puts the saved values back
 * only while hasShown is still false.
 */
#include "interaction/KxsubsetPANEL.h"

#include "display/KxdispITEMS.h"
#include "display/KxdrawSUBSET.h"
#include "interaction/KxdispSUBSET.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"
#include "model/Kxlayer.h"

namespace
{

KxpanelENTRY Entry(std::u16string name, bool shown)
{
    // Built before name is moved from in the return; "A" gives the marked text ">A".
    std::u16string marked = u">" + name;
    return {std::move(name), std::move(marked), shown};
}

int32_t ContextOf(KxpanelKIND kind)
{
    switch (kind) {
    case KxpanelKIND::Drawing:
        return kContextDrawing;
    case KxpanelKIND::Group:
        return kContextGroup;
    case KxpanelKIND::Layer:
        return kContextLayer;
    case KxpanelKIND::View:
        return kContextView;
    }
    return kContextModel;
}

} // namespace

KxsubsetPANEL::KxsubsetPANEL(KxdbMODEL& m, KxpanelKIND k)
    : model(m), kind(k), flags(KxGetDispState().flags), context(KxGetDispItems().context)
{
    // Entries keep the order of the model's own list, because ShowEntry uses an entry's index
    // directly in that list.
    switch (kind) {
    case KxpanelKIND::Drawing:
        for (const auto& d : model.GetDrawings())
            entries.push_back(Entry(d->FullName(), KxGetDispItems().ShowsDrawingP(d.get())));
        break;
    case KxpanelKIND::Group:
        for (const auto& g : model.GetGroups())
            entries.push_back(Entry(g->FullName(), KxShowsGroupP(g.get())));
        break;
    case KxpanelKIND::Layer:
        for (const auto& l : model.GetLayers())
            entries.push_back(Entry(l->Name(), KxShowsLayerP(l.get())));
        break;
    case KxpanelKIND::View:
        for (const auto& v : model.GetViews())
            entries.push_back(Entry(v->GetName(), KxShowsViewP(v.get())));
        break;
    }
}

KxsubsetSTEP KxsubsetPANEL::Show(const std::vector<std::size_t>& chosen)
{
    if (chosen.empty())
        return {};
    return ShowEntry(chosen.front(), false);
}

KxsubsetSTEP KxsubsetPANEL::Close(const std::optional<std::vector<std::size_t>>& chosen)
{
    KxsubsetSTEP step;
    if (chosen && !chosen->empty())
        step = ShowEntry(chosen->front(), true);
    // Also reached after OK when the chosen entry could not be shown, so a failed show restores
    // the saved state like Cancel.
    if (!hasShown) {
        KxGetDispState().flags = flags;
        KxGetDispItems().context = context;
    }
    return step;
}

KxsubsetSTEP KxsubsetPANEL::ShowEntry(std::size_t i, bool closing)
{
    KxsubsetSTEP step;
    // Read before anything is shown, as it describes the view being left.
    const int32_t previous = KxGetDispItems().context;
    if (kind == KxpanelKIND::Drawing) {
        if (i >= model.GetDrawings().size())
            return step;
        step.storeView = KxShowDrawingSheet(model.GetDrawings()[i].get(), hasShown);
        step.shown = step.drawing = true;
        hasShown = true;
        return step;
    }
    switch (kind) {
    case KxpanelKIND::Group:
        if (i < model.GetGroups().size())
            if (auto* g = dynamic_cast<KxdbGROUP*>(model.GetGroups()[i].get()))
                step.shown = KxShowGroup(model, *g);
        break;
    case KxpanelKIND::Layer:
        if (i < model.GetLayers().size())
            step.shown = KxShowLayer(model, *model.GetLayers()[i]);
        break;
    case KxpanelKIND::View:
        if (i < model.GetViews().size()) {
            Kxview* view = model.GetViews()[i].get();
            step.view = view;
            step.shown = KxShowView(model, *view);
        }
        break;
    case KxpanelKIND::Drawing:
        break;
    }
    // Returning a fresh step also drops the view pointer set above for a view that was not shown.
    if (!step.shown)
        return {};
    // Leaving the model context for a group stores the view; leaving a drawing, or a context of
    // the same kind, does not. OK after an earlier show does not store it either.
    step.storeView = previous != kContextDrawing && previous != ContextOf(kind) && !(closing && hasShown);
    hasShown = true;
    return step;
}
