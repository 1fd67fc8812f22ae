/*
 * Sets up the fixed-function OpenGL state and draws the frame on the screen or in selection mode.
 * KxRenderFrame goes through the clip plane, an optional depth pre-pass or alpha split, the main
 * pass, the coordinate systems, the cosmetics, the triad and the swap; later steps rely on the
 * depth buffer and GL switches left by earlier ones. The passes share the flags in KxGetDispState,
 * which the hidden-line path changes and puts back. The triad functions work from the matrices
 * current at the call and need KxBeginTriadState and KxEndTriadState in pairs.
 */
#include "display/KxframeRENDER.h"
#include "display/KxmouseVIEW.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxsectionDRAW.h"
#include "display/KxviewPARAMS.h"
#include "model/Kxcolor.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdispSTATE.h"

namespace
{

// Both passes of a translucent frame compare with this value, GL_GEQUAL in the first and GL_LESS
// in the second, so a fragment passes in just one of them: alpha 0.98 is drawn in the first, alpha
// 0.5 is blended in the second.
constexpr float kOpaqueAlpha = 0.975f;

void SetColor(const Kxcolor* c)
{
    // A null colour leaves the current OpenGL colour as it is.
    if (c)
        glColor4fv(c->rgba);
}

// Every item of the array, last to first, each after the current colour is set to color.
void DrawItems(const KxdrawITEMarray& items, Kxcolor* color)
{
    for (int32_t i = items.Count() - 1; i >= 0; --i) {
        if (!items[i])
            continue;
        SetColor(color);
        items[i]->Draw(color);
    }
}

void DrawAllItems(Kxcolor* color)
{
    const KxdispITEMS& d = KxGetDispItems();
    DrawItems(d.displayItems, color);
    DrawItems(d.modelItems, color);
}

// The model-view matrix with its translation removed.
void PushRotationOnly()
{
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    // OpenGL stores matrices by column, so elements 12 to 14 are the translation. The caller has
    // to pop the matrix pushed below.
    m[12] = m[13] = m[14] = 0.0;
    m[15] = 1.0;
    glPushMatrix();
    glLoadMatrixd(m);
}

} // namespace

void KxSetupGLState()
{
    KxcolorTABLE& colors = KxGetColorTable();
    if (const Kxcolor* bg = colors.Background())
        glClearColor(bg->rgba[0], bg->rgba[1], bg->rgba[2], 1.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // The zero fourth component makes this a direction, not a place. OpenGL transforms it by the
    // model-view matrix of the moment, so the identity loaded above fixes the light to the viewer
    // rather than to the model.
    const GLfloat dir[4] = {1.f, 1.f, 1.f, 0.f};
    const GLfloat amb0[4] = {0.2f, 0.2f, 0.2f, 1.f}, dif0[4] = {0.7f, 0.7f, 0.7f, 1.f},
                  spec0[4] = {1.f, 1.f, 1.f, 1.f};
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    glLightfv(GL_LIGHT0, GL_AMBIENT, amb0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, dif0);
    glLightfv(GL_LIGHT0, GL_SPECULAR, spec0);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    const GLfloat white[4] = {1.f, 1.f, 1.f, 1.f}, black[4] = {0.f, 0.f, 0.f, 1.f};
    // Light 1 gives white ambient light and no diffuse or specular, so what it lights does not
    // shade with its normals. It is set up here but switched on in KxBeginTriadState.
    glLightfv(GL_LIGHT1, GL_POSITION, dir);
    glLightfv(GL_LIGHT1, GL_AMBIENT, white);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, black);
    glLightfv(GL_LIGHT1, GL_SPECULAR, black);
    const GLfloat modelAmbient[4] = {0.35f, 0.35f, 0.35f, 1.f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);

    const GLfloat mAmb[4] = {0.4f, 0.4f, 0.4f, 1.f}, mDif[4] = {0.6f, 0.6f, 0.6f, 1.f},
                  mSpec[4] = {0.7f, 0.7f, 0.7f, 1.f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, mAmb);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, mDif);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, mSpec);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 35.f);
    // The tracking mode is chosen before it is enabled, since enabling takes hold of the material
    // at once. From then on the current colour replaces the front ambient and diffuse set above,
    // while back faces keep them.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    SetColor(colors.Current());
    glPointSize(5.f);
    glLineWidth(static_cast<GLfloat>(KxGetViewParams().lineWidth));
    // Filled polygons are pushed slightly back in depth, so an edge lying on a face still passes
    // GL_LESS. The hidden-line mode depends on this when it draws over the depth of its pre-pass.
    glPolygonOffset(1.f, 1.f);
    glEnable(GL_POLYGON_OFFSET_FILL);
}

