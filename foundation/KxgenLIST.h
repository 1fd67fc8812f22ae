// Circular doubly linked lists and their iterators.
//
// KxgenLIST<T> holds plain values or pointers; KxrefLIST<T*> holds pointers to
// counted objects (KxrCOUNT) and keeps one reference on every non-null item.
// A list is its head node pointer (null when empty). The head's prev is the
// last node and the last node's next is the head; the order of the list is
// the order of next from the head.
//
// A list of a record type that carries its own `prev` and `next` (of the
// record's pointer type) links the records themselves; any other item type
// is wrapped in a KxlistNODE.
//
// Iterators (KxbLiter forward, KxpLiter for pointer items, KxtLiter for
// self-linked records, KxbLrevITER reverse) hold no reference and own nothing.
// Loop protocol: Next(); take cursor; stop when it is null (for pointer lists
// also stop at a null item).
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/KxrCOUNT.h"

class Kxstr;

template <class T> struct KxlistNODE {
    T item{};
    KxlistNODE* prev = nullptr;
    KxlistNODE* next = nullptr;
};

template <class T>
concept KxSelfLinked = requires
{
    requires std::same_as<decltype(T::prev), T*>;
    requires std::same_as<decltype(T::next), T*>;
};

template <class T> struct KxlistNodeOf {
    using type = KxlistNODE<T>;
};
template <KxSelfLinked T> struct KxlistNodeOf<T> {
    using type = T;
};

// Number of nodes of the ring starting at head (0 for null).
template <class Node> int32_t KxListLength(const Node* head) noexcept
{
    if (!head)
        return 0;
    int32_t n = 1;
    for (const Node* p = head->next; p && p != head; p = p->next)
        ++n;
    return n;
}

// Node at a signed position from head: k > 0 walks next (stopping at the last
// node rather than coming back to the head), k < 0 walks prev (-1 is the last
// node; stopping at the node after the head). Null for an empty list.
template <class Node> Node* KxListNodeAt(Node* head, int32_t k) noexcept
{
    if (!head || k == 0)
        return head;
    Node* p = head;
    if (k > 0) {
        for (; k > 0; --k) {
            if (p->next == head)
                break;
            p = p->next;
        }
    } else {
        for (; k < 0; ++k) {
            if (p->prev == head)
                break;
            p = p->prev;
        }
    }
    return p;
}

// Swaps prev and next in every node of the ring; the head stays first, so
// A, B, C becomes A, C, B.
template <class Node> void KxListReverseRing(Node* head) noexcept
{
    if (!head)
        return;
    Node* p = head;
    do {
        Node* nx = p->next;
        std::swap(p->prev, p->next);
        p = nx;
    } while (p && p != head);
}

