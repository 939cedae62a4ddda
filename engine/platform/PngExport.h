#pragma once

#include <string>

namespace engine {

class SceneTree;

// Renders the tree's current frame with the software renderer on a 1080x1920 surface (no
// display needed) and writes it as a PNG. On failure returns false and sets `error`.
bool RenderToPng(SceneTree& tree, const std::string& file, std::string& error);

}  // namespace engine