void KxDrawMainPass()
{
    KxcolorTABLE& colors = KxGetColorTable();
    colors.ResetCycle();
    KxUpdateFillFlag();
    glPolygonMode(GL_FRONT_AND_BACK, (KxGetDispState().flags & kDispLines) ? GL_LINE : GL_FILL);
    DrawAllItems(colors.DefaultEntityColor());
}

void KxHiddenLinePrepass()
{
    // The depth is cleared here because KxRenderFrame clears just the colour after this pass.
    glClear(GL_DEPTH_BUFFER_BIT);
    Kxcolor* bg = KxGetColorTable().Background();
    SetColor(bg);
    uint32_t& flags = KxGetDispState().flags;
    const uint32_t mode = flags & kDispModeMask;
    // The mode bits are swapped for shaded while the faces are drawn. KxUpdateFillFlag follows the
    // change, and KxDrawMainPass calls it again once the mode is back.
    flags = (flags & ~uint32_t(kDispModeMask)) | kDispShaded;
    KxUpdateFillFlag();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    DrawAllItems(bg);
    flags = (flags & ~uint32_t(kDispModeMask)) | mode;
}

bool KxRenderFrame()
{
    KxApplyClipPlane();
    KxdispSTATE& state = KxGetDispState();
    // A copy from the start of the frame: the choices below must not follow the changes made to
    // state.flags on the way.
    const uint32_t flags = state.flags;
    // Translucency needs a shaded mode and gives way to random colours. When it applies, the
    // hidden-line branch is skipped.
    const bool translucentPass = (flags & kDispTranslucent) && !(flags & kDispRandomColors) &&
                                 (flags & (kDispShaded | kDispShadedEdges));
    bool hiddenLine = false;
    GLbitfield clearMask = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    if (translucentPass) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GEQUAL, kOpaqueAlpha);
    } else if (flags & kDispHiddenLine) {
        KxHiddenLinePrepass();
        state.flags &= ~uint32_t(kDispHiddenLine);
        hiddenLine = true;
        // The pre-pass depth must survive the clear, or nothing would hide the lines behind the
        // faces.
        clearMask = GL_COLOR_BUFFER_BIT;
    }
    glClear(clearMask);
    KxDrawMainPass();
    Kxcolor* defaultColor = KxGetColorTable().DefaultEntityColor();
    if (hiddenLine)
        state.flags |= kDispHiddenLine;
    if (translucentPass) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glAlphaFunc(GL_LESS, kOpaqueAlpha);
        // Translucent fragments are tested against the opaque depth but do not write their own, so
        // they do not hide one another.
        glDepthMask(GL_FALSE);
        DrawAllItems(defaultColor);
        // glClear obeys the depth mask, so writing must be on again or the next frame could not
        // clear its depth.
        glDepthMask(GL_TRUE);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_BLEND);
    }
    if (const KxdbMODEL* model = KxGetModelHolder().model)
        for (const auto& lcs : model->GetLcsList())
            if (lcs) {
                SetColor(defaultColor);
                lcs->Draw(nullptr, defaultColor);
            }
    // With the depth test off, the cosmetics appear on top of the model whatever their depth.
    glDisable(GL_DEPTH_TEST);
    KxdrawCosmetics();
    glEnable(GL_DEPTH_TEST);
    // The triad and the rubber band have matrices of their own: the section's clip is not theirs.
    glDisable(GL_CLIP_PLANE0);
    KxDrawAxisTriad();
    KxDrawRubberBand();
    KxviewWINDOW* view = KxGetViewEnv().view;
    const bool swapped = view && view->SwapBuffers();
    // The redraw request is dropped even when there is no view or the swap fails.
    state.flags &= ~uint32_t(kDispRedraw);
    return swapped;
}

