#pragma once
// The sun's projected shadow in the main view (run by the main view's normal
// pass when the shadow view exists and `r_shadows` is set; the geometry of
// the shadow image is in render/shadow.h): the shadow casters in view are
// drawn from the sun into the shadow view's target, where they leave alpha
// above the grounds (static objects whose name begins with "ground"); the
// grounds are then drawn again in the main view with that image projected
// onto them, darkening them. Nothing happens outside the main view's normal
// pass, without a sun, without grounds or without casters in view.

class CZRenderView;

void DrawProjectedShadow(CZRenderView* view);
