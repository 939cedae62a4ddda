/*
 * Turns names from scene content into picture and sound records, and builds objects from
 * registered templates. Both loaders look in their cache first, then let Find try the extensions
 * under the assets folder. The sprite map holds weak references, so a picture lives only as long
 * as its users, while clips stay for the life of the Resources.
 */
#include "engine/scene/Resources.h"

#include <system_error>

#include "engine/core/Log.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneTree.h"

namespace engine {

namespace {
// Tried in order, so .svg wins over .png; the empty entry accepts a name that already has its
// extension, and nullptr ends the loop in Find.
constexpr const char* kPictureExtensions[] = {".svg", ".png", "", nullptr};
constexpr const char* kSoundExtensions[] = {".ogg", ".wav", "", nullptr};

// Resource paths come from scene content and stored settings: keep them inside assets/.
bool IsSafeRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
    // Compares whole path components: "a/../b" is refused, but "a..b" passes.
    for (const auto& part : std::filesystem::path(path)) {
        if (part == "..") return false;
    }
    return true;
}
}  // namespace

Resources::Resources(std::filesystem::path assets_dir) : assets_dir_(std::move(assets_dir)) {}

std::filesystem::path Resources::Find(const std::string& path,
                                      const char* const* extensions) const {
    if (!IsSafeRelativePath(path)) return {};
    for (const char* const* ext = extensions; *ext; ++ext) {
        std::filesystem::path candidate = assets_dir_ / (path + *ext);
        // With an error code, a failing file check counts as not found instead of throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return {};
}

std::shared_ptr<const Sprite> Resources::LoadSprite(const std::string& path) {
    if (auto it = sprites_.find(path); it != sprites_.end()) {
        if (auto live = it->second.lock()) return live;
    }
    std::filesystem::path file = Find(path, kPictureExtensions);
    if (file.empty()) {
        Log::Error("missing picture: '" + path + "'");
        return nullptr;
    }
    auto sprite = std::make_shared<const Sprite>(Sprite{path, std::move(file)});
    // Drops records nobody holds any more, so the map does not grow with every picture ever shown.
    std::erase_if(sprites_, [](const auto& entry) { return entry.second.expired(); });
    sprites_[path] = sprite;
    return sprite;
}

std::shared_ptr<const AudioClip> Resources::LoadClip(const std::string& name) {
    if (auto it = clips_.find(name); it != clips_.end()) return it->second;
    // Checked before the prefix is added, since "sounds/" would hide an empty name or a leading
    // slash from the check in Find.
    if (!IsSafeRelativePath(name)) {
        Log::Error("bad sound name: '" + name + "'");
        return nullptr;
    }
    std::filesystem::path file = Find("sounds/" + name, kSoundExtensions);
    // A sound without a file still becomes a clip with an empty path, and is cached, so the disk
    // is not searched again.
    auto clip = std::make_shared<const AudioClip>(AudioClip{name, std::move(file)});
    clips_.emplace(name, clip);
    return clip;
}

void Resources::RegisterTemplate(const std::string& name, TemplateBuilder builder) {
    templates_[name] = std::move(builder);
}

GameObject* Resources::Instantiate(SceneTree& tree, const std::string& name, GameObject* parent) {
    auto it = templates_.find(name);
    if (it == templates_.end()) {
        Log::Error("missing template: '" + name + "'");
        return nullptr;
    }
    SceneTree::BuildScope scope(tree);
    GameObject* root = tree.CreateObject(name, parent);
    it->second(*root);
    return root;
}

}  // namespace engine
