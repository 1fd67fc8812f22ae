#include "display/KxannotDRAW.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "display/KxentDRAW.h"
#include "display/KxfontTABLE.h"
#include "display/KxpickMARK.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxvecMATH.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbNOTE.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"

namespace
{

// Text alignments of the font table: from the frame's origin, or centred on it.
constexpr int kAlignFrame = 2;
constexpr int kAlignCentred = 4;
// The line gap between texts, a share of the text height.
constexpr double kLineGap = 0.4;

bool AnnotHiddenLineP()
{
    return (KxGetDispState().flags & kDispHiddenLine) != 0;
}

void AnnotLinesLight()
{
    glDisable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
}

double TextModelHeight(KxtextBLOCK& t)
{
    return t.size > 0.0 ? KxTextHeight(t) : t.height;
}

double TextModelWidth(KxtextBLOCK& t)
{
    return t.size > 0.0 ? KxTextWidth(t) : t.width;
}

// Scale of the window being drawn against the view: above 1 while an enlarged image is rendered.
double OutputScale()
{
    const KxviewWINDOW* v = KxGetViewEnv().view;
    return KxGetViewParams().offScreen && v ? v->PrintScale() : 1.0;
}

struct GLview {
    double modelView[16];
    double projection[16];
    int viewport[4];
    GLview()
    {
        glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
    }
    bool UnProject(double x, double y, double z, double* p) const
    {
        return KxUnProject(x, y, z, modelView, projection, viewport, p);
    }
};

void SetTextFrame(KxtextBLOCK& t, const double* origin, const double* X, const double* Y, const double* N)
{
    std::copy_n(origin, 3, t.frame.origin);
    std::copy_n(X, 3, t.frame.xAxis);
    std::copy_n(Y, 3, t.frame.yAxis);
    std::copy_n(N, 3, t.frame.zAxis);
}

// The model lengths of one pixel of the screen across and up at depth 0.1, with the unit
// directions: a markup's texts keep their point size on the screen whatever the zoom, so their
// frames measure in pixels (an enlarged off-screen render counts pixels of the screen).
bool ScreenPixelAxes(const GLview& view, double X[3], double Y[3], double& px, double& py)
{
    double O[3], X1[3], Y1[3], d[3];
    if (!view.UnProject(0, 0, 0.1, O) || !view.UnProject(1, 0, 0.1, X1) || !view.UnProject(0, 1, 0.1, Y1))
        return false;
    KxSubVectors(d, X1, O, 3);
    if (KxNormalizeLen(X, d, &px, 3) != 0)
        return false;
    KxSubVectors(d, Y1, O, 3);
    if (KxNormalizeLen(Y, d, &py, 3) != 0)
        return false;
    const double o = OutputScale();
    px *= o;
    py *= o;
    return true;
}

// A markup text's frame: origin and normal as given, the axes scaled to one pixel each.
void SetPixelTextFrame(KxtextBLOCK& t, const double* origin, const double* X, const double* Y,
                       const double* N, double px, double py)
{
    const double Xs[3] = {X[0] * px, X[1] * px, X[2] * px};
    const double Ys[3] = {Y[0] * py, Y[1] * py, Y[2] * py};
    SetTextFrame(t, origin, Xs, Ys, N);
}

void DrawLeader(const KxleaderREC& r)
{
    KxpolyLIST list(KxPolyListStep);
    r.AddPolylines(list);
    KxDrawPolylineList(list);
}

void DrawArc(const KxdimREC& r, double radius)
{
    KxpolyLIST list(KxPolyListStep);
    r.AddPolylines(list, radius);
    KxDrawPolylineList(list);
}

// Separate segments from the start index inside the record's placement.
void DrawWitness(const KxwitnessREC& w)
{
    glPushMatrix();
    glMultMatrixd(w.placement.m);
    glBegin(GL_LINES);
    const int32_t n = w.PointCount();
    for (int32_t i = w.StartIndex(); i + 1 < n; i += 2) {
        glVertex3dv(w.Pt(i));
        glVertex3dv(w.Pt(i + 1));
    }
    glEnd();
    glPopMatrix();
}

void DrawCurves(const KxcrvARRAY& curves)
{
    KxpolyLIST list(KxPolyListStep);
    KxAddCurvePolylines(curves, list);
    KxDrawPolylineList(list);
}

void DrawTexts(KxbasicARRAY<KxtextBLOCK>& texts, bool facing)
{
    for (KxtextBLOCK& t : texts) {
        if (facing)
            KxDrawTextFacingScreen(t);
        else
            KxDrawText(t);
    }
}

void DrawNote(KxdbLABELandSYMBOL& n)
{
    DrawTexts(n.texts, false);
    for (const KxleaderREC& l : n.leaders)
        DrawLeader(l);
    DrawCurves(n.curves);
}

void DrawOrdinate(KxdbORDINATEdimension& d, bool facing)
{
    glPushName(0);
    glPushName(0);
    for (int32_t i = 0; i < d.texts.Count(); ++i) {
        glLoadName(GLuint(i + 1));
        if (facing)
            KxDrawTextFacingScreen(d.texts[i]);
        else
            KxDrawText(d.texts[i]);
    }
    glLoadName(1);
    if (d.WitnessPartP())
        DrawWitness(d.witness);
    if (d.LeaderPartP())
        DrawLeader(d.leader);
    for (int32_t k = 0; k < d.further.Count(); ++k) {
        glLoadName(GLuint(k + 2));
        DrawWitness(d.further[k]);
    }
    glPopName();
    glPopName();
}

void DrawDimension(KxdbDIMENSION& d)
{
    const bool facing = (KxGetDispState().flags & kDispAnnotFacing) != 0;
    switch (d.Subtype()) {
    case KxdbDIMENSION::Angular: {
        auto& a = static_cast<KxdbANGULARdimension&>(d);
        DrawTexts(a.texts, facing);
        DrawArc(a.arcs[0], a.radius);
        if (a.secondArc)
            DrawArc(a.arcs[1], a.radius);
        if (a.witnessCount != 0)
            DrawWitness(a.witness[0]);
        if (a.witnessCount == 2)
            DrawWitness(a.witness[1]);
        return;
    }
    case KxdbDIMENSION::Diameter: {
        auto& a = static_cast<KxdbDIAMETERdimension&>(d);
        DrawTexts(a.texts, facing);
        DrawLeader(a.leaders[0]);
        if (a.secondLeader)
            DrawLeader(a.leaders[1]);
        return;
    }
    case KxdbDIMENSION::Linear: {
        auto& a = static_cast<KxdbLINEARdimension&>(d);
        DrawTexts(a.texts, facing);
        DrawLeader(a.leaders[0]);
        if (a.secondLeader)
            DrawLeader(a.leaders[1]);
        if (a.witnessCount != 0)
            DrawWitness(a.witness[0]);
        if (a.witnessCount == 2)
            DrawWitness(a.witness[1]);
        return;
    }
    case KxdbDIMENSION::Ordinate:
        DrawOrdinate(static_cast<KxdbORDINATEdimension&>(d), facing);
        return;
    case KxdbDIMENSION::Point: {
        auto& a = static_cast<KxdbPOINTdimension&>(d);
        DrawTexts(a.texts, facing);
        DrawLeader(a.leader);
        DrawCurves(a.curves);
        return;
    }
    case KxdbDIMENSION::Radius: {
        auto& a = static_cast<KxdbRADIUSdimension&>(d);
        DrawTexts(a.texts, facing);
        DrawLeader(a.leaders[0]);
        if (a.secondLeader)
            DrawLeader(a.leaders[1]);
        return;
    }
    default:
        return;
    }
}

// The graphics in local coordinates; pick: a markup without its placement step.
void DrawGraphics(KxdbDRAWINGbase& a, bool pick)
{
    switch (a.TypeCode()) {
    case KxdbTypeDimension:
        if (auto* d = dynamic_cast<KxdbDIMENSION*>(&a))
            DrawDimension(*d);
        return;
    case KxdbTypeMarkup:
        if (auto* m = dynamic_cast<KxdbMARKUP*>(&a)) {
            if (!pick && !KxPlaceMarkup(*m))
                return;
            DrawNote(*m);
        }
        return;
    case KxdbTypeNoteSym:
        if (auto* n = dynamic_cast<KxdbLABELandSYMBOL*>(&a))
            DrawNote(*n);
        return;
    case KxdbTypeLeader:
        if (auto* l = dynamic_cast<KxdbLINEARleader*>(&a))
            DrawLeader(l->leader);
        return;
    case KxdbTypeWitnessLine:
        if (auto* w = dynamic_cast<KxdbWITNESSctrline*>(&a))
            DrawWitness(w->line);
        return;
    case KxdbTypeSection:
        if (auto* s = dynamic_cast<KxdbEXPLICITsection*>(&a)) {
            glBegin(GL_LINES);
            const int32_t n = s->points.Count() / 3;
            for (int32_t i = 0; i + 1 < n; i += 2) {
                glVertex3dv(s->points.Data() + 3 * i);
                glVertex3dv(s->points.Data() + 3 * i + 3);
            }
            glEnd();
        }
        return;
    default:
        return;
    }
}

} // namespace

