// Small helpers of the B-rep record readers and writers: typed entity
// references and counts checked against the data that remains.
#pragma once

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
