#include "app/KxformatDESC.h"

#include <map>

namespace
{

// The registry of formats by type code, one for the program. KxRestoreFileTypeTable resets it
// for tests.
struct Registry {
    std::map<int32_t, KxformatDESC> formats;
    bool builtinsDone = false;
    void (*registrar)() = nullptr;
    int32_t lastOpenType = 0; // the "OpenFile" setting: the type last chosen to open
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

Registry& ReadyRegistry()
{
    Registry& r = TheRegistry();
    if (!r.builtinsDone) {
        r.builtinsDone = true;
        if (r.registrar)
            r.registrar();
    }
    return r;
}

} // namespace

void KxRegisterFormat(KxformatDESC desc)
{
    if (desc.type < 0 || desc.type > 31)
        return;
    const int32_t type = desc.type;
    ReadyRegistry().formats.insert_or_assign(type, std::move(desc));
}

KxformatDESC* KxMutableFormat(int32_t type)
{
    Registry& r = ReadyRegistry();
    const auto it = r.formats.find(type);
    return it == r.formats.end() ? nullptr : &it->second;
}

const KxformatDESC* KxFormatOf(int32_t type)
{
    return KxMutableFormat(type);
}

std::vector<const KxformatDESC*> KxFormats()
{
    std::vector<const KxformatDESC*> out;
    for (const auto& [type, desc] : ReadyRegistry().formats)
        out.push_back(&desc);
    return out;
}

const KxformatEXPORT* KxFindExport(int32_t id, const KxformatDESC** format)
{
    for (const KxformatDESC* f : KxFormats())
        for (const KxformatEXPORT& op : f->exports)
            if (op.id == id) {
                if (format)
                    *format = f;
                return &op;
            }
    return nullptr;
}

void KxClearFileTypeTable()
{
    Registry& r = TheRegistry();
    r.formats.clear();
    r.builtinsDone = true;
}

void KxSetBuiltinTranslators(void (*registrar)())
{
    Registry& r = TheRegistry();
    r.registrar = registrar;
    r.formats.clear();
    r.builtinsDone = false;
}

void KxRestoreFileTypeTable()
{
    Registry& r = TheRegistry();
    r.formats.clear();
    r.builtinsDone = false;
}

int32_t KxLastOpenType()
{
    return TheRegistry().lastOpenType;
}

void KxSetLastOpenType(int32_t type)
{
    TheRegistry().lastOpenType = type;
}
