// The rules of the model tree window without the window: the node tree with its search, the
// selection (each selected node highlighted in the view), picking occurrences for the running
// operation, the cut set, the context-menu flags and the commands that edit the assembly
// structure. The window (program/window/) owns one, shows its nodes and forwards clicks and
// commands to it; the few things only the window can do go through KxassmCONTROL.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "interaction/KxassmTREE.h"
#include "interaction/KxnameFILTER.h"
#include "model/KxdbENTITY.h"
#include "model/KxdrawPATH.h"

#include <cstdint>
#include <string>
#include <vector>

class KxdbINSTgroup;
class KxdbMODEL;
class KxdbTOPent;

// What the rules ask of the tree control.
class KxassmCONTROL
{
  public:
    virtual ~KxassmCONTROL() = default;
    // The node's item is about to go (its node is freed next).
    virtual void DeleteItem(KxassmNODE& node) = 0;
    // Every item goes (a rebuild follows; the roots are inserted again).
    virtual void ClearItems() = 0;
    // Gives every node without an item its item (with the state of a rebuild, or null).
    virtual void InsertItems(const KxassmTREEstate* state) = 0;
    // The node's item made visible and the caret.
    virtual void ShowNode(KxassmNODE& node) = 0;
    // Images or labels changed: the control shows them again.
    virtual void Repaint() = 0;
};

// Menu flag bits of the context menu.
enum KxassmMENUflag : uint32_t {
    KxMNU_HIDE = 0x1,
    KxMNU_SHOW = 0x2,
    KxMNU_DELETE = 0x4,
    KxMNU_PROPERTIES = 0x8,
    KxMNU_INSTANCE_COLOR = 0x10,
    KxMNU_PART_COLOR = 0x20,
    KxMNU_RENAME = 0x40,
    KxMNU_RENAME_SUB = 0x80,
    KxMNU_CREATE_INSTANCE = 0x100,
    KxMNU_CUT = 0x200,
    KxMNU_PASTE = 0x400,
    KxMNU_MOVE_DOWN = 0x800,
    KxMNU_APPLY_TRANSFORM = 0x1000,
};

// A picked tree node offered to the running operation.
enum class KxtreePICK { NotAccepted, Hidden, Taken, Complete };

// The selection types accept the entity (28 any type and 30 an instance only for a top-level
// occurrence, 29 the geometric kinds, others their own type code); the list ends at the first 0.
bool KxTreePickableP(int32_t typeCode, const std::vector<int32_t>& selTypes, bool topLevel);
// Offers an occurrence to the running operation's entity pick: marked picked and handed over
// when the method accepts it and it is not hidden.
KxtreePICK KxTreePickOccurrence(KxdbENTITY* entity, const KxdrawPATH* path, bool topLevel);

// The occurrence, or an instance above it, is hidden.
bool KxHiddenOnPathP(const KxdbENTITY* e, const KxdrawPATH* path);

// Names of the instance commands: a group's name with a final "Part" replaced by "Inst" (or
// "Inst" appended); unique in the table.
std::u16string KxInstanceNameFor(const KxdbMODEL& model, std::u16string_view groupName);
// The name with the suffix appended, unique in the table.
std::u16string KxUniqueNameWith(const KxdbMODEL& model, std::u16string_view name, std::u16string_view suffix);

// Writes the findings of the assembly check: transformed top-level assemblies (63010), empty
// (63011) and mixed (63036) groups, entities referred to by several top-level places (63012) or
// by several groups (63013); 63014 when nothing is wrong. The number of findings.
int32_t KxVerifyAssemblies(const KxdbMODEL& model);

class KxassmVIEW
{
  public:
    KxassmVIEW(KxdbMODEL& model, KxassmCONTROL& control);
    ~KxassmVIEW();
    KxassmVIEW(const KxassmVIEW&) = delete;
    KxassmVIEW& operator=(const KxassmVIEW&) = delete;