void KxRedraw()
{
    const KxdbMODEL* model = KxGetModelHolder().model;
    if (model && model->DisplayEnabledP())
        KxRenderFrame();
}

// Walks the pick arrays instead of the display arrays. Render mode, name stack and projection are
// left to the caller.
void KxDrawAllForPick(KxbasicARRAY<KxdbTOPent*>& pickTable)
{
    KxUpdateFillFlag();
    KxApplyClipPlane();
    const KxdispITEMS& d = KxGetDispItems();
    for (const KxdrawITEMarray* items : {&d.pickItems, &d.modelPickItems})
        for (int32_t i = items->Count() - 1; i >= 0; --i)
            if ((*items)[i])
                (*items)[i]->DrawPickForm(pickTable);
    if (const KxdbMODEL* model = KxGetModelHolder().model)
        for (const auto& lcs : model->GetLcsList())
            if (lcs)
                lcs->DrawForPick(nullptr, pickTable);
}

int KxCornerTriadSide(int w, int h)
{
    // At most 65 pixels: 800 x 600 gives 65, 40 x 600 gives 40.
    return std::min(w, std::min(h, 65));
}

void KxDrawAxisTriad()
{
    // The first flag set wins, in the order centre, origin, corner.
    const uint32_t flags = KxGetDispState().flags;
    if (flags & kDispTriadCentre) {
        PushRotationOnly();
        KxDrawTriadAxes();
        glPopMatrix();
    } else if (flags & kDispTriadOrigin) {
        KxDrawTriadAxes();
    } else if (flags & kDispTriadCorner) {
        PushRotationOnly();
        const KxviewPARAMS& params = KxGetViewParams();
        KxviewWINDOW* view = KxGetViewEnv().view;
        int w = 1, h = 1;
        if (view)
            view->ClientSize(w, h);
        double c = KxCornerTriadSide(w, h);
        if (params.offScreen) {
            if (view)
                c *= view->PrintScale();
            // Off screen the real size is that of the viewport, which is also what has to be put
            // back at the end.
            GLint vp[4];
            glGetIntegerv(GL_VIEWPORT, vp);
            w = vp[2];
            h = vp[3];
        }
        const GLsizei side = static_cast<GLsizei>(c);
        glViewport(0, 0, side, side);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // Room for the letters: with viewSize 100 the axes are 14 long, and a Y pointing straight
        // up is centred at 16.8 and reaches 2.8 higher, to the edge at 19.6.
        const double d = 0.196 * params.viewSize;
        glOrtho(-d, d, -d, d, -d, d);
        glMatrixMode(GL_MODELVIEW);
        KxDrawTriadAxes();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glViewport(0, 0, w, h);
    }
}

void KxTriadAxisOrder(const double* towardsViewer, int order[3])
{
    std::array<int, 3> o = {0, 1, 2};
    // Components 0.5, -0.2, 0.5 give the order 1, 0, 2; the stable sort keeps x before z.
    std::stable_sort(o.begin(), o.end(), [&](int a, int b) { return towardsViewer[a] < towardsViewer[b]; });
    std::copy(o.begin(), o.end(), order);
}

