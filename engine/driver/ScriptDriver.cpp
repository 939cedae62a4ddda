/*
 * Plays a script against a Runtime: lines come in as text, act on the scene as a player would, and
 * answers go out as JSON lines on one stream. Run hands each line to Execute, which trims it and
 * turns exceptions into error answers; Dispatch picks a handler from the fixed table or an added
 * command. Commands such as `press` and `key` run no frame, so the script follows them with
 * `advance`, `frames` or `until`. Refusals go through Fail, which sets the flag behind the exit
 * status. Log lines gather under a mutex until `log` takes them.
 */
#include "engine/driver/ScriptDriver.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <istream>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <thread>

#include "engine/core/BackgroundJobs.h"
#include "engine/platform/Platform.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace engine {

namespace {

using nlohmann::json;

// The longest stretch one command may run: a day of frames.
constexpr double kMaxAdvanceSeconds = 86400.0;
// The furthest one skip may move the wall clock either way: a century keeps UTC seconds in range.
constexpr double kMaxSkipSeconds = 100 * 365.25 * 86400.0;

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Splits off the first word; `rest` keeps its inner spacing.
std::pair<std::string, std::string> SplitWord(const std::string& s) {
    // Trimming first means the break found is a real one between words: "  type Name a  b " gives
    // "type" and "Name a  b".
    const std::string t = Trim(s);
    const size_t space = t.find_first_of(" \t");
    if (space == std::string::npos) return {t, {}};
    return {t.substr(0, space), Trim(t.substr(space + 1))};
}

// Splits off the last word; `rest` keeps its inner spacing.
std::pair<std::string, std::string> SplitLastWord(const std::string& s) {
    // The mirror of SplitWord: "Game Over 5" gives "Game Over" and "5". A lone word lands in the
    // second part, so CmdUntil sees an empty first part and answers with its usage.
    const std::string t = Trim(s);
    const size_t space = t.find_last_of(" \t");
    if (space == std::string::npos) return {{}, t};
    return {Trim(t.substr(0, space)), t.substr(space + 1)};
}

// The whole string must be a number: strtod stops at the first byte it cannot use, so "5s" leaves
// `end` short and is refused. It also reads "inf" and "nan", which isfinite turns away.
bool ParseDouble(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(out);
}

// Within a float's range: a wider value has no float to become.
bool ParseFloat(const std::string& s, float& out) {
    double v = 0;
    if (!ParseDouble(s, v) || std::fabs(v) > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(v);
    return true;
}

// from_chars takes no leading space or "+" and reports a number too big for long long, so "+5",
// "5.0" and "" are refused.
bool ParseInt(const std::string& s, long long& out) {
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size();
}

// Floats print short: 0.3f must read 0.3, not 0.30000001192092896.
double Short(double v) {
    char buf[32];
    // Six significant digits drop float noise but also round large values: 1234567.0 comes out as
    // 1234570.
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return std::strtod(buf, nullptr);
}

std::string ShortText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

template <typename Json>
void ShortenFloats(Json& j) {
    if (j.is_number_float()) {
        j = Short(j.template get<double>());
    } else if (j.is_structured()) {
        for (auto& item : j)
            ShortenFloats(item);
    }
}

// Text that is not UTF-8 (a script's bytes, a stored value, a field's text) still makes an
// answer: each bad byte is shown as U+FFFD.
template <typename Json>
std::string Dump(const Json& j) {
    // An indent of -1 keeps the answer on one line: a line break inside a string is written as an
    // escape, so a reader can take one line as one answer.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Keys in a fixed, readable order: name first, children last.
nlohmann::ordered_json DumpObject(const GameObject& o) {
    nlohmann::ordered_json j;
    j["name"] = o.name();
    j["active"] = o.activeSelf();
    if (const auto* text = o.GetComponent<Text>()) j["text"] = text->text;
    if (const auto* field = o.GetComponent<InputField>()) j["text"] = field->DisplayText();
    if (const auto* image = o.GetComponent<Image>()) {
        j["sprite"] = image->spritePath();
        if (image->fillMethod != FillMethod::None) j["fill"] = image->fillAmount();
    }
    const Vec2 p = o.WorldPosition();
    j["x"] = std::round(p.x * 100.0) / 100.0;
    j["y"] = std::round(p.y * 100.0) / 100.0;
    const Vec2 s = o.rect.localScale;
    j["scale"] =
        s.x == s.y ? nlohmann::ordered_json(s.x) : nlohmann::ordered_json::array({s.x, s.y});
    j["alpha"] = o.alpha;
    auto children = nlohmann::ordered_json::array();
    for (const auto& child : o.children())
        children.push_back(DumpObject(*child));
    j["children"] = std::move(children);
    return j;
}

// The field at `path`: a key of the state, or a dotted path into it ("Text.text", "list.0").
const json* FieldAt(const json& state, const std::string& path) {
    // The whole path is tried as a key first, so a key that itself contains a dot can be reached.
    // After that "list.0" goes to "list" and then to element 0; a negative index or one past the
    // end gives null.
    if (state.is_object() && state.contains(path)) return &state[path];
    const json* at = &state;
    std::string_view rest = path;
    while (!rest.empty()) {
        const size_t dot = rest.find('.');
        const std::string part(rest.substr(0, dot));
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        if (at->is_object()) {
            const auto it = at->find(part);
            if (it == at->end()) return nullptr;
            at = &*it;
        } else if (long long index = 0; at->is_array() && ParseInt(part, index) && index >= 0 &&
                                        static_cast<size_t>(index) < at->size()) {
            at = &(*at)[static_cast<size_t>(index)];
        } else {
            return nullptr;
        }
    }
    // The pointer reaches into `state`, so it is good only while the caller keeps that value alive
    // and unchanged.
    return at;
}

// `value` as the script wrote it against the field: its JSON text, a text field's bare text,
// or the same number however written (30 and 30.0).
bool FieldEquals(const json& field, const std::string& value) {
    if (Dump(field) == value) return true;
    if (field.is_string()) return field.get<std::string>() == value;
    double number = 0;
    // InspectState has already shortened the field, so a float 0.3f compares equal to a script's
    // 0.3.
    return field.is_number() && ParseDouble(value, number) && field.get<double>() == number;
}

}  // namespace

ScriptDriver::ScriptDriver(Runtime& runtime, VirtualClock& clock, std::ostream& out)
    : runtime_(runtime), clock_(clock), out_(out) {
    // This sink replaces the previous one, so it writes to stderr itself as well as keeping a copy
    // for `log`. The lock covers lines logged from another thread while CmdLog takes the list.
    previous_sink_ = Log::SetSink([this](LogLevel level, std::string_view text) {
        Log::WriteToStderr(level, text);
        std::lock_guard lock(log_mutex_);
        log_.emplace_back(level, std::string(text));
    });
}

ScriptDriver::~ScriptDriver() {
    // The installed sink holds `this`, so it has to go before `log_` and its mutex are destroyed;
    // a line logged afterwards would otherwise reach a dead object.
    Log::SetSink(std::move(previous_sink_));
}

void ScriptDriver::Answer(const std::string& json_line) {
    out_ << json_line << '\n' << std::flush;
}

bool ScriptDriver::Fail(const std::string& message) {
    failed_ = true;
    // The message may quote the script's own bytes, which need not be UTF-8: an error answer
    // must not fail in turn.
    Answer(Dump(json{{"error", message}}));
    return true;
}

void ScriptDriver::Step() {
    clock_.Advance(kFrameSeconds);
    // Waiting before the frame lets work started earlier finish first, so what the frame finds
    // does not hang on how fast the machine is.
    BackgroundJobs::WaitIdle();
    runtime_.RunFrame();
}

int ScriptDriver::Run(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
        // Only `quit` makes Execute return false; a failed line returns true and the script goes
        // on. A quit asked for by the game is caught by the check that follows.
        if (!Execute(line)) break;
        if (runtime_.quitRequested()) break;
    }
    return failed_ ? 1 : 0;
}

bool ScriptDriver::Execute(const std::string& raw) {
    const std::string line = Trim(raw);
    if (line.empty() || line.front() == '#') return true;
    auto [command, rest] = SplitWord(line);
    try {
        return Dispatch(command, rest);
    } catch (const std::exception& e) {
        // One bad command must not end the run: a std::exception from a handler, or from game code
        // under it, becomes an error answer that names the command.
        return Fail(command + ": " + e.what());
    }
}

const ScriptDriver::Table& ScriptDriver::Commands() {
    // Built on first use and shared by all drivers. The entries are member pointers, which
    // Dispatch applies to its own instance; a new built-in needs a handler and an entry here.
    static const Table commands{
        {"quit", &ScriptDriver::CmdQuit},         {"close", &ScriptDriver::CmdClose},
        {"scene?", &ScriptDriver::CmdSceneQuery}, {"focus?", &ScriptDriver::CmdFocusQuery},
        {"scene", &ScriptDriver::CmdScene},       {"press", &ScriptDriver::CmdPress},
        {"type", &ScriptDriver::CmdType},         {"toggle", &ScriptDriver::CmdToggle},
        {"slide", &ScriptDriver::CmdSlide},       {"key", &ScriptDriver::CmdKey},
        {"advance", &ScriptDriver::CmdAdvance},   {"frames", &ScriptDriver::CmdFrames},
        {"clock", &ScriptDriver::CmdClockSkip},   {"clipboard", &ScriptDriver::CmdClipboard},
        {"settings", &ScriptDriver::CmdSettings}, {"wheel", &ScriptDriver::CmdWheel},
        {"inspect", &ScriptDriver::CmdInspect},   {"dump", &ScriptDriver::CmdDump},
        {"cues", &ScriptDriver::CmdCues},         {"triggers", &ScriptDriver::CmdTriggers},
        {"log", &ScriptDriver::CmdLog},           {"screenshot", &ScriptDriver::CmdScreenshot},
        {"until", &ScriptDriver::CmdUntil},
    };
    return commands;
}

const ScriptDriver::Table& ScriptDriver::SettingsCommands() {
    static const Table commands{
        {"set", &ScriptDriver::CmdSettingsSet},
        {"get", &ScriptDriver::CmdSettingsGet},
        {"delete", &ScriptDriver::CmdSettingsDelete},
        {"clear", &ScriptDriver::CmdSettingsClear},
    };
    return commands;
}

void ScriptDriver::AddCommand(const std::string& name, ExtraCommand command) {
    // Adding a name again replaces the earlier command.
    extra_commands_[name] = std::move(command);
}

bool ScriptDriver::Dispatch(const std::string& command, const std::string& rest) {
    const auto it = Commands().find(command);
    // Built-in names win, so an added command called "press" would not be reached.
    if (it != Commands().end()) return (this->*(it->second))(rest);
    const auto extra = extra_commands_.find(command);
    if (extra == extra_commands_.end()) return Fail("unknown command: '" + command + "'");
    bool ok = true;
    // An added command's text goes out as it is, already holding its own error if there is one, so
    // only the flag is set afterwards; calling Fail would send a second answer.
    Answer(extra->second(rest, ok));
    if (!ok) failed_ = true;
    return true;
}

bool ScriptDriver::CmdQuit(const std::string&) {
    return false;
}

// The window's close button: the run ends unless the screen takes the request over (a
// question first, a last message out); then one frame runs.
bool ScriptDriver::CmdClose(const std::string&) {
    runtime_.RequestClose();
    if (!runtime_.quitRequested()) Step();
    return true;
}

bool ScriptDriver::CmdSceneQuery(const std::string&) {
    Answer(Dump(json{{"scene", runtime_.sceneName()}}));
    return true;
}

bool ScriptDriver::CmdFocusQuery(const std::string&) {
    const GameObject* selected = runtime_.selected();
    json answer{{"focus", selected ? json(selected->name()) : json(nullptr)},
                {"ring", runtime_.focusRingShown()}};
    Answer(Dump(answer));
    return true;
}

bool ScriptDriver::CmdScene(const std::string& rest) {
    if (rest.empty()) return Fail("scene: a scene name is needed");
    if (!runtime_.HasScene(rest)) return Fail("scene: no scene named '" + rest + "'");
    runtime_.LoadSceneNow(rest);
    // One frame runs at once, so the next command meets the scene after its first frame.
    Step();
    return true;
}

bool ScriptDriver::CmdPress(const std::string& rest) {
    if (rest.empty()) return Fail("press: an object name is needed");
    // The whole rest of the line is the name, so names with spaces work here, unlike in `type`,
    // `toggle` and `slide`, which take the first word.
    GameObject* object = runtime_.Find(rest);
    if (!object) {
        // The second lookup is only for the message: FindAny also finds inactive objects, which
        // lets a hidden control be told from a misspelt name.
        return Fail(runtime_.FindAny(rest) ? "press: '" + rest + "' is inactive"
                                           : "press: no object named '" + rest + "'");
    }
    auto* control = object->GetComponent<Selectable>();
    if (!control) return Fail("press: '" + rest + "' is not a control");
    if (!control->IsInteractable()) return Fail("press: '" + rest + "' is not interactable");
    // Selected before the click, so that a click handler can move the selection elsewhere and have
    // it stay there.
    runtime_.SetSelected(object);
    control->OnClick();
    return true;
}

bool ScriptDriver::CmdType(const std::string& rest) {
    auto [name, text] = SplitWord(rest);
    if (name.empty()) return Fail("type: an input field name is needed");
    GameObject* object = runtime_.Find(name);
    auto* field = object ? object->GetComponent<InputField>() : nullptr;
    if (!field) return Fail("type: no active input field named '" + name + "'");
    if (!field->IsInteractable()) return Fail("type: '" + name + "' is not interactable");
    runtime_.SetSelected(object);
    field->SetText(text);
    field->EndEdit();
    return true;
}

bool ScriptDriver::CmdToggle(const std::string& rest) {
    auto [name, value] = SplitWord(rest);
    if (value != "on" && value != "off") return Fail("toggle: expected NAME on|off");
    GameObject* object = runtime_.Find(name);
    auto* toggle = object ? object->GetComponent<Toggle>() : nullptr;
    if (!toggle) return Fail("toggle: no active toggle named '" + name + "'");
    if (!toggle->IsInteractable()) return Fail("toggle: '" + name + "' is not interactable");
    toggle->SetIsOn(value == "on");
    return true;
}

bool ScriptDriver::CmdSlide(const std::string& rest) {
    auto [name, value_text] = SplitWord(rest);
    float value = 0;
    if (!ParseFloat(value_text, value)) return Fail("slide: expected NAME VALUE");
    GameObject* object = runtime_.Find(name);
    auto* slider = object ? object->GetComponent<Slider>() : nullptr;
    if (!slider) return Fail("slide: no active slider named '" + name + "'");
    if (!slider->IsInteractable()) return Fail("slide: '" + name + "' is not interactable");
    slider->SetValue(value);
    return true;
}

bool ScriptDriver::CmdKey(const std::string& rest) {
    struct Named {
        std::string_view name;
        Key key;
        bool shift;
    };
    // Escape is the back key ("back", as scripts have always said it).
    static constexpr Named kKeys[] = {
        {"back", Key::Escape, false},       {"escape", Key::Escape, false},
        {"tab", Key::Tab, false},           {"shift+tab", Key::Tab, true},
        {"enter", Key::Enter, false},       {"space", Key::Space, false},
        {"ctrl+v", Key::Paste, false},      {"shift+insert", Key::Paste, false},
        {"ctrl+a", Key::SelectAll, false},  {"left", Key::Left, false},
        {"right", Key::Right, false},       {"shift+left", Key::Left, true},
        {"shift+right", Key::Right, true},  {"home", Key::Home, false},
        {"end", Key::End, false},           {"backspace", Key::Backspace, false},
        {"delete", Key::Delete, false},     {"up", Key::Up, false},
        {"down", Key::Down, false},         {"pageup", Key::PageUp, false},
        {"pagedown", Key::PageDown, false},
    };
    const auto it = std::find_if(std::begin(kKeys), std::end(kKeys),
                                 [&](const Named& k) { return k.name == rest; });
    if (it == std::end(kKeys)) {
        std::string known;
        for (const Named& k : kKeys)
            known += (known.empty() ? "" : ", ") + std::string(k.name);
        return Fail("key: unknown key '" + rest + "' (known: " + known + ")");
    }
    KeyPress press{it->key, it->shift, {}};
    // A paste carries the clipboard text as it is now, so a later `clipboard set` does not change
    // a key already queued.
    if (press.key == Key::Paste) press.text = runtime_.platform().ClipboardText();
    runtime_.input().QueueKey(std::move(press));
    return true;
}

bool ScriptDriver::CmdWheel(const std::string& rest) {
    auto [name, notches_text] = SplitWord(rest);
    float notches = 0;
    if (!ParseFloat(notches_text, notches) || std::fabs(notches) > 1000.0f) {
        return Fail("wheel: expected NAME NOTCHES (away from the player positive)");
    }
    GameObject* object = runtime_.Find(name);
    if (!object) return Fail("wheel: no active object named '" + name + "'");
    // The wheel event is placed where the object is now, so an object that moves before the input
    // is handled leaves it behind.
    runtime_.input().QueueWheel(object->WorldPosition(), notches);
    return true;
}

bool ScriptDriver::CmdClipboard(const std::string& rest) {
    auto [verb, text] = SplitWord(rest);
    if (verb != "set") return Fail("clipboard: expected 'clipboard set TEXT'");
    runtime_.platform().SetClipboardText(text);
    return true;
}

bool ScriptDriver::CmdAdvance(const std::string& rest) {
    double seconds = 0;
    if (!ParseDouble(rest, seconds) || seconds < 0 || seconds > kMaxAdvanceSeconds) {
        return Fail("advance: expected seconds between 0 and 86400");
    }
    // Part frames round up: 0.51 s is 30.6 frames, so 31 run. The small subtraction keeps a whole
    // count whole when the division lands a hair above it, so 0.5 s gives 30 and not 31; 0 gives
    // none.
    const auto frames = static_cast<long long>(std::ceil(seconds / kFrameSeconds - 1e-6));
    for (long long i = 0; i < frames && !runtime_.quitRequested(); ++i)
        Step();
    return true;
}

bool ScriptDriver::CmdFrames(const std::string& rest) {
    long long n = 0;
    if (!ParseInt(rest, n) || n < 0 || n > static_cast<long long>(kMaxAdvanceSeconds * 60)) {
        return Fail("frames: expected a frame count between 0 and 5184000");
    }
    for (long long i = 0; i < n && !runtime_.quitRequested(); ++i)
        Step();
    return true;
}

bool ScriptDriver::CmdClockSkip(const std::string& rest) {
    auto [verb, value_text] = SplitWord(rest);
    double seconds = 0;
    if (verb != "skip" || !ParseDouble(value_text, seconds)) {
        return Fail("clock: expected 'clock skip SECONDS'");
    }
    // The bound is per skip; a negative number moves the clock back.
    if (std::fabs(seconds) > kMaxSkipSeconds) {
        return Fail("clock: a skip must be within 3155760000 seconds either way");
    }
    clock_.SkipWallClock(seconds);
    return true;
}

bool ScriptDriver::CmdSettings(const std::string& rest) {
    auto [verb, args] = SplitWord(rest);
    const auto it = SettingsCommands().find(verb);
    if (it == SettingsCommands().end()) {
        return Fail("settings: expected set, get, delete or clear");
    }
    return (this->*(it->second))(args);
}

bool ScriptDriver::CmdSettingsSet(const std::string& rest) {
    auto [key, typed] = SplitWord(rest);
    // KEY and TYPE are single words and the rest is the value: `settings set title string Game
    // Over` stores "Game  Over" with both spaces.
    auto [type, value] = SplitWord(typed);
    if (key.empty()) return Fail("settings set: expected KEY TYPE VALUE");
    SettingsStore& store = runtime_.settings();
    bool saved = false;
    if (type == "int") {
        long long v = 0;
        // Parsed as long long and then bounded, so 2147483648 is refused instead of being changed
        // by the cast below.
        if (!ParseInt(value, v) || v < INT32_MIN || v > INT32_MAX) {
            return Fail("settings set: '" + value + "' is not an int");
        }
        saved = store.SetInt(key, static_cast<int>(v));
    } else if (type == "float") {
        float v = 0;
        if (!ParseFloat(value, v)) return Fail("settings set: '" + value + "' is not a float");
        saved = store.SetFloat(key, v);
    } else if (type == "string") {
        saved = store.SetString(key, value);
    } else {
        return Fail("settings set: type must be int, float or string");
    }
    if (!saved) return Fail("settings set: '" + key + "' could not be stored (see the log)");
    return true;
}

bool ScriptDriver::CmdSettingsGet(const std::string& key) {
    if (key.empty()) return Fail("settings get: a key is needed");
    // The value starts as null and stays so for a missing key, which is an answer and not an
    // error.
    json answer{{"key", key}, {"value", nullptr}};
    if (auto v = runtime_.settings().Get(key)) {
        std::visit([&](const auto& x) { answer["value"] = x; }, *v);
    }
    if (answer["value"].is_string() && !hidden_fields_.empty()) {
        // Parsing without exceptions gives a discarded value for text that is not JSON; that is
        // not an object, so a plain string passes on unchanged. The ordered type keeps the
        // record's fields in their stored order.
        auto record =
            nlohmann::ordered_json::parse(answer["value"].get<std::string>(), nullptr, false);
        bool hid = false;
        if (record.is_object()) {
            for (const std::string& name : hidden_fields_) {
                if (record.contains(name)) {
                    record[name] = "<hidden>";
                    hid = true;
                }
            }
        }
        // Written back only if something was hidden, so other records show their stored text,
        // spacing included.
        if (hid) {
            answer["value"] =
                record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        }
    }
    ShortenFloats(answer);
    Answer(Dump(answer));
    return true;
}

bool ScriptDriver::CmdSettingsDelete(const std::string& key) {
    if (key.empty()) return Fail("settings delete: a key is needed");
    if (!runtime_.settings().DeleteKey(key)) {
        return Fail("settings delete: '" + key + "' could not be deleted (see the log)");
    }
    return true;
}

bool ScriptDriver::CmdSettingsClear(const std::string&) {
    if (!runtime_.settings().DeleteAll()) {
        return Fail("settings clear: the store could not be cleared (see the log)");
    }
    return true;
}

std::optional<json> ScriptDriver::InspectState(const std::string& name) const {
    json state;
    // A component type wins over an object of the same name. The component gives its fields at the
    // top level, the object one entry per type name, so an `until` path is "text" for the one and
    // "Text.text" for the other.
    if (Component* c = runtime_.FindComponentByType(name)) {
        state = c->Inspect();
    } else if (GameObject* o = runtime_.FindAny(name)) {
        // Set to an object up front so that one without components answers {} and not null.
        state = json::object();
        for (const auto& comp : o->components())
            state[comp->TypeName()] = comp->Inspect();
    } else {
        return std::nullopt;
    }
    // Shortened here for both users: `inspect` prints the numbers that `until` compares, so a
    // value copied from one works in the other.
    ShortenFloats(state);
    return state;
}

bool ScriptDriver::CmdInspect(const std::string& rest) {
    if (rest.empty()) return Fail("inspect: a component name is needed");
    const std::optional<json> state = InspectState(rest);
    if (!state) return Fail("inspect: no component or object named '" + rest + "'");
    Answer(Dump(*state));
    return true;
}

bool ScriptDriver::CmdDump(const std::string& rest) {
    GameObject* object = runtime_.FindAny(rest);
    if (!object) return Fail("dump: no object named '" + rest + "'");
    auto tree = DumpObject(*object);
    // Runs over the finished tree, so alpha, scale and fill at every depth are shortened in one
    // pass.
    ShortenFloats(tree);
    Answer(Dump(tree));
    return true;
}

bool ScriptDriver::CmdCues(const std::string&) {
    Answer(Dump(json(runtime_.TakeCues())));
    return true;
}

bool ScriptDriver::CmdTriggers(const std::string&) {
    json list = json::array();
    for (auto& [object, trigger] : runtime_.TakeTriggers())
        list.push_back({object, trigger});
    Answer(Dump(list));
    return true;
}

bool ScriptDriver::CmdLog(const std::string&) {
    std::vector<std::pair<LogLevel, std::string>> lines;
    {
        // The lock covers the swap alone, so other threads need not wait for the JSON to be built
        // before they can log. The swap also empties `log_`, so a line is answered once.
        std::lock_guard lock(log_mutex_);
        lines.swap(log_);
    }
    json list = json::array();
    for (auto& [level, text] : lines)
        list.push_back({LogLevelName(level), text});
    // Lines may quote input that is not UTF-8; they were taken, so they must be answered.
    Answer(Dump(list));
    return true;
}

bool ScriptDriver::CmdScreenshot(const std::string& rest) {
    if (rest.empty()) return Fail("screenshot: a file name is needed");
    // This text stands when no screenshot function was set; one that fails is expected to write
    // its own reason over it.
    std::string error = "screenshots are not available in this build";
    if (!screenshot_ || !screenshot_(runtime_, rest, error)) return Fail("screenshot: " + error);
    return true;
}

bool ScriptDriver::CmdUntil(const std::string& rest) {
    const char* usage =
        "until: expected 'until NAME FIELD VALUE SECONDS' or 'until scene NAME "
        "SECONDS'";
    auto [name, after_name] = SplitWord(rest);
    // The line is taken apart from both ends because the value may hold spaces: `until Title
    // Text.text Game Over 5` gives name "Title", seconds "5" and middle "Text.text Game Over",
    // which later splits into field and value.
    auto [middle, seconds_text] = SplitLastWord(after_name);
    if (name.empty() || middle.empty()) return Fail(usage);
    double seconds = 0;
    if (!ParseDouble(seconds_text, seconds) || !(seconds > 0) || seconds > kMaxUntilSeconds) {
        return Fail("until: expected seconds above 0 and at most 600");
    }
    // "scene" is a reserved first word, so an object of that name cannot be waited on.
    if (name == "scene") {
        if (middle.find_first_of(" \t") != std::string::npos) return Fail(usage);
        return UntilScene(middle, seconds);
    }
    auto [field, value] = SplitWord(middle);
    if (value.empty()) return Fail(usage);
    return UntilField(name, field, value, seconds);
}

bool ScriptDriver::UntilScene(const std::string& name, double seconds) {
    // A misspelt scene name is refused at once instead of using up the wait.
    if (!runtime_.HasScene(name)) return Fail("until: no scene named '" + name + "'");
    return RunUntil(
        seconds, [&] { return runtime_.sceneName() == name; },
        [&] { return "the scene is '" + runtime_.sceneName() + "', not '" + name + "'"; });
}

bool ScriptDriver::UntilField(const std::string& name, const std::string& field,
                              const std::string& value, double seconds) {
    std::string seen;
    // A missing object or field counts as not yet rather than as an error, since either may appear
    // in a later frame. Each check records what it saw in `seen`, held by reference, so the error
    // at the time limit tells of the last check.
    auto holds = [&] {
        const std::optional<json> state = InspectState(name);
        if (!state) {
            seen = "no component or object named '" + name + "'";
            return false;
        }
        const json* at = FieldAt(*state, field);
        if (!at) {
            seen = name + " has no field '" + field + "'";
            return false;
        }
        seen = name + " " + field + " is " + Dump(*at) + ", not " + value;
        return FieldEquals(*at, value);
    };
    return RunUntil(seconds, holds, [&] { return seen; });
}

bool ScriptDriver::RunUntil(double seconds, const std::function<bool()>& holds,
                            const std::function<std::string()>& describe) {
    using Wall = std::chrono::steady_clock;
    const auto frame =
        std::chrono::duration_cast<Wall::duration>(std::chrono::duration<double>(kFrameSeconds));
    // steady_clock measures real time for both the limit and the pacing, so `clock skip` or a
    // change to the system time does not shorten or stretch the wait.
    const auto start = Wall::now();
    const auto limit =
        start + std::chrono::duration_cast<Wall::duration>(std::chrono::duration<double>(seconds));
    auto since = [](Wall::time_point from, Wall::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    auto last_frame = start;
    // The condition is checked before the limit and the quit test, so one that already holds
    // answers without running a frame, and one met in the last frame still counts.
    while (!holds()) {
        if (Wall::now() >= limit)
            return Fail("until: after " + ShortText(seconds) + " s, " + describe());
        if (runtime_.quitRequested()) return Fail("until: the run quit while waiting");
        // About 60 frames a second; a frame that had to wait for background work catches up
        // by a few frames' worth of virtual time, no more.
        std::this_thread::sleep_until(std::min(last_frame + frame, limit));
        const double left = since(Wall::now(), limit);
        // Time may have run out during the sleep; going round again gives the condition one last
        // check before the limit fails it.
        if (left <= 0) continue;
        // Background work gets only the time that is left, so a job that does not end cannot hold
        // the script past its limit.
        if (!BackgroundJobs::WaitIdle(left)) {
            return Fail("until: after " + ShortText(seconds) +
                        " s, background work is still running");
        }
        const auto frame_start = Wall::now();
        // Virtual time follows real time up to four frames: 0.02 s since the last frame advances
        // 0.02 s, while a 2 s wait for a job advances about 0.067 s.
        clock_.Advance(std::min(since(last_frame, frame_start), kMaxUntilFrameSeconds));
        // The start is kept, not the end, so the frame's own running time counts towards the next
        // interval.
        last_frame = frame_start;
        runtime_.RunFrame();
    }
    // Real seconds, to two decimals: a wait of 1.234 s is answered as 1.23.
    const double waited = std::round(since(start, Wall::now()) * 100.0) / 100.0;
    Answer(nlohmann::ordered_json{{"until", "met"}, {"seconds", waited}}.dump());
    return true;
}

}  // namespace engine