template <class T> class KxgenLIST
{
  public:
    using Item = T;
    using Node = typename KxlistNodeOf<T>::type;

    KxgenLIST() noexcept = default;
    KxgenLIST(const KxgenLIST&) = delete;
    KxgenLIST& operator=(const KxgenLIST&) = delete;
    KxgenLIST(KxgenLIST&& o) noexcept : head(std::exchange(o.head, nullptr)) {}
    KxgenLIST& operator=(KxgenLIST&& o) noexcept
    {
        if (this != &o) {
            Clear();
            head = std::exchange(o.head, nullptr);
        }
        return *this;
    }
    ~KxgenLIST() { Clear(); }

    Node* Head() const noexcept { return head; }
    bool EmptyP() const noexcept { return head == nullptr; }
    int32_t Length() const noexcept { return KxListLength(head); }
    Node* NodeAt(int32_t k) const noexcept { return KxListNodeAt(head, k); }

    // A new node with the item, linked at the end (in front of the head).
    Node* Append(const T& item) { return LinkAtEnd(MakeNode(item)); }
    Node* Append(T&& item) { return LinkAtEnd(MakeNode(std::move(item))); }

    // Links a node made elsewhere (for example a record of a derived class)
    // at the end; the list owns it from then on.
    Node* AppendNode(std::unique_ptr<Node> node) noexcept
    {
        return node ? LinkAtEnd(node.release()) : nullptr;
    }
    // Unlinks a node of this list without freeing it; the caller takes it over.
    std::unique_ptr<Node> DetachNode(Node* node) noexcept
    {
        if (!node)
            return nullptr;
        Unlink(node);
        return std::unique_ptr<Node>(node);
    }

    // A string node holding a copy of a C string, appended at the end.
    template <class U = T>
    requires std::same_as<U, Kxstr> Node* AppendStr(const char* text)
    {
        Node* n = Append(U{});
        n->item.Assign(text);
        return n;
    }

    // Moves every node of other to the end of this list in one splice;
    // other becomes empty.
    void AppendList(KxgenLIST& other) noexcept
    {
        if (&other == this || !other.head)
            return;
        if (!head) {
            head = std::exchange(other.head, nullptr);
            return;
        }
        Node* f = head;
        Node* s = other.head;
        Node* fl = f->prev;
        Node* sl = s->prev;
        fl->next = s;
        s->prev = fl;
        f->prev = sl;
        sl->next = f;
        other.head = nullptr;
    }

    // Unlinks a node of this list and frees it (the item is not released).
    // Returns the node that followed it, or null when it was the only node;
    // removing the head moves the head to that node.
    Node* RemoveNode(Node* node) noexcept
    {
        if (!node)
            return nullptr;
        Node* result = Unlink(node);
        FreeNode(node);
        return result;
    }

    // Reverses the ring keeping the head first.
    void ReverseRing() noexcept { KxListReverseRing(head); }

    // Frees every node (items untouched); the list is empty afterwards.
    void Clear() noexcept
    {
        Node* p = std::exchange(head, nullptr);
        if (!p)
            return;
        p->prev->next = nullptr; // cut the ring behind the last node
        while (p) {
            Node* nx = p->next;
            FreeNode(p);
            p = nx;
        }
    }

  protected:
    template <class U> static Node* MakeNode(U&& item)
    {
        if constexpr (KxSelfLinked<T>) {
            auto n = std::make_unique<Node>(std::forward<U>(item));
            n->prev = n->next = nullptr;
            return n.release();
        } else {
            auto n = std::make_unique<Node>();
            n->item = std::forward<U>(item);
            return n.release();
        }
    }
    static void FreeNode(Node* n) noexcept { std::unique_ptr<Node> owned(n); }

    Node* LinkAtEnd(Node* n) noexcept
    {
        if (!head) {
            n->prev = n->next = n;
            head = n;
        } else {
            Node* last = head->prev;
            n->prev = last;
            n->next = head;
            last->next = n;
            head->prev = n;
        }
        return n;
    }

    Node* Unlink(Node* node) noexcept
    {
        Node* nx = node->next;
        if (nx == node || !nx) {
            if (head == node)
                head = nullptr;
            node->prev = node->next = nullptr;
            return nullptr;
        }
        node->prev->next = nx;
        nx->prev = node->prev;
        if (head == node)
            head = nx;
        node->prev = node->next = nullptr;
        return nx;
    }

    Node* head = nullptr;
};

// A list of pointers to counted objects: T is the pointer type (KxdbFACE*).
// AppendNode and DetachNode move a node together with the reference it holds.
template <class T> class KxrefLIST : public KxgenLIST<T>
{
    static_assert(std::is_pointer_v<T>, "KxrefLIST holds pointers to counted objects");
    using Base = KxgenLIST<T>;

  public:
    using Node = typename Base::Node;

    KxrefLIST() noexcept = default;
    KxrefLIST(KxrefLIST&&) noexcept = default;
    KxrefLIST& operator=(KxrefLIST&& o) noexcept
    {
        if (this != &o) {
            ReleaseAll();
            this->head = std::exchange(o.head, nullptr);
        }
        return *this;
    }
    ~KxrefLIST() { ReleaseAll(); }

    // Appends at the end, adding a reference to a non-null item.
    Node* Append(T item)
    {
        Node* n = Base::Append(item);
        KxAddRef(item);
        return n;
    }
    // Links at the front: the new node becomes the head.
    Node* Prepend(T item)
    {
        Node* n = Base::Append(item);
        KxAddRef(item);
        this->head = n;
        return n;
    }
    // Unlinks and frees a node and releases its item.
    Node* RemoveNode(Node* node) noexcept
    {
        if (!node)
            return nullptr;
        T item = node->item;
        Node* result = Base::RemoveNode(node);
        KxRelease(item);
        return result;
    }
    // From a head node: cuts the ring and, node after node, releases the
    // item and frees the node.
    static void ReleaseChain(Node* p) noexcept
    {
        if (!p)
            return;
        if (p->prev)
            p->prev->next = nullptr;
        while (p) {
            Node* nx = p->next;
            T item = p->item;
            Base::FreeNode(p);
            KxRelease(item);
            p = nx;
        }
    }
    // Releases every item and frees every node; the list is empty afterwards.
    void ReleaseAll() noexcept { ReleaseChain(std::exchange(this->head, nullptr)); }
    void Clear() noexcept { ReleaseAll(); }
    // Splices another reference list behind this one (the references move
    // with their nodes).
    void AppendList(KxrefLIST& other) noexcept { Base::AppendList(other); }

  private:
    using Base::AppendList;
};

