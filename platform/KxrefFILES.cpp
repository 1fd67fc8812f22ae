#include "platform/KxrefFILES.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

std::u16string_view KxRefCaseText(KxrefCASE c)
{
    switch (c) {
    case KxrefCASE::Taken:
        return u"read";
    case KxrefCASE::Url:
        return u"a URL: only a file named by a path relative to the folder of the file that names it is read";
    case KxrefCASE::Absolute:
        return u"an absolute path: a reference is read only relative to the folder of the file that names it";
    case KxrefCASE::Outside:
        return u"outside the folder of the file that names it and its subfolders";
    case KxrefCASE::Missing:
        return u"no such file";
    case KxrefCASE::NotRegular:
        return u"not a regular file (a device, pipe or folder)";
    case KxrefCASE::Cycle:
        return u"a file being read names itself through this reference (a cycle); read once";
    case KxrefCASE::AlreadyRead:
        return u"already read in this import; read once";
    case KxrefCASE::TooLarge:
        return u"larger than the largest file a reference may lead to (2 GB)";
    }
    return {};
}

bool KxRefLossP(KxrefCASE c)
{
    return c != KxrefCASE::Taken && c != KxrefCASE::Cycle && c != KxrefCASE::AlreadyRead;
}

namespace
{

// A URL: a scheme (a letter, then letters, digits, '+', '-' or '.') of two or more characters
// and ':'. One letter and ':' is a drive.
bool UrlP(std::string_view n)
{
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const size_t colon = n.find(':');
    if (colon == std::string_view::npos || colon < 2 || !letter(n[0]))
        return false;
    for (size_t i = 1; i < colon; ++i)
        if (!letter(n[i]) && !(n[i] >= '0' && n[i] <= '9') && n[i] != '+' && n[i] != '-' && n[i] != '.')
            return false;
    return true;
}

} // namespace

fs::path KxRealPath(const fs::path& p)
{
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec)
        a = p;
    fs::path c = fs::weakly_canonical(a, ec);
    return ec ? a.lexically_normal() : c;
}

KxrefCASE KxOpenedFileCase(const fs::path& file)
{
    std::error_code ec;
    const fs::file_status s = fs::status(file, ec);
    if (ec || !fs::exists(s))
        return KxrefCASE::Missing;
    if (!fs::is_regular_file(s))
        return KxrefCASE::NotRegular;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kRefMaxFileBytes)
        return KxrefCASE::TooLarge;
    return KxrefCASE::Taken;
}

KxrefCASE KxrefFILES::Check(const fs::path& from, std::string_view name, fs::path& file) const
{
    file.clear();
    if (UrlP(name))
        return KxrefCASE::Url;
    std::string n(name);
    std::replace(n.begin(), n.end(), '\\', '/');
    if (!n.empty() && n[0] == '/')
        return KxrefCASE::Absolute;
    if (n.size() >= 2 && n[1] == ':' && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')))
        return KxrefCASE::Absolute;
    // The system would end the name at a zero byte: what follows it must not change the file.
    if (n.empty() || n.find('\0') != std::string::npos)
        return KxrefCASE::Missing;
    const fs::path folder = KxRealPath(from).parent_path();
    file = KxRealPath(folder / fs::path(n));
    auto f = folder.begin(), j = file.begin();
    for (; f != folder.end(); ++f, ++j)
        if (j == file.end() || *f != *j)
            return KxrefCASE::Outside;
    if (const KxrefCASE c = KxOpenedFileCase(file); c != KxrefCASE::Taken)
        return c;
    if (std::find(open.begin(), open.end(), file) != open.end())
        return KxrefCASE::Cycle;
    if (std::find(done.begin(), done.end(), file) != done.end())
        return KxrefCASE::AlreadyRead;
    return KxrefCASE::Taken;
}

void KxrefFILES::Enter(const fs::path& file)
{
    open.push_back(KxRealPath(file));
}

void KxrefFILES::Leave()
{
    if (open.empty())
        return;
    done.push_back(std::move(open.back()));
    open.pop_back();
}
