// Writes hand-made text transmit files for the conversion tests, record by record in the file's own
// layout (schema 10004), so that they go through the reader as any file does.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

// Writes records in the text form: numbers separated by blanks, characters glued to what follows.
class KxxtTEXTwriter
{
  public:
    // The text part header closes with a line that follows the glue rule too. The 51 characters
    // after the first blank end at 1300123, the 17 directly behind them counts SCH_1000230_10004,
    // and the last 0 is a number glued to that name. Changing either text means changing its
    // count.
    KxxtTEXTwriter()
    {
        // Seventeen significant digits bring any double back exactly when it is read again; the
        // stream's default of six would round coordinates.
        o.precision(17);
        o << "**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz**************************\n"
             "**PARASOLID !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~0123456789**************************\n"
             "**PART1;\nFORMAT=text;\n**PART2;\nSCH=SCH_1000230_10004;\nUSFLD_SIZE=0;\n**PART3;\n"
             "**END_OF_HEADER*****************************************************************\n"
             "T51 : TRANSMIT FILE created by modeller version 130012317 SCH_1000230_100040 \n";
    }
    // The blank and newline end whatever the previous record left open, and clearing glue makes
    // the first field start with a blank: Rec(30, 7).N(7) gives "30 7 7".
    KxxtTEXTwriter& Rec(int code, int index)
    {
        o << " \n" << code << " " << index;
        glue = false;
        return *this;
    }
    // Like Rec, with the element count between code and index. The caller must then write exactly
    // that many elements.
    KxxtTEXTwriter& Var(int code, size_t length, int index)
    {
        o << " \n" << code << " " << length << " " << index;
        glue = false;
        return *this;
    }
    // A template, so that a number can also be passed as ready text and appear in the file exactly
    // as spelled.
    template <class T> KxxtTEXTwriter& N(T v)
    {
        o << (glue ? "" : " ") << v;
        glue = false;
        return *this;
    }
    // Node indexes pass through double as well. Every int prints as a whole number at this
    // precision, so pointers and coordinates can share one list.
    KxxtTEXTwriter& Ns(std::initializer_list<double> vs)
    {
        for (double v : vs)
            N(v);
        return *this;
    }
    // Sets glue so that the next token follows without a blank: C('?').N(0) gives "?0".
    KxxtTEXTwriter& C(char c)
    {
        o << (glue ? "" : " ") << c;
        glue = true;
        return *this;
    }
    KxxtTEXTwriter& S(const std::string& s)
    {
        o << (glue ? "" : " ") << s;
        glue = true;
        return *this;
    }
    // The closing "1 0" record is added to a copy only, so more records can still be written after
    // a call.
    std::string Text() const { return o.str() + " \n1 0 \n"; }
    void Vec(double x, double y, double z) { Ns({x, y, z}); }
    // The six fields every geometry node starts with (node id and five null pointers).
    void GeomHead(int code, int index)
    {
        Rec(code, index);
        Ns({static_cast<double>(index), 0, 0, 0, 0, 0});
    }
    std::string End() const { return Text(); }