// Forward iterator. List is the list class the iterator is declared for; only
// its node type matters.
template <class T, class List = KxgenLIST<T>> class KxbLiter
{
  public:
    using Node = typename List::Node;

    KxbLiter() noexcept = default;
    explicit KxbLiter(const List& list) noexcept { KxbLiter::Init(list.Head()); }
    explicit KxbLiter(Node* headNode) noexcept { KxbLiter::Init(headNode); }
    virtual ~KxbLiter() = default;

    // Makes the next node current; null once the last node was reached.
    virtual Node* Next() noexcept
    {
        if (done)
            return cursor = nullptr;
        cursor = cursor ? cursor->next : nullptr;
        done = !cursor || cursor->next == head;
        return cursor;
    }
    // Moves on without touching the done flag.
    virtual Node* Step() noexcept
    {
        cursor = (head && cursor) ? cursor->next : nullptr;
        return cursor;
    }
    virtual void Init(Node* headNode) noexcept
    {
        head = headNode;
        done = head == nullptr;
        cursor = head ? head->prev : nullptr;
    }
    virtual void InitFromList(const List& list) noexcept { Init(list.Head()); }
    virtual void Reset() noexcept { Init(head); }
    // The node the next Next makes current.
    virtual Node* CurrentNode() const noexcept { return (head && cursor) ? cursor->next : nullptr; }

    Node* Cursor() const noexcept { return cursor; }
    Node* HeadNode() const noexcept { return head; }
    bool DoneP() const noexcept { return done; }

  protected:
    Node* head = nullptr;
    Node* cursor = nullptr;
    bool done = true;
};

// Forward iterator over pointer items: Item() gives the current item (null
// at the end).
template <class T, class List = KxgenLIST<T>> class KxpLiter : public KxbLiter<T, List>
{
  public:
    using KxbLiter<T, List>::KxbLiter;
    // Next item; null at the end or at a null item (the loop protocol stops there).
    T NextItem() noexcept
    {
        auto* n = this->Next();
        return n ? n->item : T{};
    }
};

// Forward iterator over self-linked records (the record is the node).
template <class T, class List = KxgenLIST<T>> class KxtLiter : public KxbLiter<T, List>
{
  public:
    using KxbLiter<T, List>::KxbLiter;
};

// Reverse iterator: head, last, second-to-last, ..., the node after the head.
template <class T, class List = KxgenLIST<T>> class KxbLrevITER : public KxbLiter<T, List>
{
    using Base = KxbLiter<T, List>;

  public:
    using Node = typename Base::Node;

    KxbLrevITER() noexcept = default;
    explicit KxbLrevITER(const List& list) noexcept { KxbLrevITER::Init(list.Head()); }
    explicit KxbLrevITER(Node* headNode) noexcept { KxbLrevITER::Init(headNode); }

    Node* Next() noexcept override
    {
        if (this->done)
            return this->cursor = nullptr;
        this->cursor = this->cursor ? this->cursor->prev : nullptr;
        this->done = !this->cursor || this->cursor->prev == this->head;
        return this->cursor;
    }
    Node* Step() noexcept override
    {
        this->cursor = (this->head && this->cursor) ? this->cursor->prev : nullptr;
        return this->cursor;
    }
    void Init(Node* headNode) noexcept override
    {
        this->head = headNode;
        this->done = headNode == nullptr;
        this->cursor = headNode ? headNode->next : nullptr;
    }
    void InitFromList(const List& list) noexcept override { Init(list.Head()); }
    void Reset() noexcept override { Init(this->head); }
    Node* CurrentNode() const noexcept override
    {
        return (this->head && this->cursor) ? this->cursor->prev : nullptr;
    }
};

// The items of a list of pointers in list order (null items included).
template <class T, class List> std::vector<T*> KxListItems(const List& list)
{
    std::vector<T*> out;
    KxpLiter<T*, List> it(list);
    while (auto* n = it.Next())
        out.push_back(n->item);
    return out;
}
