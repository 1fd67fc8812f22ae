// Round trips of native records in the model tests: a writer into a byte
// buffer and a reader over it, both on one model, so that entity references
// resolve to the entities that were written.
#pragma once

#include "model/KxdbMODEL.h"
#include "model/KxqrnRECORD.h"

#include <cstddef>
#include <memory>
#include <vector>

struct KxtestQRN {
    using Bytes = std::vector<std::byte>;

    explicit KxtestQRN(KxdbMODEL& m) : model(m) {}

    KxdbMODEL& model;
    Bytes buf;
    KxbinWRITER w{buf};
    KxqrnWRITEctx wc{w, &model};

    struct Reader {
        KxbinREADER r;
        KxqrnREADctx ctx;
        Reader(const Bytes& bytes, KxdbMODEL* m, int32_t version)
            : r(std::span<const std::byte>(bytes)), ctx(r, m, version)
        {
            ctx.SetIdentityPositions();
        }
    };
    std::unique_ptr<Reader> Read(const Bytes& bytes, int32_t version = KxQrnVersion)
    {
        return std::make_unique<Reader>(bytes, &model, version);
    }
    std::unique_ptr<Reader> Read(int32_t version = KxQrnVersion) { return Read(buf, version); }
};
