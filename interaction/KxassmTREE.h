// The model tree: one node per occurrence of an entity in the model's assemblies, the top-level
// bodies and polygon meshes with their faces, the walk that search and range selection use, and
// the mapping between a node and an occurrence (entity and draw path).
//
// The tree holds no references to entities and no model state: it is built from the model and
// edited in place (insertion under a group, top nodes, removal) whenever the window changes the
// assembly structure, or rebuilt. A node's item is the window's handle of its control item; the
// tree itself never touches the control.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KxdbENTITY;
class KxdbINSTANCE;
class KxdbINSTgroup;
class KxdbMODEL;
class KxdbTOPent;
class KxdrawPATH;

// Node images: the pictures of the window's image list.
enum KxtreeIMAGE : int32_t {
    KxIMG_EMPTY = 0,
    KxIMG_ASSEMBLY = 1,
    KxIMG_SOLID = 2,
    KxIMG_FACE = 3,
    KxIMG_SURFACE = 4,
    KxIMG_CURVE = 5,
    KxIMG_MESH = 6,
    KxIMG_PICKED = 7,   // picked for the running operation
    KxIMG_SELECTED = 8, // selected in the window
    KxIMG_HIDDEN = 9,
};
inline constexpr int32_t KxTreeImageCount = 10;

// The picture of an entity type code (0 outside 0 to 26).
int32_t KxTreeTypeImage(int32_t typeCode);

class KxassmNODE
{
  public:
    KxassmNODE() = default;
    KxassmNODE(KxdbENTITY* e, const KxdrawPATH* path);
    KxassmNODE(const KxassmNODE&) = delete;
    KxassmNODE& operator=(const KxassmNODE&) = delete;

    // The draw path of the node: the instances above it, outermost first (empty for top nodes).
    void GetPath(KxdrawPATH& path) const;
    int32_t TypeImage() const;
    // The node or an ancestor shows the picked image.
    bool UnderPickedP() const;
    // Every node of the subtree showing the hidden image gets its type image back.
    void ResetHiddenImages();
    // Every node of the subtree gets the hidden image when blanked for its path, else its type
    // image (picked and selected images are overwritten too).
    void RefreshImages(KxdrawPATH* path);
    // The label again from the entity (instance label, or name).
    void SetLabel();
    bool RootP() const { return entity == nullptr; }
    bool InstanceP() const;
    bool FaceP() const;
    // The position among its parent's children; -1 without a parent.
    int32_t IndexInParent() const;

    KxdbENTITY* entity = nullptr; // not counted; null for the roots
    KxassmNODE* parent = nullptr;
    std::vector<std::unique_ptr<KxassmNODE>> children;
    std::u16string label;
    int32_t image = KxIMG_EMPTY;
    void* item = nullptr; // the control's item, null until inserted
    bool expanded = false;
};

// An instance's label in the tree: its name, " / " and the name of its group.
std::u16string KxInstanceTreeLabel(const KxdbINSTANCE& instance);

// What a rebuild keeps of the old tree: its nodes, the old current node and its walk index.
struct KxassmTREEstate {
    std::vector<std::unique_ptr<KxassmNODE>> instances;
    std::vector<std::unique_ptr<KxassmNODE>> bodies;
    const KxassmNODE* current = nullptr;
    int32_t walkIndex = -1;
    bool currentWasAssmRoot = false;
    bool currentWasBodyRoot = false;
};

class KxassmTREE
{
  public:
    KxassmTREE();
    explicit KxassmTREE(const KxdbMODEL& model);
    KxassmTREE(const KxassmTREE&) = delete;
    KxassmTREE& operator=(const KxassmTREE&) = delete;

    // Fills the (empty) top arrays from the model: every top-level instance in table order, then
    // every top-level body (with its faces) and polygon mesh.
    void Build(const KxdbMODEL& model);
    KxassmNODE* AddTopInstance(KxdbINSTANCE* instance, bool first);
    KxassmNODE* AddTopBody(KxdbTOPent* entity, bool first);
    // A node for the entity under every occurrence of the group (after the child holding `after`
    // when given, else first); the node at the given path, or null.
    KxassmNODE* InsertUnderGroup(const KxdbINSTgroup* group, const KxdrawPATH* path, KxdbENTITY* entity,
                                 const KxdbENTITY* after);
    // Removes every node of the entity (with prune also nodes left without children: instance and
    // body nodes, and nodes whose first child went in this pass). onRemove sees each removed node
    // before it is freed (the window deletes its item); current is cleared when it was removed.
    void RemoveEntity(const KxdbENTITY* entity, bool prune, KxassmNODE*& current,
                      const std::function<void(KxassmNODE&)>& onRemove = {});

    // The node of an occurrence; a face is found through its body.
    KxassmNODE* FindNode(const KxdbENTITY* entity, const KxdrawPATH* path) const;

    // Walk order: each top instance's subtree in pre-order, then each top body with its faces.
    // The roots are never part of it.
    int32_t WalkIndex(const KxassmNODE* node) const;
    KxassmNODE* NodeAtWalkIndex(int32_t index) const;
    int32_t SiblingIndex(const KxassmNODE* node) const;
    // The nodes between anchor and node, both included, when they are siblings (or both top
    // instances, or both top bodies); empty otherwise.
    std::vector<KxassmNODE*> CollectRange(const KxassmNODE* anchor, const KxassmNODE* node) const;

    // Rebuild: takes the nodes out (keeping the current node's occurrence and walk index), builds
    // anew, and gives the node that continues the old current one (the node at its old walk index
    // from 1 on, else the assemblies root); expanded flags follow the old nodes.
    KxassmTREEstate TakeState(const KxassmNODE* current);
    KxassmNODE* Continue(const KxassmTREEstate& state);

    // The root labels by whether their arrays hold nodes.
    void SetRootLabels();
    // Applies f to every node of both arrays, each node before its children.
    void ForEach(const std::function<void(KxassmNODE&)>& f) const;

    KxassmNODE assmRoot;
    std::vector<std::unique_ptr<KxassmNODE>> instances;
    KxassmNODE bodyRoot;
    std::vector<std::unique_ptr<KxassmNODE>> bodies;
    // The deepest nesting seen: the grow step of every path made for a node.
    int32_t deepestNesting = 1;
};

// Steps through the walk order of a tree; once past the end it answers null until Reset.
class KxassmTREEiter
{
  public:
    explicit KxassmTREEiter(const KxassmTREE& t) : tree(&t) {}
    void Reset()
    {
        state = 0;
        index = -1;
    }
    // The node after `from` (null: the next top node).
    KxassmNODE* Next(const KxassmNODE* from);

  private:
    const KxassmTREE* tree;
    int32_t state = 0; // 0 top instances, 1 top bodies, 2 finished
    int32_t index = -1;
};