void KxDrawTriadAxes()
{
    const KxviewPARAMS& params = KxGetViewParams();
    const bool clipOn = KxBeginTriadState();
    glLineWidth(static_cast<GLfloat>(2.0 * params.lineWidth));
    // Pass-through tokens 102 and 101 bracket the triad in a feedback buffer; in normal rendering
    // they do nothing.
    glPassThrough(102.f);

    const double a = 0.14 * params.viewSize;
    GLdouble mv[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    int order[3];
    KxCurrentTriadOrder(order);

    static constexpr GLfloat kAxisColor[3][4] = {
        {0.6f, 0.1f, 0.1f, 1.f}, {0.1f, 0.6f, 0.1f, 1.f}, {0.1f, 0.1f, 0.6f, 1.f}};
    const double b = 0.12 * a, v = 0.2 * a;
    // The depth test is off, so what is drawn later covers what came before.
    for (int axis : order) {
        glColor4fv(kAxisColor[axis]);
        double end[3] = {0, 0, 0};
        end[axis] = a;
        glBegin(GL_LINES);
        glVertex3d(0, 0, 0);
        glVertex3dv(end);
        glEnd();
        // The letter faces the screen: drawn in eye coordinates around the image of 1.2a.
        double eye[3];
        // Column axis of the matrix, scaled by 1.2a, plus the translation in elements 12 to 14.
        for (int r = 0; r < 3; ++r)
            eye[r] = mv[12 + r] + mv[4 * axis + r] * 1.2 * a;
        glPushMatrix();
        glLoadIdentity();
        auto vtx = [&](double x, double y) { glVertex3d(eye[0] + x, eye[1] + y, eye[2]); };
        if (axis == 0) {
            glBegin(GL_LINES);
            vtx(-b, -v);
            vtx(1.2 * b, 1.2 * v);
            vtx(-b, v);
            vtx(1.2 * b, -1.2 * v);
            glEnd();
        } else if (axis == 1) {
            glBegin(GL_LINES);
            vtx(-b, v);
            vtx(0, 0.1 * v);
            glEnd();
            glBegin(GL_LINE_STRIP);
            vtx(b, v);
            vtx(0, 0.1 * v);
            vtx(0, -v);
            glEnd();
        } else {
            glBegin(GL_LINE_STRIP);
            vtx(-b, 0.8 * v);
            vtx(0.8 * b, 0.8 * v);
            vtx(-b, -0.8 * v);
            vtx(1.2 * b, -0.8 * v);
            glEnd();
        }
        glPopMatrix();
    }
    glPassThrough(101.f);
    glLineWidth(static_cast<GLfloat>(params.lineWidth));
    KxEndTriadState(clipOn);
}

bool KxBeginTriadState()
{
    const bool clipOn = glIsEnabled(GL_CLIP_PLANE0);
    glDisable(GL_CLIP_PLANE0);
    glDisable(GL_DEPTH_TEST);
    // Saving the lighting group covers the light switches, so the pop brings light 0 back and
    // turns light 1 off. The clip plane and the depth test are in none of these groups and are
    // restored by hand.
    glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT | GL_LIGHTING_BIT);
    glDisable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    return clipOn;
}

void KxEndTriadState(bool clipOn)
{
    glPopAttrib();
    glEnable(GL_DEPTH_TEST);
    if (clipOn)
        glEnable(GL_CLIP_PLANE0);
}

void KxCurrentTriadOrder(int order[3])
{
    GLdouble mv[16], proj[16];
    GLint vp[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, vp);
    double nearPt[3] = {0, 0, 0}, farPt[3] = {0, 0, 1};
    KxUnProject(0, 0, 0, mv, proj, vp, nearPt);
    KxUnProject(0, 0, 1, mv, proj, vp, farPt);
    // The same window point at the far and near depths; near minus far points to the viewer.
    const double towards[3] = {nearPt[0] - farPt[0], nearPt[1] - farPt[1], nearPt[2] - farPt[2]};
    KxTriadAxisOrder(towards, order);
}
