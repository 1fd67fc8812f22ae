// KxdrawPATHbackup: the per-occurrence colours and blanks ("clrPth", "blnkPth") of an entity and
// of everything below it, saved before an edit of the assembly tree changes the chains of
// instances that key them, and re-created under the new occurrences afterwards.
//
// A backup lives on the stack of one command: built before the edit (which may also remove the
// stale entries), re-keyed after it, destroyed at the end. It owns the copies it saved.
#pragma once

#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

class KxdbENTITY;
class KxdrawPATH;
class KxdbINSTANCE;
class KxdbINSTgroup;

class KxdrawPATHbackup
{
  public:
    // Entity -> the paths gathered for it, in the order found.
    using PATHS = std::unordered_map<KxdbENTITY*, std::vector<KxdrawPATH*>>;

    // root: the entity being moved or copied; path: its current path (or null); topLevel: the
    // root stands at top level; onlyInstances: save nothing unless the root is an instance;
    // keep: leave the entries in place (otherwise those of the root's occurrences are removed).
    KxdrawPATHbackup(KxdbENTITY* root, const KxdrawPATH* path, bool topLevel, bool onlyInstances, bool keep);
    ~KxdrawPATHbackup();
    KxdrawPATHbackup(const KxdrawPATHbackup&) = delete;
    KxdrawPATHbackup& operator=(const KxdrawPATHbackup&) = delete;

    // Gathers (without copying) the entries of the named attribute that begin with front, on e
    // and below it: a body's faces, a composite's member curves, an instance's members (each
    // under the front extended by the instance).
    static void Collect(KxdbENTITY* e, const KxdrawPATH* front, const char* attrName, PATHS& into);

    // A new top-level instance of the root's group takes the root's saved entries: the root and
    // everything before it in each saved path become the new instance.
    void RekeyToInstance(KxdbINSTANCE* instance);
    // After the root was moved into group g: every occurrence of the root through an instance
    // of g takes the saved entries.
    void RekeyToGroup(KxdbINSTgroup* g);

    const PATHS& Colors() const { return colors; }
    const PATHS& Blanks() const { return blanks; }

  private:
    KxdbENTITY* root;
    PATHS colors; // owned copies
    PATHS blanks;
};