    // ---- selection primitives
    void SelectNode(KxassmNODE& node, const KxdrawPATH* path, int32_t visibleOnly);
    // Deselects the node (null: every node, and the anchor is cleared); false when nothing was
    // selected.
    bool Deselect(KxassmNODE* node, const KxdrawPATH* path);
    bool DeselectAll() { return Deselect(nullptr, nullptr); }
    bool SelectedP(const KxassmNODE& node) const;

    // ---- clicks (the node becomes the current node first)
    // A left click on a node: picks for the running operation in pick mode, else selects. True
    // when the click took effect (the node becomes the anchor).
    bool LeftClick(KxassmNODE& node, bool ctrl, bool shift, bool pickMode);
    bool SelectClick(KxassmNODE& node, bool ctrl, bool shift);
    bool PickClick(KxassmNODE& node, bool shift);

    // ---- search
    // Starts a search; the node found (selected when no operation runs), or null with the message
    // written (62833 for an empty text, 62834 when nothing matches; 63082 for a bad pattern).
    KxassmNODE* SearchByName(std::u16string text, bool operationRunning);
    // The next match; 62835 without a search, 62876 after the last match (the search ends).
    KxassmNODE* FindNext(bool operationRunning);
    void RestartSearch() { filter.SetPattern(nullptr, matchCase, syntax); }

    // ---- context menu
    uint32_t MenuFlags(bool operationRunning);
    bool PasteP() const;
    bool MoveDownP();
    bool PasteToTopLevelP() const;
    // The selected node holding the entity of a selected node on its path (or a face's selected
    // body), or null.
    const KxassmNODE* SelectedAncestor(std::size_t i) const;

    // ---- commands
    KxassmNODE* NewAssembly();
    void CreateInstance();
    void Cut();
    void ClearCut() { cutSet.clear(); }
    void Paste();
    void PasteToTopLevel();
    void MoveDown();
    bool ApplyTransform();
    // The rename target (the first selected entity, or its group for a subassembly), or null.
    KxdbENTITY* RenameTarget(bool subassembly) const;
    // False when the name is in use (or empty after trimming its end); otherwise renames.
    bool Rename(KxdbENTITY& target, std::u16string name);
    // The labels of the entity's nodes again (of its instances' nodes for a group).
    void UpdateLabels(const KxdbENTITY* entity);
    // Builds the tree again from the model; the node that continues the current one.
    KxassmNODE* RefreshTree();
    // The usual ending of a command.
    void EndCommand();

    KxassmTREE tree;
    KxnameFILTER filter;
    struct CUT {
        KxrPTR<KxdbENTITY> entity;
        KxrPTR<KxdrawPATH> path; // null for top level
    };
    std::vector<CUT> cutSet;
    int32_t pasteMode = 0; // 1 into the selected instance, 2 beside the selected sibling
    KxassmNODE* anchor = nullptr;
    KxassmNODE* current = nullptr;
    std::vector<KxassmNODE*> selected;
    std::vector<KxrPTR<KxdrawPATH>> selectedPaths; // parallel; null for an empty path
    bool matchCase = false;
    int32_t syntax = 0;

  private:
    // A search's node becomes the current node, and the only selected one while no operation runs.
    KxassmNODE* TakeFound(KxassmNODE& found, bool operationRunning);
    // Puts a cut entity first in g, out of the table and of the group it was cut from, and its
    // nodes out of the tree.
    void MoveInto(KxdbINSTgroup& g, KxdbTOPent& e, const KxdrawPATH* cutPath);
    // The items of the new nodes, the current one shown; the cut set is used up.
    void FinishMove();
    // Removes the entity's nodes, keeping the members above in step.
    void RemoveNodes(const KxdbENTITY* entity, bool prune);
    void SortCutSet();
    void SortByTreeOrder();

    KxdbMODEL& model;
    KxassmCONTROL& control;
};

// A copy of the node's path, null when empty.
KxrPTR<KxdrawPATH> KxNodePath(const KxassmNODE& node);
