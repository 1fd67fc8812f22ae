/*
 * Turns the per-type counters in rows into a fixed-width text table and sends it to a message
 * stream. Text builds the whole table as one UTF-8 string with labels from Name, and Print cuts it
 * at the newlines, so the stream gets it line by line.
 */
#include "translators/acis/KxacisSUMMARY.h"

#include "foundation/KxmsgSTREAM.h"
#include "platform/KxwideTEXT.h"

#include <cstdio>

std::string_view KxacisSUMMARY::Name(KxacisROW r)
{
    // The row value is the index, so this order must match KxacisROW.
    static constexpr std::array<std::string_view, KxAcisRowCount> kNames = {
        "Body",    "Face",    "Wire",        "Plane",       "Sphere",      "Torus",
        "Cone",    "Spline",  "CirCylinder", "EllCylinder", "CirCone",     "EllCone",
        "Revolve", "Extrude", "OffsetSrf",   "TextLabel",   "GeneralLabel"};
    return r >= 0 && r < KxAcisRowCount ? kNames[r] : std::string_view();
}

std::string KxacisSUMMARY::Text(std::u16string_view fileName) const
{
    std::string out = "\nFile: " + KxU16ToUtf8(fileName) + " Entity Processing Summary:\n";
    out += std::string(78, '-') + "\n";
    char line[160];
    std::snprintf(line, sizeof line, "%-30s%-19s%-15s%-15s\n", "Entity Type", "Total in File", "Top-Level",
                  "Converted");
    out += line;
    for (int i = 0; i < KxAcisRowCount; ++i) {
        const KxacisSUMROW& r = rows[i];
        if (r.total == 0)
            continue;
        std::snprintf(line, sizeof line, "%-30s%8u%17u%17u\n", std::string(Name(KxacisROW(i))).c_str(),
                      r.total, r.topLevel, r.converted);
        out += line;
    }
    out += "\n";
    return out;
}

void KxacisSUMMARY::Print(KxmsgSTREAM& out, std::u16string_view fileName) const
{
    const std::string text = Text(fileName);
    size_t from = 0;
    while (from < text.size()) {
        const size_t end = text.find('\n', from);
        out.PutText(KxUtf8ToU16(text.substr(from, end - from))).EndLine();
        if (end == std::string::npos)
            break;
        // Text ends in a newline, so from reaches text.size() and the loop stops without printing
        // an extra empty line.
        from = end + 1;
    }
}
