#include "render/render_view.h"

#include "render/render_target.h"

CZRenderView::CZRenderView(const char* name) : renderTarget(new CZRenderTarget(name)) {}

CZRenderView::~CZRenderView() { delete renderTarget; }
