// Small helpers of the B-rep record readers and writers: typed entity
// references and counts checked against the data that remains.
#pragma once

#include "foundation/KxgenLIST.h"
#include "model/KxqrnRECORD.h"

#include <cstdint>

// Reads an entity reference that must be null or name an entity of class T;
// any other entity fails the reader. False when the reader failed.
template <class T> bool KxQrnReadRefAs(KxqrnREADctx& ctx, T*& out)
{
    out = nullptr;
    KxdbENTITY* e = KxQrnReadEntRef(ctx);
    if (ctx.in.FailedP())
        return false;
    if (!e)
        return true;
    out = dynamic_cast<T*>(e);
    if (!out) {
        ctx.in.Fail();
        return false;
    }
    return true;
}

// As KxQrnReadRefAs, but a null reference fails the reader too.
template <class T> bool KxQrnReadRequiredRefAs(KxqrnREADctx& ctx, T*& out)
{
    if (!KxQrnReadRefAs(ctx, out))
        return false;
    if (!out) {
        ctx.in.Fail();
        return false;
    }
    return true;
}

// Reads an int32 count of items of at least minBytes each; a negative count
// or one the remaining data cannot hold fails the reader.
inline bool KxQrnReadCount(KxqrnREADctx& ctx, int32_t& n, size_t minBytes)
{
    if (!ctx.in.ReadI32(n))
        return false;
    if (n < 0 || !ctx.in.CanHoldP(n, minBytes)) {
        ctx.in.Fail();
        return false;
    }
    return true;
}

// int32 count, then one reference per item of the list in order.
template <class T, class List> bool KxQrnWriteRefsOf(const List& list, KxqrnWRITEctx& ctx)
{
    ctx.out.WriteI32(list.Length());
    bool ok = true;
    KxpLiter<T*, List> it(list);
    while (auto* n = it.Next())
        ok = KxQrnWriteEntRef(n->item, ctx) && ok;
    return ok;
}

// The same read back: each reference must name an entity of class T, which is
// appended to the list (a counted list takes a reference).
template <class T, class List> bool KxQrnReadRefsInto(KxqrnREADctx& ctx, List& list)
{
    int32_t n = 0;
    if (!KxQrnReadCount(ctx, n, 4))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        T* item = nullptr;
        if (!KxQrnReadRequiredRefAs(ctx, item))
            return false;
        list.Append(item);
    }
    return true;
}

// A closed (1) or open (2) kind of a shell or body.
inline bool KxQrnReadKind(KxqrnREADctx& ctx, int32_t& kind)
{
    if (!ctx.in.ReadI32(kind))
        return false;
    if (kind != 1 && kind != 2) {
        ctx.in.Fail();
        return false;
    }
    return true;
}
