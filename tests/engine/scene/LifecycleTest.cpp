/*
 * Pins down when the runtime calls components and in which order, and how canvas positions are
 * worked out. Probes append each call to the fixture's journal, and the tests filter it by verb or
 * compare it whole, so order and number are checked together. Awake can come without a frame,
 * Start waits for one, and destruction and scene changes requested through the runtime take effect
 * by the end of the next frame run. The other components act from inside the runtime: one changes
 * the object set during an update walk, another answers close requests. The last test needs no
 * journal and checks transform arithmetic alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestRuntime.h"
#include "engine/scene/GameObject.h"

namespace {

using engine::Component;
using engine::GameObject;
using testing_support::TestRuntime;

// Writes every lifecycle call into a shared journal.
class Probe : public Component {
    DK_COMPONENT(Probe)
  public:
    explicit Probe(std::vector<std::string>* journal) : journal_(journal) {}
    std::string tag() const { return gameObject().name(); }
    void Awake() override { journal_->push_back("Awake " + tag()); }
    // Records init_ as it stands when Start runs, which shows whether Init came before it.
    void Start() override { journal_->push_back("Start " + tag() + " init=" + init_); }
    void Update() override { journal_->push_back("Update " + tag()); }
    void OnDestroy() override { journal_->push_back("OnDestroy " + tag()); }
    void OnApplicationQuit() override { journal_->push_back("Quit " + tag()); }
    void Init(std::string value) { init_ = std::move(value); }

  private:
    std::vector<std::string>* journal_;
    std::string init_ = "none";
};

// Keeps the lines that begin with the verb, in journal order. Searching with rfind from position 0
// tests the prefix only, and the added space makes the verb match as a whole word.
std::vector<std::string> Only(const std::vector<std::string>& journal, const std::string& verb) {
    std::vector<std::string> out;
    for (const auto& line : journal) {
        if (line.rfind(verb + " ", 0) == 0) out.push_back(line);
    }
    return out;
}

class LifecycleTest : public ::testing::Test {
  protected:
    // parent > child > grandchild, built together as a scene does.
    void BuildTree() {
        // Awake is held back while the scope is open and runs when it closes at the end of this
        // function, with the whole tree in place.
        engine::Runtime::BuildScope scope(t.rt());
        parent = t.rt().CreateObject("parent");
        parent->AddComponent<Probe>(&journal);
        child = parent->CreateChild("child");
        child->AddComponent<Probe>(&journal);
        grandchild = child->CreateChild("grandchild");
        grandchild->AddComponent<Probe>(&journal);
    }

    std::vector<std::string> journal;  // outlives the runtime, whose teardown still writes to it
    TestRuntime t;
    GameObject* parent = nullptr;
    GameObject* child = nullptr;
    GameObject* grandchild = nullptr;
};

TEST_F(LifecycleTest, CreationAndStartRunParentFirstAndDestructionChildrenFirstEachOnce) {
    BuildTree();
    EXPECT_EQ(Only(journal, "Awake"),
              (std::vector<std::string>{"Awake parent", "Awake child", "Awake grandchild"}));
    EXPECT_TRUE(Only(journal, "Start").empty()) << "Start waits for the next frame";
    t.Frames(3);
    EXPECT_EQ(Only(journal, "Start"),
              (std::vector<std::string>{"Start parent init=none", "Start child init=none",
                                        "Start grandchild init=none"}));
    // Three probes over three frames: the frame that runs Start also runs Update.
    EXPECT_EQ(Only(journal, "Update").size(), 9u);

    t.rt().Destroy(parent);
    t.rt().Destroy(child);  // already going with its parent: no second OnDestroy
    // Destroy only marks the objects; this frame removes them. The pointers to all three dangle
    // afterwards.
    t.Frame();
    EXPECT_EQ(
        Only(journal, "OnDestroy"),
        (std::vector<std::string>{"OnDestroy grandchild", "OnDestroy child", "OnDestroy parent"}));
    EXPECT_EQ(t.rt().FindAny("parent"), nullptr);
    t.Frames(2);
    EXPECT_EQ(Only(journal, "OnDestroy").size(), 3u);
    EXPECT_EQ(Only(journal, "Awake").size(), 3u);
    EXPECT_EQ(Only(journal, "Start").size(), 3u);
}

TEST_F(LifecycleTest, StartSeesInitCallsMadeInTheFrameOfCreation) {
    GameObject* o = t.rt().CreateObject("made");
    auto& probe = o->AddComponent<Probe>(&journal);
    // The object is active and its Awake may already have run, but Start is still to come, so the
    // value arrives in time.
    probe.Init("given");
    t.Frame();
    EXPECT_EQ(Only(journal, "Start"), (std::vector<std::string>{"Start made init=given"}));
}

TEST_F(LifecycleTest, InactiveObjectWakesAndStartsWhenFirstActivated) {
    {
        engine::Runtime::BuildScope scope(t.rt());
        GameObject* panel = t.rt().CreateObject("panel");
        panel->AddComponent<Probe>(&journal);
        // Switched off before the scope closes, so the probe's Awake is not run there, although
        // the component was added while the object was active.
        panel->SetActive(false);
    }
    t.Frames(2);
    EXPECT_TRUE(journal.empty());
    t.rt().FindAny("panel")->SetActive(true);
    // Activation runs Awake at once, inside SetActive; Start still waits for the frame below.
    EXPECT_EQ(journal, (std::vector<std::string>{"Awake panel"}));
    t.Frame();
    EXPECT_EQ(Only(journal, "Start").size(), 1u);
    // Never awake, never destroyed: an object that was never active gets no OnDestroy.
    GameObject* hidden = t.rt().CreateObject("hidden");
    // Deactivated before the probe is added, so that the probe has no active moment in which to
    // wake.
    hidden->SetActive(false);
    hidden->AddComponent<Probe>(&journal);
    t.rt().Destroy(hidden);
    t.Frame();
    EXPECT_TRUE(Only(journal, "OnDestroy").empty());
}

// Adds an object during its Update and destroys a sibling during the same walk.
class Spawner : public Component {
    DK_COMPONENT(Spawner)
  public:
    // Takes the address of the caller's pointer because the victim is created after this
    // component. The pointer is read only in Update, when it has been filled in.
    Spawner(std::vector<std::string>* journal, GameObject** victim)
        : journal_(journal), victim_(victim) {}
    void Update() override {
        // Without this guard the next frame would create a second object and pass Destroy a
        // pointer to one already gone.
        if (spawned_) return;
        spawned_ = true;
        runtime().CreateObject("spawned")->AddComponent<Probe>(journal_);
        runtime().Destroy(*victim_);
    }

  private:
    std::vector<std::string>* journal_;
    GameObject** victim_;
    bool spawned_ = false;
};

TEST_F(LifecycleTest, ObjectsAddedOrDestroyedDuringAWalkTakeEffectNextFrame) {
    GameObject* victim = nullptr;
    {
        engine::Runtime::BuildScope scope(t.rt());
        // Created before the victim so that it comes first in the update walk; the expected
        // journal depends on that order.
        t.rt().CreateObject("spawner")->AddComponent<Spawner>(&journal, &victim);
        victim = t.rt().CreateObject("victim");
        victim->AddComponent<Probe>(&journal);
    }
    journal.clear();
    // Spawner updates first and destroys victim before victim's turn in the same walk.
    t.Frame();
    // The victim's Start precedes the updates, but its Update is missing because it was destroyed
    // before its turn. The new object wakes at once and gets neither Start nor Update in this
    // frame.
    EXPECT_EQ(journal, (std::vector<std::string>{"Start victim init=none", "Awake spawned",
                                                 "OnDestroy victim"}));
    journal.clear();
    t.Frame();
    EXPECT_EQ(Only(journal, "Start"), (std::vector<std::string>{"Start spawned init=none"}));
    EXPECT_EQ(Only(journal, "Update"), (std::vector<std::string>{"Update spawned"}));
}

TEST_F(LifecycleTest, SceneChangeDestroysAllButSurvivorsAndRunsOnDestroyOnce) {
    // The builder runs when the scene is loaded, not here. Capturing this gives it the journal,
    // which outlives the runtime that holds the builder.
    t.rt().RegisterScene("First", [this](engine::Runtime& rt) {
        rt.CreateObject("keeper")->AddComponent<Probe>(&journal);
        GameObject* board = rt.CreateObject("board");
        board->AddComponent<Probe>(&journal);
        board->CreateChild("piece")->AddComponent<Probe>(&journal);
    });
    t.rt().RegisterScene("Second", [this](engine::Runtime& rt) {
        rt.CreateObject("menu")->AddComponent<Probe>(&journal);
    });
    // Switches at once, unlike LoadScene below, so the keeper can be looked up on the next line.
    ASSERT_TRUE(t.rt().LoadSceneNow("First"));
    t.rt().DontDestroyOnLoad(t.rt().FindAny("keeper"));
    t.Frame();
    journal.clear();

    EXPECT_TRUE(t.rt().LoadScene("Second"));
    EXPECT_EQ(t.rt().sceneName(), "First") << "the switch waits for the end of the frame";
    t.Frame();
    EXPECT_EQ(t.rt().sceneName(), "Second");
    // The child goes before its parent here too, and the keeper is absent from the list.
    EXPECT_EQ(Only(journal, "OnDestroy"),
              (std::vector<std::string>{"OnDestroy piece", "OnDestroy board"}));
    EXPECT_NE(t.rt().Find("keeper"), nullptr);
    EXPECT_EQ(t.rt().FindAny("board"), nullptr);
    EXPECT_NE(t.rt().Find("menu"), nullptr);
    t.Frames(2);
    EXPECT_EQ(Only(journal, "OnDestroy").size(), 2u);

    // An unknown scene is logged and changes nothing.
    EXPECT_FALSE(t.rt().LoadScene("Missing"));
    t.Frame();
    EXPECT_EQ(t.rt().sceneName(), "Second");
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Error, "Missing"));

    // The second call has to add nothing. The one round of notices reaches the new scene's object
    // before the survivor, though the survivor is older.
    t.rt().Quit();
    t.rt().Quit();
    EXPECT_EQ(Only(journal, "Quit"), (std::vector<std::string>{"Quit menu", "Quit keeper"}));
}

// Takes a close request over while `keep` is set, as a screen that asks first does.
class CloseKeeper : public Component {
    DK_COMPONENT(CloseKeeper)
  public:
    bool keep = true;
    int asked = 0;
    // Returning true takes the request over and the run goes on; returning false lets it quit.
    bool OnCloseRequested() override {
        ++asked;
        return keep;
    }
};

TEST_F(LifecycleTest, AClosedWindowQuitsUnlessAnActiveComponentTakesTheRequestOver) {
    auto& keeper = t.rt().CreateObject("screen")->AddComponent<CloseKeeper>();
    GameObject* hidden = t.rt().CreateObject("hidden");
    auto& asleep = hidden->AddComponent<CloseKeeper>();
    // Runs while both objects are active, so the hidden component has been live before it is
    // switched off. It is then passed over for being inactive, not for never having started.
    t.Frame();
    hidden->SetActive(false);

    t.rt().RequestClose();
    EXPECT_FALSE(t.rt().quitRequested()) << "the screen takes it over";
    EXPECT_EQ(keeper.asked, 1);
    EXPECT_EQ(asleep.asked, 0) << "an inactive component is not asked";

    keeper.keep = false;
    t.rt().RequestClose();
    EXPECT_TRUE(t.rt().quitRequested());
    t.rt().RequestClose();
    // The count stands at two from the two earlier requests; the third comes after the quit and
    // does not reach the component.
    EXPECT_EQ(keeper.asked, 2) << "nobody is asked once the run quits";
}

TEST(TransformTest, CanvasPositionsFollowAnchorsPivotsScaleAndParents) {
    TestRuntime t;
    GameObject* root = t.rt().CreateObject("root");
    root->rect.Stretch();
    GameObject* box = root->CreateChild("box");
    // Arguments are anchor, position and size. The anchor is the parent's top-left corner, so the
    // position reads directly as canvas coordinates.
    box->rect.Place({0.0f, 0.0f}, {100.0f, 200.0f}, {50.0f, 50.0f});
    EXPECT_EQ(box->WorldPosition(), (engine::Vec2{100.0f, 200.0f}));

    GameObject* inner = box->CreateChild("inner");
    inner->rect.Stretch(5, 5, 5, 5);
    // The box's 50 less an inset of 5 on each side. Equal insets also leave the centre where the
    // box has its own.
    EXPECT_EQ(inner->Size(), (engine::Vec2{40.0f, 40.0f}));
    EXPECT_EQ(inner->WorldPosition(), (engine::Vec2{100.0f, 200.0f}));

    box->rect.localScale = {2.0f, 2.0f};
    GameObject* corner = box->CreateChild("corner");
    corner->rect.Place({1.0f, 1.0f}, {0, 0}, {10, 10});  // bottom-right corner of box
    // The box's corner lies 25 from its centre, doubled to 50 by the scale: 100 + 50 across and
    // 200 + 50 down.
    EXPECT_FLOAT_EQ(corner->WorldPosition().x, 150.0f);
    EXPECT_FLOAT_EQ(corner->WorldPosition().y, 250.0f);

    // Moving to another object's canvas position works across differently scaled parents.
    GameObject* other = root->CreateChild("other");
    other->rect.Place({0.5f, 0.5f}, {0, 0}, {10, 10});
    // The target has to be converted back through the box's scale of 2: from its centre at (100,
    // 200) to (540, 960) is (440, 760) on the canvas, but (220, 380) inside the box.
    corner->SetWorldPosition(other->WorldPosition());
    EXPECT_NEAR(corner->WorldPosition().x, 540.0f, 1e-3);
    EXPECT_NEAR(corner->WorldPosition().y, 960.0f, 1e-3);

    // Re-parenting keeps the canvas position when asked.
    corner->SetParent(root, true);
    EXPECT_NEAR(corner->WorldPosition().x, 540.0f, 1e-3);
    EXPECT_EQ(corner->parent(), root);
}

}  // namespace
