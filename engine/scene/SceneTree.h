#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/scene/GameObject.h"
#include "engine/scene/Input.h"
#include "engine/scene/Resources.h"
#include "engine/scene/Scheduler.h"
#include "engine/scene/Tween.h"

namespace engine {

class Runtime;

// The objects of the current scene and those that survive scene changes, the scenes by name,
// and the steps of a frame that concern them. It owns no service: `Runtime`, one layer up, owns
// the clock, the settings, the audio backend and the platform, and runs the frame through the
// steps below in their documented order.
class SceneTree {
  public:
    using SceneBuilder = std::function<void(SceneTree&)>;
    static constexpr Vec2 kCanvasSize{1080.0f, 1920.0f};

    ~SceneTree();
    SceneTree(const SceneTree&) = delete;
    SceneTree& operator=(const SceneTree&) = delete;

    Resources& resources() { return resources_; }
    Scheduler& scheduler() { return scheduler_; }
    Tweener& tweener() { return tweener_; }
    Input& input() { return input_; }

    double time() const { return time_; }
    double deltaTime() const { return delta_time_; }
    uint64_t frameCount() const { return frame_; }
    bool inFrame() const { return in_frame_; }

    // Objects. Created objects wake at once unless a BuildScope is open; then they wake together
    // when the outermost scope closes, after the builder has set their fields.
    GameObject* CreateObject(std::string name, GameObject* parent = nullptr);
    void Destroy(GameObject* object);
    void DontDestroyOnLoad(GameObject* object);
    GameObject* Find(const std::string& name) const;     // active objects only
    GameObject* FindAny(const std::string& name) const;  // inactive too
    Component* FindComponentByType(const std::string& type_name) const;
    template <typename T>
    T* FindComponent() const {
        for (GameObject* root : Roots()) {
            if (T* found = root->GetComponentInChildren<T>()) return found;
        }
        return nullptr;
    }
    // Scene roots, then the surviving ones; the draw order.
    std::vector<GameObject*> Roots() const;

    class BuildScope {
      public:
        explicit BuildScope(SceneTree& tree) : tree_(tree) { ++tree_.build_depth_; }
        ~BuildScope();
        BuildScope(const BuildScope&) = delete;
        BuildScope& operator=(const BuildScope&) = delete;

      private:
        SceneTree& tree_;
    };

    // Scenes by name. LoadScene switches at the end of the current frame (or of the next one
    // when called between frames); an unknown name is logged and changes nothing.
    void RegisterScene(const std::string& name, SceneBuilder builder);
    bool HasScene(const std::string& name) const { return scenes_.count(name) != 0; }
    bool LoadScene(const std::string& name);
    // Switches at once; only between frames.
    bool LoadSceneNow(const std::string& name);
    const std::string& sceneName() const { return scene_name_; }
    // Run before each scene is built, in the order added: what every screen takes from the
    // settings (such as the size of its text) is set here.
    void AddSceneBuildHook(std::function<void(SceneTree&)> hook) {
        scene_build_hooks_.push_back(std::move(hook));
    }

    // Texts are drawn up to this many times their size where their boxes have room (a reader's
    // choice of larger text); 1 draws them as they are set.
    float textScale() const { return text_scale_; }
    void SetTextScale(float scale) { text_scale_ = std::clamp(scale, 1.0f, 2.0f); }

    // The currently selected object: the last pressed control, or the one the keyboard moved
    // to. Only a selection made by the keyboard shows the focus ring.
    GameObject* selected() const { return selected_; }
    void SetSelected(GameObject* object, bool by_keyboard = false) {
        selected_ = object;
        focus_ring_ = object && by_keyboard;
    }
    bool focusRingShown() const { return focus_ring_ && selected_; }

    // The time at which the tree next has work, on the frame clock: time() while anything moves
    // or waits for the next frame (a value animation, a pending Start, destruction or scene
    // switch, a routine waiting a frame or on a condition, an animating component), else the
    // earliest delayed call or timed wait; infinity when nothing waits. A window with nothing
    // to do sleeps until then.
    double NextWorkTime() const;

    // Gives every awake component OnApplicationQuit once and asks the loop to stop.
    void Quit();
    // The window's close: quits unless an active component takes the request over
    // (Component::OnCloseRequested).
    void RequestClose();
    bool quitRequested() const { return quit_requested_; }

    // What was heard and triggered, for tests and the driver.
    void RecordCue(std::string cue) { cues_.push_back(std::move(cue)); }
    void RecordTrigger(std::string object, std::string trigger) {
        triggers_.emplace_back(std::move(object), std::move(trigger));
    }
    std::vector<std::string> TakeCues() { return std::exchange(cues_, {}); }
    std::vector<std::pair<std::string, std::string>> TakeTriggers() {
        return std::exchange(triggers_, {});
    }

    // A service that a layer above hands to the components it defines (audio sources find the
    // audio backend here). Not owned; one per type; nullptr when none was attached.
    template <typename T>
    void AttachService(T* service) {
        services_[std::type_index(typeid(T))] = service;
    }
    template <typename T>
    T* FindService() const {
        const auto it = services_.find(std::type_index(typeid(T)));
        return it == services_.end() ? nullptr : static_cast<T*>(it->second);
    }

  protected:
    // The steps of a frame, for the runtime to call in order.
    void BeginFrame(double now);
    void RunStarts();
    void RunUpdates();
    void RunDelayedCallsAndRoutines();
    void RunValueAnimations();
    void FlushDestroyed();
    void SwitchScene();
    void EndFrame() { in_frame_ = false; }

    // The frame time the first frame's delta is measured from.
    void SetTime(double now) { time_ = now; }
    // Destroys every object and drops pending work, while the services they use still exist.
    void Teardown();

  private:
    // Only the runtime is a tree: Component::runtime() counts on every tree being one.
    friend class Runtime;
    friend class GameObject;
    explicit SceneTree(std::filesystem::path assets);

    void Wake(GameObject& root);
    void DestroyNow(GameObject& object);
    void RunOnDestroy(GameObject& object);
    void Forget(GameObject& object);
    std::unique_ptr<GameObject> TakeRoot(GameObject* object);
    void CollectActive(GameObject& object, std::vector<Component*>& out) const;
    void Awaken(Component& component);
    // Every component that has had Awake and is not destroyed, parents before children.
    std::vector<Component*> AwakeComponents() const;

    Resources resources_;
    Scheduler scheduler_;
    Tweener tweener_;
    Input input_;

    std::vector<std::unique_ptr<GameObject>> scene_roots_;
    std::vector<std::unique_ptr<GameObject>> persistent_roots_;
    std::vector<Component*> pending_start_;
    std::vector<GameObject*> destroy_queue_;
    std::vector<GameObject*> built_;
    std::vector<Component*> walk_;
    std::map<std::string, SceneBuilder> scenes_;
    std::map<std::type_index, void*> services_;
    std::string scene_name_;
    std::vector<std::function<void(SceneTree&)>> scene_build_hooks_;
    float text_scale_ = 1.0f;
    std::string pending_scene_;
    GameObject* selected_ = nullptr;
    bool focus_ring_ = false;
    int build_depth_ = 0;
    double time_ = 0.0;
    double delta_time_ = 0.0;
    uint64_t frame_ = 0;
    bool in_frame_ = false;
    bool switching_ = false;
    bool quit_requested_ = false;
    bool quit_sent_ = false;
    std::vector<std::string> cues_;
    std::vector<std::pair<std::string, std::string>> triggers_;
};

}  // namespace engine
