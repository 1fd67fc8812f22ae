// The open model tree window as the commands see it: picking, hiding, colouring, deleting and the
// assembly operations keep its nodes in step with their changes through this interface. The
// window fills it while it is open (KxTheTreeUI points to it) and clears it when it closes; every
// call does nothing useful when no node matches. Edges and vertices have no nodes.
#pragma once

class KxdbENTITY;
class KxdrawPATH;

class KxtreeUI
{
  public:
    virtual ~KxtreeUI() = default;

    // Closes the window (a new model, an opened file).
    virtual void Close() = 0;
    // Builds the tree again from the model, keeping the current node and the expanded items.
    virtual void RefreshTree() = 0;
    // Removes every node of the entity (a deletion), without pruning.
    virtual void RemoveEntity(const KxdbENTITY* entity) = 0;
    // An occurrence picked in the view for the running operation: the picked image; scrolled into
    // view and made the current node when asked.
    virtual void MarkPicked(const KxdrawPATH* path, const KxdbENTITY* entity, bool scroll,
                            bool makeCurrent) = 0;
    // The selected image (the deletion preview).
    virtual void MarkHighlighted(const KxdrawPATH* path, const KxdbENTITY* entity, bool scroll) = 0;
    // The hidden image when the occurrence is blanked, else its type image.
    virtual void UpdateNodeImage(const KxdrawPATH* path, const KxdbENTITY* entity) = 0;
    // After hiding or showing an occurrence: the subtree's hidden images reset, then the hidden
    // image when hidden (unless the node shows the picked image).
    virtual void ShowHiddenState(const KxdbENTITY* entity, const KxdrawPATH* path, bool hidden) = 0;
    // The hidden image unless the node shows the picked image.
    virtual void MarkNodeHidden(const KxdrawPATH* path, const KxdbENTITY* entity) = 0;
    // After a display-subset change: every hidden image reset, or every image recomputed.
    virtual void ResetHiddenImages() = 0;
    virtual void RefreshImages() = 0;
    // After a rename elsewhere: the labels of the entity's nodes (of its instances for a group).
    virtual void UpdateLabels(const KxdbENTITY* entity) = 0;
    // The model changed under the window: the cut set is dropped and the search restarted.
    virtual void ModelChanged() = 0;
    // An occurrence picked in the view for its context menu: its node becomes the one selected.
    virtual void SelectOccurrence(const KxdrawPATH* path, const KxdbENTITY* entity) = 0;
};

// The open model tree window, or null.
KxtreeUI*& KxTheTreeUI(); // upward slot

// The open tree's node of an occurrence picked in the view gets the picked image; one given back
// gets its image again. Nothing without an open tree.
void KxTreeNotePicked(const KxdrawPATH* path, const KxdbENTITY* entity);
void KxTreeNoteUnpicked(const KxdrawPATH* path, const KxdbENTITY* entity);
