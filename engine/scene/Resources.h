#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace engine {

class GameObject;
class SceneTree;

// A picture found under assets/. Pixels are loaded by the renderer that draws it, and kept while
// this record lives: that is, while some object of a screen holds it.
struct Sprite {
    std::string path;            // as the game names it: "themes/board_bg_0"
    std::filesystem::path file;  // the file found for it
    // The renderer's pixels of the picture go with the last copy of this.
    std::shared_ptr<const bool> inUse = std::make_shared<const bool>(true);
};

struct AudioClip {
    std::string name;
    std::filesystem::path file;  // may be empty when no file exists (silent backends don't care)
};

// Pictures and sounds by path under the assets folder, and dialog templates by name. A picture
// asked for again while something holds it is the same record; sounds are cached.
// Something missing is logged as an error and gives nullptr; it never crashes.
class Resources {
  public:
    using TemplateBuilder = std::function<void(GameObject& root)>;

    explicit Resources(std::filesystem::path assets_dir);

    const std::filesystem::path& assetsDir() const { return assets_dir_; }
    std::shared_ptr<const Sprite> LoadSprite(const std::string& path);
    std::shared_ptr<const AudioClip> LoadClip(const std::string& name);

    void RegisterTemplate(const std::string& name, TemplateBuilder builder);
    bool HasTemplate(const std::string& name) const { return templates_.count(name) != 0; }
    // Builds the template as a new object named after it under `parent` (a root if nullptr).
    GameObject* Instantiate(SceneTree& tree, const std::string& name, GameObject* parent);

  private:
    std::filesystem::path Find(const std::string& path, const char* const* extensions) const;

    std::filesystem::path assets_dir_;
    std::map<std::string, std::weak_ptr<const Sprite>> sprites_;
    std::map<std::string, std::shared_ptr<const AudioClip>> clips_;
    std::map<std::string, TemplateBuilder> templates_;
};

}  // namespace engine