    // ---- records of the node types (fields in the file's order; unused pointers 0)
    void Point(int i, double x, double y, double z) { Rec(29, i).Ns({double(i), 0, 0, 0, 0, x, y, z}); }
    // Vertex(5, 30, 6, 29) gives "18 5 5 0 30 0 6 29 ?0".
    void Vertex(int i, int fin, int next, int point, int attr = 0)
    {
        Rec(18, i).Ns({double(i), double(attr), double(fin), 0, double(next), double(point)}).C('?').N(0);
    }
    void Line(int i, std::array<double, 3> p, std::array<double, 3> d)
    {
        Rec(30, i).Ns({double(i), 0, 0, 0, 0, 0}).C('+').Ns({p[0], p[1], p[2], d[0], d[1], d[2]});
    }
    void Plane(int i, std::array<double, 3> p, std::array<double, 3> n, std::array<double, 3> x)
    {
        Rec(50, i).Ns({double(i), 0, 0, 0, 0, 0}).C('+');
        Ns({p[0], p[1], p[2], n[0], n[1], n[2], x[0], x[1], x[2]});
    }
    void Edge(int i, int fin, int curve, int next, int attr = 0)
    {
        Rec(16, i)
            .Ns({double(i), double(attr)})
            .C('?')
            .Ns({double(fin), 0, double(next), double(curve), 0, 0, 0});
    }
    // Unlike loops, edges and faces, this record has no field repeating its own index; the loop
    // pointer comes first.
    void Fin(int i, int loop, int forward, int backward, int vertex, int other, int edge, char sense)
    {
        Rec(17, i).Ns({double(loop), double(forward), double(backward), double(vertex), double(other),
                       double(edge), 0, 0});
        C(sense);
    }
    void Loop(int i, int fin, int face, int next)
    {
        Rec(15, i).Ns({double(i), 0, double(fin), double(face), double(next)});
    }
    // Both characters take the next number with them, so "?" and the next face form one token, as
    // do the sense and the first of the closing zeros. Tests that replace tokens by position
    // depend on this.
    void Face(int i, int next, int loop, int shell, int surface, char sense, int attr = 0, int previous = 0)
    {
        Rec(14, i).Ns({double(i), double(attr)}).C('?');
        Ns({double(next), double(previous), double(loop), double(shell), double(surface)})
            .C(sense)
            .Ns({0, 0, 0, 0, 0});
    }
    void Shell(int i, int body, int next, int face, int edge, int vertex, int region)
    {
        Rec(13, i).Ns({double(i), 0, double(body), double(next), double(face), double(edge), double(vertex),
                       double(region), 0});
    }
    void Region(int i, int body, int next, int shell, char type)
    {
        Rec(19, i).Ns({double(i), 0, double(body), double(next), 0, double(shell)}).C(type);
    }
    // type 1 solid, 2 wire, 3 sheet, 6 general
    void Body(int i, int type, int region, int shell, int attr = 0)
    {
        // Given as text to keep this spelling; as doubles they would print as 1000 and 1e-08.
        Rec(12, i).Ns({100, double(attr), 0, 0, 0, 0, 0}).N("1e3").N("1e-8");
        Ns({0, 0, 0, 1, 0, double(type), 1, double(shell), 0, 0, 0, double(region), 0, 0});
    }
    void Assembly(int i, int subInstance, int attr = 0)
    {
        Rec(10, i).Ns({100, double(attr), 0, 0, 0, 0, 0, 0}).N("1e3").N("1e-8");
        Ns({0, 0, 0, 1, 0, 1, double(subInstance)});
    }
    void Instance(int i, int part, int transform, int assembly, int nextInPart, int attr = 0)
    {
        Rec(11, i).Ns({double(i), double(attr), 1, double(part), double(transform), double(assembly),
                       double(nextInPart), 0, 0, 0});
    }
    // A rigid move by a translation (flag 1), or with flag 0 no placement at all.
    void Transform(int i, std::array<double, 9> rotation, std::array<double, 3> t, int flag)
    {
        Rec(100, i).Ns({double(i), 0, 0, 0});
        for (double r : rotation)
            N(r);
        Ns({t[0], t[1], t[2], 1, double(flag), 0, 0, 0});
    }
    // The entry count appears twice, as the record's length and as its first field.
    // PointerBlock(1, 0, {2, 40}) gives "74 2 1 2 0 2 40".
    void PointerBlock(int i, int nextBlock, const std::vector<int>& entries)
    {
        Var(74, entries.size(), i).Ns({double(entries.size()), double(nextBlock)});
        for (int e : entries)
            N(e);
    }
    void AttDefId(int i, const std::string& text) { Var(79, text.size(), i).S(text); }
    // The definition holds one number per field, and the first of them is glued to the run of
    // letters.
    void AttribDef(int i, int typeId, int identifier, size_t fields)
    {
        Var(80, fields, i)
            .Ns({0, double(identifier), double(typeId), 0, 0, 0, 0, 0, 0, 0, 0})
            .S("FFFFFFFFFFFFF");
        for (size_t k = 0; k < fields; ++k)
            N(1);
    }
    void Attrib(int i, int definition, int owner, int next, const std::vector<int>& fields)
    {
        Var(81, fields.size(), i).Ns({double(i), double(definition), double(owner), double(next), 0, 0, 0});
        for (int f : fields)
            N(f);
    }
    void Chars(int i, const std::string& text) { Var(84, text.size(), i).S(text); }
    void Reals(int i, const std::vector<double>& values)
    {
        Var(83, values.size(), i);
        for (double v : values)
            N(v);
    }
    void Ints(int i, const std::vector<int>& values)
    {
        Var(82, values.size(), i);
        for (int v : values)
            N(v);
    }
    // Code units go out as separate decimal numbers, not as glued characters: u"TOP" becomes 84 79
    // 80. A character outside the basic plane counts as two.
    void Unicode(int i, const std::u16string& text)
    {
        Var(98, text.size(), i);
        for (char16_t c : text)
            N(static_cast<int>(c));
    }

  private:
    std::ostringstream o;
    // True while the last thing written was a character or string, which the next token must
    // follow without a blank.
    bool glue = false;
};
