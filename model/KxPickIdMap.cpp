/*
 * Keeps pick numbers for mesh vertices and facets, looked up by id and, when given, by draw path.
 * An entry can hold a plain mark and marks per occurrence side by side, and -1 stands for no mark
 * throughout. KxPickIdMaps chooses the map from the item's kind and turns other kinds into a miss
 * or a no-op. Removing a mark from a counted map lowers the shared count of picked items, whereas
 * setting one leaves that count alone. The two label functions at the end put an item's name into
 * a stream or a buffer.
 */
#include "model/KxPickIdMap.h"

#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbENTITY.h"
#include "model/KxdrawPATH.h"

#include <algorithm>
#include <string>

int32_t KxPickIdMap::Find(int32_t id, const KxdrawPATH* path) const
{
    const auto it = entries.find(id);
    if (it == entries.end())
        return -1;
    if (!path)
        return it->second.pick;
    const KxdrawPATH* p = it->second.paths ? it->second.paths->Find(path) : nullptr;
    return p ? p->PayloadIndex() : -1;
}

KxdrawPATH* KxPickIdMap::LastPath(int32_t id) const
{
    const auto it = entries.find(id);
    if (it == entries.end() || !it->second.paths || it->second.paths->EmptyP())
        return nullptr;
    return it->second.paths->At(it->second.paths->Length() - 1);
}

void KxPickIdMap::SetPick(int32_t pick, int32_t id, const KxdrawPATH* path)
{
    ENTRY& e = entries[id]; // a new entry starts without marks
    if (!path) {
        e.pick = pick;
        return;
    }
    if (!e.paths)
        e.paths = KxMakeRef<KxdrawPATHlst>();
    // Marking an occurrence again only changes its number, so the list holds no equal paths twice
    // and one removal is enough. The path also keeps its place, so LastPath goes by first marking.
    if (KxdrawPATH* same = e.paths->Find(path)) {
        same->SetPayloadIndex(pick);
        return;
    }
    auto copy = std::make_unique<KxdrawPATH>(path);
    copy->SetPayloadIndex(pick);
    e.paths->Append(std::move(copy));
}

void KxPickIdMap::Uncount()
{
    if (counted)
        --KxPickedItemCount();
}

void KxPickIdMap::Unpick(const KxdrawPATH* path, int32_t id)
{
    const auto it = entries.find(id);
    if (it == entries.end())
        return;
    ENTRY& e = it->second;
    if (path) {
        if (e.paths && e.paths->Remove(path)) {
            Uncount();
            // An emptied list is dropped so that the null test below can tell whether any marks
            // are left.
            if (e.paths->EmptyP())
                e.paths.reset();
        }
    } else if (e.pick != -1) {
        // The count falls only if there was a mark to remove, so a repeated call does not lower it
        // twice.
        e.pick = -1;
        Uncount();
    }
    if (e.pick == -1 && !e.paths)
        entries.erase(it);
}

void KxPickIdMap::ClearOne(int32_t id)
{
    const auto it = entries.find(id);
    if (it == entries.end())
        return;
    ENTRY& e = it->second;
    // Takes one mark per call: an entry with a plain mark and two paths needs three calls. The
    // emptied list may stay behind, which is why LastPath tests for it.
    if (e.pick != -1) {
        e.pick = -1;
        Uncount();
    } else if (e.paths && !e.paths->EmptyP()) {
        e.paths->RemoveLast();
        Uncount();
    }
}

KxPickIdMap* KxPickIdMaps::Of(int32_t kind)
{
    return kind == KxSubItemVertex ? &vertices : kind == KxSubItemFacet ? &facets : nullptr;
}

const KxPickIdMap* KxPickIdMaps::Of(int32_t kind) const
{
    return kind == KxSubItemVertex ? &vertices : kind == KxSubItemFacet ? &facets : nullptr;
}

int32_t KxPickIdMaps::Find(const KxsubITEM& item, const KxdrawPATH* path) const
{
    const KxPickIdMap* m = Of(item.kind);
    return m ? m->Find(item.id, path) : -1;
}

KxdrawPATH* KxPickIdMaps::LastPath(const KxsubITEM& item) const
{
    const KxPickIdMap* m = Of(item.kind);
    return m ? m->LastPath(item.id) : nullptr;
}

void KxPickIdMaps::SetPick(int32_t pick, const KxsubITEM& item, const KxdrawPATH* path)
{
    if (KxPickIdMap* m = Of(item.kind))
        m->SetPick(pick, item.id, path);
}

void KxPickIdMaps::Unpick(const KxdrawPATH* path, const KxsubITEM& item)
{
    if (KxPickIdMap* m = Of(item.kind))
        m->Unpick(path, item.id);
}

void KxPickIdMaps::ClearOne(const KxsubITEM& item)
{
    if (KxPickIdMap* m = Of(item.kind))
        m->ClearOne(item.id);
}

void KxPutSubItemLabel(KxmsgSTREAM& stream, const KxdbENTITY* entity, const KxsubITEM& item)
{
    if (item.kind != KxSubItemVertex && item.kind != KxSubItemFacet)
        return;
    // The id is written as unsigned here but as signed in KxSubItemLabel, so -1 reads 4294967295
    // on the stream and -1 in the buffer.
    stream.PutEntity(entity)
        .PutText(item.kind == KxSubItemVertex ? u" Vertex " : u" Facet ")
        .PutUInt(static_cast<unsigned>(item.id));
}

bool KxSubItemLabel(KxmsgSTREAM& stream, const KxdbENTITY* entity, const KxsubITEM& item,
                    std::span<char16_t> buffer)
{
    if ((item.kind != KxSubItemVertex && item.kind != KxSubItemFacet) || buffer.empty())
        return false;
    std::u16string text(stream.EntityLabel(entity));
    const std::string n = std::to_string(item.id);
    text += item.kind == KxSubItemVertex ? u" Vertex " : u" Facet ";
    text.append(n.begin(), n.end());
    // One place is kept for the terminator: a buffer of 10 takes at most 9 characters. Empty
    // buffers were turned away above, so the subtraction cannot wrap.
    const size_t len = std::min(text.size(), std::min<size_t>(buffer.size(), 768) - 1);
    std::copy_n(text.begin(), len, buffer.begin());
    buffer[len] = u'\0';
    return true;
}
