// The view parameters the measurements read: the view half-height that sizes their graphics and
// the viewing direction (the direction of a pick ray of the orthographic view) taken from the
// view's model-view matrix. Nothing here needs a window or a drawing context, so the measuring
// code runs the same in tests.
#pragma once

struct KxmeasVIEW {
    double viewSize = 1.0;
    // Unit direction from the eye into the scene, in model coordinates.
    double dir[3] = {0.0, 0.0, -1.0};
    // False when the model-view matrix gives no direction (dir is then (0, 0, -1)).
    bool dirValid = false;
};

// The current view's parameters.
KxmeasVIEW KxMeasViewParams();
