// Argument methods and argument items: how an operation obtains each of its arguments, and the
// typed values the user supplies for them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxrCOUNT.h"
#include "model/KxPickIdMap.h"

class Kxoper;
class KxdbENTITY;
class KxdrawPATH;

// One value given to an operation.
class KxargITEM : public KxrCOUNT
{
  public:
    enum Kind : int32_t {
        kEntity = 0,
        kText = 1,
        kReal = 2,
        kInteger = 3,
        kRealArray = 4,
        kIntArray = 5,
        kPickPoint = 6
    };
    explicit KxargITEM(int32_t kind) : kind(kind) {}
    int32_t kind;
};

class KxentARGitem : public KxargITEM
{
  public:
    KxentARGitem(KxdbENTITY* entity, int32_t sub0 = -1, int32_t sub1 = 0);
    KxdbENTITY* Entity() const { return entity.get(); }
    // The model point a point, vertex or mesh-vertex pick stands for, placed by the draw path
    // (none: as it is); false, out untouched, for any other entity.
    bool PathPoint(const KxdrawPATH* path, double out[3]) const;
    // The vertex (kind 1) or facet (kind 2) of a polygon mesh the item names; kind -1 for an
    // item of a whole entity.
    KxsubITEM Element() const;
    // What a message names of the item.
    KxmsgARGitem MsgItem() const;
    int32_t subIndex[2];

  protected:
    // An item of a kind derived from the entity item (a picked point).
    KxentARGitem(int32_t kind, KxdbENTITY* entity, int32_t sub0, int32_t sub1);

  private:
    KxrPTR<KxdbENTITY> entity;
};

class KxstrARGitem : public KxargITEM
{
  public:
    explicit KxstrARGitem(std::u16string text) : KxargITEM(kText), text(std::move(text)) {}
    std::u16string text;
};

class KxdblARGitem : public KxargITEM
{
  public:
    explicit KxdblARGitem(double value) : KxargITEM(kReal), value(value) {}
    double value;
};

class KxintARGitem : public KxargITEM
{
  public:
    explicit KxintARGitem(int32_t value) : KxargITEM(kInteger), value(value) {}
    int32_t value;
};

class KxdblaryARGitem : public KxargITEM
{
  public:
    explicit KxdblaryARGitem(std::vector<double> values = {})
        : KxargITEM(kRealArray), values(std::move(values))
    {
    }
    std::vector<double> values;
};

class KxintaryARGitem : public KxargITEM
{
  public:
    explicit KxintaryARGitem(std::vector<int32_t> values = {})
        : KxargITEM(kIntArray), values(std::move(values))
    {
    }
    std::vector<int32_t> values;
};

// How one argument is obtained.
class KxargMETHOD : public KxrCOUNT
{
  public:
    enum Kind : int32_t { EntityPick = 1, PointPick = 2, ScreenPosition = 3, Modeless = 5 };
    // Any number of items, ended by the user with the Done command.
    static constexpr int32_t kAnyCount = 0x7FFFFFFF;

    KxargMETHOD(int32_t kind, int32_t required, std::u16string prompt)
        : kind(kind), prompt(std::move(prompt)), required(required)
    {
    }
    // Called when the method becomes current without items.
    virtual void Begin(Kxoper& op);
    // Asked each time an item brings the method to its required count.
    virtual bool DoneP(Kxoper& op);
    // Puts the method's prompt on the status bar.
    virtual void ShowPrompt() = 0;

    int32_t kind;
    std::u16string prompt;
    int32_t required;
};

class KxdrawPATH;

// Picking entities in the view or the tree. The selection types are entity type codes (1 to 27)
// and 28 "Top Level Entity", 29 "Assembly Component", 30 "Top Level Assembly", 31 "Facet"; the
// list ends at the first 0.
class KxpickMETHOD : public KxargMETHOD
{
  public:
    // The entity filter: item, draw path or null, operation.
    using FilterFN = std::function<bool(KxargITEM&, const KxdrawPATH*, Kxoper&)>;
    KxpickMETHOD(int32_t required, std::u16string prompt)
        : KxargMETHOD(EntityPick, required, std::move(prompt))
    {
    }
    // Sets the single-pick mode when no pick mode is set, takes the method's pick-mark number and
    // shows the entity-pick prompt.
    void ShowPrompt() override;
    virtual bool AcceptP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op);

    FilterFN filter;
    std::vector<int32_t> selTypes;
    int32_t markNo = -1;
};

// Picking a point on an entity.
class KxpickpntMETHOD : public KxargMETHOD
{
  public:
    using FilterFN = KxpickMETHOD::FilterFN;
    using PointAcceptFN = std::function<bool(KxargITEM&, Kxoper&)>;
    KxpickpntMETHOD(int32_t required, std::u16string prompt)
        : KxargMETHOD(PointPick, required, std::move(prompt))
    {
    }
    // Shows the point-pick prompt and switches the view to point picking.
    void ShowPrompt() override;
    virtual bool PointAcceptP(KxargITEM& item, Kxoper& op);
    virtual bool AcceptP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op);
    virtual void PointAdded(KxargITEM& item, Kxoper& op);
    virtual void PointRemoved(Kxoper& op);

    FilterFN filter;
    PointAcceptFN pointAccept;
    std::vector<int32_t> selTypes;
};

// The text of a pick prompt for a method that already holds `held` items: "選択", the ordinal or
// "追加", "点" for a point pick, the selection types' names, the method's own words and, for an
// any-count method with items, the hint that the Done icon ends it.
std::u16string KxPickPromptText(const KxargMETHOD& method, std::size_t held, bool point,
                                const std::vector<int32_t>& selTypes);

// A screen position: the click gives an item of 11 reals (ray middle point, ray direction, up
// direction, window x and y).
class KxpickSCRNmethod : public KxargMETHOD
{
  public:
    using Callback = std::function<void(Kxoper&)>;
    KxpickSCRNmethod(int32_t required, std::u16string prompt, Callback screen = {})
        : KxargMETHOD(ScreenPosition, required, std::move(prompt)), screen(std::move(screen))
    {
    }
    void Begin(Kxoper& op) override;
    void ShowPrompt() override;
    Callback screen;
};

// A modeless dialog that supplies the argument itself (it adds its item and calls
// KxoperMANAGER::SkipArgument or KxoperMANAGER::PromptNext).
class KxmodalessMETHOD : public KxargMETHOD
{
  public:
    using OpenFN = std::function<void(Kxoper*)>;
    // flag 0: the operation is cancelled; 1: it is suspended.
    using CloseFN = std::function<void(int flag, KxmodalessMETHOD&)>;
    KxmodalessMETHOD(int32_t required, std::u16string prompt, OpenFN open, CloseFN close)
        : KxargMETHOD(Modeless, required, std::move(prompt)), open(std::move(open)), close(std::move(close))
    {
    }
    void ShowPrompt() override;
    OpenFN open;
    CloseFN close;
};
