#include "translators/qrn/KxqrnWRITE.h"

#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxqrnFILE.h"
#include "platform/KxoutputFILE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <streambuf>
#include <string>

namespace
{

// The holder of the model given: the current-model holder when it holds that model, else one of
// its own with the current display qualities.
KxModelHolder HolderFor(KxdbMODEL& model)
{
    KxModelHolder h = KxGetModelHolder();
    h.model = &model;
    return h;
}

// A stream buffer that compares what is written with what a file holds, a piece at a time.
class KxheldCOMPAREbuf : public std::streambuf
{
  public:
    explicit KxheldCOMPAREbuf(std::istream& held) : held(held) {}
    // True when everything written matched and the file holds nothing more.
    bool SameToEndP() { return same && held.peek() == std::char_traits<char>::eof(); }

  protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        for (std::streamsize done = 0; same && done < n;) {
            const std::streamsize part = std::min<std::streamsize>(n - done, sizeof piece);
            same = held.read(piece, part) && std::memcmp(piece, s + done, size_t(part)) == 0;
            done += part;
        }
        return n;
    }
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            const char one = traits_type::to_char_type(c);
            xsputn(&one, 1);
        }
        return traits_type::not_eof(c);
    }

  private:
    std::istream& held;
    bool same = true;
    char piece[1 << 16];
};

} // namespace

KxioRESULT KxQrnWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path)
{
    const KxmsgREDIRECT toContext(&io.messages);
    KxmsgSTREAM& ms = io.messages;
    KxoutputFILE file(KxPathToNative(path));
    if (!file.Open()) {
        KxReportCannotOpenOutput(path, file.Error());
        return KxOutcome(false);
    }
    const KxModelHolder holder = HolderFor(model);
    const bool written = KxQrnWriteFile(holder, file.Stream(), path, KxGetTransOptions().DimDecimals);
    // A stream that failed is handed to Commit, which refuses it and says why; a model the
    // format cannot hold leaves a sound stream that must not replace the target either.
    bool ok = written;
    if (written)
        ok = file.Commit();
    else if (!file.Stream().good())
        file.Commit();
    else
        file.Abandon();
    if (!ok) {
        KxReportWriteFailure(path, file.Error());
        return KxOutcome(false);
    }
    ms.PutText(KxLoadString(KxstrWriteDone)).PutText(u" ").PutText(path).EndLine();
    return {};
}

bool KxQrnArchiveMatchesP(KxdbMODEL& model, const std::u16string& path)
{
    std::ifstream in(KxPathToNative(path), std::ios::binary);
    if (!in.is_open())
        return false;
    // Compared as it is written: neither the file nor the model's archive is held whole.
    KxheldCOMPAREbuf compare(in);
    std::ostream now(&compare);
    const KxModelHolder holder = HolderFor(model);
    return KxQrnWriteFile(holder, now, path, KxGetTransOptions().DimDecimals) && compare.SameToEndP();
}
