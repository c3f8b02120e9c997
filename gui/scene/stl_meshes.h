// Drawing the STL models of the workspace in the 3D view: each visible model's placed mesh
// (its _STLData) as a lit, semi-transparent triangle mesh in its colour, scaled by its
// _scale. A model's mesh is uploaded again only when its revision changed; colour, opacity,
// visibility and scale are read at every frame.
//
// The GPU objects belong to the OpenGL context current at the call and are freed when that
// context goes away, so the renderer only has to call DrawSTLModels once per frame.
#pragma once

#include "gui/scene/scene_renderer.h"

namespace orbweave::gui {

// Draws the STL models with the frame's camera and lights; needs the view's context
// current. Leaves blending and depth writing as it found them (blending off, depth on).
void DrawSTLModels(Workspace& ws, const SceneFrame& frame);

// Triangles drawn by the last call in the current context (for tests).
std::size_t STLTrianglesDrawn();

} // namespace orbweave::gui