void KxDrawPolylineList(const KxpolyLIST& list)
{
    if (KxPolyRows(list) < 2)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    KxPolyForEachRun(list, [](const double* rows, int32_t n) {
        glVertexPointer(3, GL_DOUBLE, 0, rows);
        glDrawArrays(GL_LINE_STRIP, 0, n);
    });
    glDisableClientState(GL_VERTEX_ARRAY);
}

void KxTextPolylines(KxtextBLOCK& text, bool centred, KxpolyLIST& list)
{
    KxpolylineOUT out;
    if (!KxDrawTextRecord(text, out, centred ? kAlignCentred : kAlignFrame))
        return;
    for (size_t i = 0; i + 2 < out.size(); i += 3) {
        if (out[i] == kPolylineEnd)
            KxPolyAppendSeparator(list);
        else
            KxPolyAppendPt(list, out.data() + i);
    }
}

void KxDrawText(KxtextBLOCK& text)
{
    const int32_t length = text.text.Length();
    KxpolyLIST list(std::max<int32_t>(3, 30 * length));
    KxTextPolylines(text, false, list);
    KxDrawPolylineList(list);
}

void KxDrawTextFacingScreen(KxtextBLOCK& text)
{
    double modelView[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    const KxframeREC saved = text.frame;
    const double h = TextModelHeight(text), w = TextModelWidth(text);
    double c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = saved.origin[k] + w / 2 * saved.xAxis[k] + h / 2 * saved.yAxis[k];
    KxviewMATRIX mv;
    std::copy_n(modelView, 16, mv.m);
    mv.kind = KxviewMATRIX::KIND_UNKNOWN;
    mv.XformPt(c);
    glPushMatrix();
    glLoadIdentity();
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
    SetTextFrame(text, c, X, Y, Z);
    KxpolyLIST list(std::max<int32_t>(3, 30 * text.text.Length()));
    KxTextPolylines(text, true, list);
    KxDrawPolylineList(list);
    glPopMatrix();
    text.frame = saved;
}

bool KxPlaceMarkup(KxdbMARKUP& m)
{
    if (m.mode != KxdbMARKUP::FreePosition) {
        KxPlaceMarkupAtCorner(m);
        return true;
    }
    const GLview view;
    const double o = OutputScale();
    const double wx = int(m.screenX * o);
    const double wy = view.viewport[3] - int(m.screenY * o);
    double nearP[3], farP[3], upP[3];
    if (!view.UnProject(wx, wy, 0.0, nearP) || !view.UnProject(wx, wy, 1.0, farP) ||
        !view.UnProject(wx, wy + 1, 0.0, upP))
        return false;
    double v[3], Y[3], d[3];
    KxSubVectors(d, farP, nearP, 3);
    if (KxNormalize(v, d, 3) != 0)
        return false;
    KxSubVectors(d, upP, nearP, 3);
    if (KxNormalize(Y, d, 3) != 0)
        return false;
    double P[3];
    if (!view.UnProject(wx, wy, 0.1, P))
        return false;
    double X[3];
    KxCrossProduct(X, v, Y);
    const double N[3] = {-v[0], -v[1], -v[2]};

    double S = 0.0, H = 0.0;
    for (KxtextBLOCK& t : m.texts) {
        const double h = TextModelHeight(t);
        S += h + kLineGap * h;
        H = h;
    }
    double origin[3];
    for (int k = 0; k < 3; ++k)
        origin[k] = P[k] + (S / 2 - H) * Y[k] + H / 2 * X[k];
    for (KxtextBLOCK& t : m.texts) {
        SetTextFrame(t, origin, X, Y, N);
        const double h = TextModelHeight(t);
        for (int k = 0; k < 3; ++k)
            origin[k] -= (h + kLineGap * h) * Y[k];
    }

    if (m.leaders.Count() < 1)
        return true;
    double a[3], L = 0.0;
    KxSubVectors(d, m.anchor, P, 3);
    KxNormalizeLen(a, d, &L, 3);
    const double halfHeight = KxGetViewParams().viewSize;
    double height = 0.05 * halfHeight;
    const double c = std::fabs(1.0 - std::fabs(KxDotProduct(a, N, 3)));
    if (c > 1e-10)
        height /= std::pow(c, 0.4);
    double e[3], axN[3];
    KxCrossProduct(axN, a, N);
    if (KxNormalize(e, axN, 3) != 0)
        KxPerpendicularVec(a, e);
    KxleaderREC& r = m.leaders[0];
    const double x[3] = {-a[0], -a[1], -a[2]};
    double z[3];
    KxCrossProduct(z, x, e);
    KxviewMATRIX& pl = r.placement;
    for (int k = 0; k < 3; ++k) {
        pl.m[k] = x[k];
        pl.m[4 + k] = e[k];
        pl.m[8 + k] = z[k];
        pl.m[12 + k] = m.anchor[k];
    }
    pl.m[3] = pl.m[7] = pl.m[11] = 0.0;
    pl.m[15] = 1.0;
    pl.kind = KxviewMATRIX::KIND_UNKNOWN;
    r.points.SetCount(0);
    r.AppendPt(0, 0, 0);
    r.AppendPt(L, 0, 0);
    r.flags[0] = 1;
    r.flags[1] = r.flags[2] = 0;
    r.arrows[0].form = 2;
    r.arrows[0].height = height > L ? 0.8 * L : height;
    r.arrows[0].width = 0.02 * halfHeight;
    return true;
}

void KxPlaceMarkupAtCorner(KxdbMARKUP& m)
{
    if (m.texts.Count() == 0)
        return;
    const GLview view;
    double X[3], Y[3], px = 0.0, py = 0.0;
    if (!ScreenPixelAxes(view, X, Y, px, py))
        return;
    // Heights, widths and the line gap in pixels of the screen: a text with a point size keeps it
    // on the screen whatever the zoom; one without has its height in model units.
    const auto pointSizedP = [](const KxtextBLOCK& t) { return t.size > 0.0; };
    const auto height = [&](KxtextBLOCK& t) { return pointSizedP(t) ? KxTextHeight(t) : t.height / py; };
    const auto width = [&](KxtextBLOCK& t) { return pointSizedP(t) ? KxTextWidth(t) : t.width / px; };
    const double g = kLineGap * height(m.texts[0]);
    double S = 0.0, Wmax = 0.0;
    for (KxtextBLOCK& t : m.texts) {
        S += height(t) + g;
        Wmax = std::max(Wmax, width(t));
    }
    const double F = height(m.texts[0]);
    const double o = OutputScale();
    const double E = S - g;
    const int right = int(view.viewport[2] / o - Wmax - 5);
    const int top = int(view.viewport[3] / o - (F + g));
    int x = 5, y = int(E);
    switch (m.mode) {
    case KxdbMARKUP::LowerRight:
        x = right;
        break;
    case KxdbMARKUP::UpperRight:
        x = right;
        y = top;
        break;
    case KxdbMARKUP::UpperLeft:
        y = top;
        break;
    default:
        break;
    }
    m.screenX = x;
    m.screenY = y;
    double P[3];
    if (!view.UnProject(x * o, y * o, 0.1, P))
        return;
    double N[3];
    KxCrossProduct(N, X, Y);
    for (KxtextBLOCK& t : m.texts) {
        if (pointSizedP(t))
            SetPixelTextFrame(t, P, X, Y, N, px, py);
        else
            SetTextFrame(t, P, X, Y, N);
        const double step = height(t) + g;
        for (int k = 0; k < 3; ++k)
            P[k] -= step * py * Y[k];
    }
}

void KxDrawAnnotation(KxdbDRAWINGbase& a, const KxdrawPATH* path, Kxcolor* c)
{
    if (a.BlankedP(path) || AnnotHiddenLineP())
        return;
    bool picked = false;
    Kxcolor* own = KxEntDrawColor(&a, path, c, picked);
    if (own)
        glColor4fv(own->rgba);
    AnnotLinesLight();
    glPushMatrix();
    glMultMatrixd(a.placement.m);
    DrawGraphics(a, false);
    glPopMatrix();
    if (own && c)
        glColor4fv(c->rgba);
}

void KxPickAnnotation(KxdbDRAWINGbase& a, KxdrawPATH* path, KxbasicARRAY<KxdbTOPent*>& table)
{
    if (!KxPickTypeAcceptedP(a.TypeCode(), path) || a.BlankedP(path))
        return;
    const int32_t index = table.Count();
    table.Append(&a);
    glLoadName(GLuint(index));
    glPushMatrix();
    glMultMatrixd(a.placement.m);
    DrawGraphics(a, true);
    glPopMatrix();
}

namespace
{

template <class F> void ForEachPlacedView(KxdbDRAWING& sheet, F&& drawMember)
{
    for (int32_t i = 0; i < sheet.ViewCount(); ++i) {
        Kxview* v = sheet.GetView(i);
        if (!v)
            continue;
        const auto& members = v->Members();
        bool markups = false;
        glPushMatrix();
        glMultMatrixd(sheet.SheetMatrix(i, true).m);
        glMultMatrixd(v->Matrix().m);
        for (int32_t k = members.Count() - 1; k >= 0; --k) {
            KxdbTOPent* e = members[k];
            if (!e)
                continue;
            if (e->TypeCode() == KxdbTypeMarkup) {
                markups = true;
                continue;
            }
            drawMember(*e);
        }
        if (markups) {
            // Markups are not flattened: their z extent stays visible.
            glPopMatrix();
            glPushMatrix();
            glMultMatrixd(sheet.SheetMatrix(i, false).m);
            glMultMatrixd(v->Matrix().m);
            for (int32_t k = members.Count() - 1; k >= 0; --k)
                if (members[k] && members[k]->TypeCode() == KxdbTypeMarkup)
                    drawMember(*members[k]);
        }
        glPopMatrix();
    }
}

} // namespace

void KxDrawSheet(KxdbDRAWING& sheet, const KxdrawPATH* path, Kxcolor* c)
{
    if (AnnotHiddenLineP())
        return;
    ForEachPlacedView(sheet, [&](KxdbTOPent& e) { e.Draw(path, c); });
    for (KxdbTOPent* e : sheet.Entities())
        if (e)
            e->Draw(path, c);
}

void KxPickSheet(KxdbDRAWING& sheet, KxdrawPATH* path, KxbasicARRAY<KxdbTOPent*>& table)
{
    ForEachPlacedView(sheet, [&](KxdbTOPent& e) { e.DrawForPick(path, table); });
    for (KxdbTOPent* e : sheet.Entities())
        if (e)
            e->DrawForPick(path, table);
}
