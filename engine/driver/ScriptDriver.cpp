#include "engine/driver/ScriptDriver.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <istream>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "engine/core/BackgroundJobs.h"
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
    const std::string t = Trim(s);
    const size_t space = t.find_first_of(" \t");
    if (space == std::string::npos) return {t, {}};
    return {t.substr(0, space), Trim(t.substr(space + 1))};
}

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

bool ParseInt(const std::string& s, long long& out) {
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size();
}

// Floats print short: 0.3f must read 0.3, not 0.30000001192092896.
double Short(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return std::strtod(buf, nullptr);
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

}  // namespace

ScriptDriver::ScriptDriver(Runtime& runtime, VirtualClock& clock, std::ostream& out)
    : runtime_(runtime), clock_(clock), out_(out) {
    previous_sink_ = Log::SetSink([this](LogLevel level, std::string_view text) {
        Log::WriteToStderr(level, text);
        std::lock_guard lock(log_mutex_);
        log_.emplace_back(level, std::string(text));
    });
}

ScriptDriver::~ScriptDriver() {
    Log::SetSink(std::move(previous_sink_));
}

void ScriptDriver::Answer(const std::string& json_line) {
    out_ << json_line << '\n' << std::flush;
}

bool ScriptDriver::Fail(const std::string& message) {
    failed_ = true;
    // The message may quote the script's own bytes, which need not be UTF-8: an error answer
    // must not fail in turn.
    Answer(json{{"error", message}}.dump(-1, ' ', false, json::error_handler_t::replace));
    return true;
}

void ScriptDriver::Step() {
    clock_.Advance(kFrameSeconds);
    BackgroundJobs::WaitIdle();
    runtime_.RunFrame();
}

int ScriptDriver::Run(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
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
        return Fail(command + ": " + e.what());
    }
}

bool ScriptDriver::Dispatch(const std::string& command, const std::string& rest) {
    if (command == "quit") return false;

    if (command == "scene?") {
        Answer(json{{"scene", runtime_.sceneName()}}.dump());
    } else if (command == "scene") {
        if (rest.empty()) return Fail("scene: a scene name is needed");
        if (!runtime_.HasScene(rest)) return Fail("scene: no scene named '" + rest + "'");
        runtime_.LoadSceneNow(rest);
        Step();
    } else if (command == "press") {
        if (rest.empty()) return Fail("press: an object name is needed");
        GameObject* object = runtime_.Find(rest);
        if (!object) {
            return Fail(runtime_.FindAny(rest) ? "press: '" + rest + "' is inactive"
                                               : "press: no object named '" + rest + "'");
        }
        auto* control = object->GetComponent<Selectable>();
        if (!control) return Fail("press: '" + rest + "' is not a control");
        if (!control->IsInteractable()) {
            return Fail("press: '" + rest + "' is not interactable");
        }
        runtime_.SetSelected(object);
        control->OnClick();
    } else if (command == "type") {
        auto [name, text] = SplitWord(rest);
        if (name.empty()) return Fail("type: an input field name is needed");
        GameObject* object = runtime_.Find(name);
        auto* field = object ? object->GetComponent<InputField>() : nullptr;
        if (!field) return Fail("type: no active input field named '" + name + "'");
        if (!field->IsInteractable()) {
            return Fail("type: '" + name + "' is not interactable");
        }
        runtime_.SetSelected(object);
        field->SetText(text);
        field->EndEdit();
    } else if (command == "toggle") {
        auto [name, value] = SplitWord(rest);
        if (value != "on" && value != "off") return Fail("toggle: expected NAME on|off");
        GameObject* object = runtime_.Find(name);
        auto* toggle = object ? object->GetComponent<Toggle>() : nullptr;
        if (!toggle) return Fail("toggle: no active toggle named '" + name + "'");
        if (!toggle->IsInteractable()) {
            return Fail("toggle: '" + name + "' is not interactable");
        }
        toggle->SetIsOn(value == "on");
    } else if (command == "slide") {
        auto [name, value_text] = SplitWord(rest);
        float value = 0;
        if (!ParseFloat(value_text, value)) return Fail("slide: expected NAME VALUE");
        GameObject* object = runtime_.Find(name);
        auto* slider = object ? object->GetComponent<Slider>() : nullptr;
        if (!slider) return Fail("slide: no active slider named '" + name + "'");
        if (!slider->IsInteractable()) {
            return Fail("slide: '" + name + "' is not interactable");
        }
        slider->SetValue(value);
    } else if (command == "key") {
        if (rest != "back") return Fail("key: only 'key back' is known");
        runtime_.input().QueueBackKey();
    } else if (command == "advance") {
        double seconds = 0;
        if (!ParseDouble(rest, seconds) || seconds < 0 || seconds > kMaxAdvanceSeconds) {
            return Fail("advance: expected seconds between 0 and 86400");
        }
        const auto frames = static_cast<long long>(std::ceil(seconds / kFrameSeconds - 1e-6));
        for (long long i = 0; i < frames && !runtime_.quitRequested(); ++i)
            Step();
    } else if (command == "frames") {
        long long n = 0;
        if (!ParseInt(rest, n) || n < 0 || n > static_cast<long long>(kMaxAdvanceSeconds * 60)) {
            return Fail("frames: expected a frame count between 0 and 5184000");
        }
        for (long long i = 0; i < n && !runtime_.quitRequested(); ++i)
            Step();
    } else if (command == "clock") {
        auto [verb, value_text] = SplitWord(rest);
        double seconds = 0;
        if (verb != "skip" || !ParseDouble(value_text, seconds)) {
            return Fail("clock: expected 'clock skip SECONDS'");
        }
        if (std::fabs(seconds) > kMaxSkipSeconds) {
            return Fail("clock: a skip must be within 3155760000 seconds either way");
        }
        clock_.SkipWallClock(seconds);
    } else if (command == "settings") {
        auto [verb, args] = SplitWord(rest);
        SettingsStore& store = runtime_.settings();
        if (verb == "set") {
            auto [key, typed] = SplitWord(args);
            auto [type, value] = SplitWord(typed);
            if (key.empty()) return Fail("settings set: expected KEY TYPE VALUE");
            if (type == "int") {
                long long v = 0;
                if (!ParseInt(value, v) || v < INT32_MIN || v > INT32_MAX) {
                    return Fail("settings set: '" + value + "' is not an int");
                }
                store.SetInt(key, static_cast<int>(v));
            } else if (type == "float") {
                float v = 0;
                if (!ParseFloat(value, v)) {
                    return Fail("settings set: '" + value + "' is not a float");
                }
                store.SetFloat(key, v);
            } else if (type == "string") {
                store.SetString(key, value);
            } else {
                return Fail("settings set: type must be int, float or string");
            }
        } else if (verb == "get") {
            if (args.empty()) return Fail("settings get: a key is needed");
            json answer{{"key", args}, {"value", nullptr}};
            if (auto v = store.Get(args)) {
                std::visit([&](const auto& x) { answer["value"] = x; }, *v);
            }
            ShortenFloats(answer);
            Answer(answer.dump());
        } else if (verb == "delete") {
            if (args.empty()) return Fail("settings delete: a key is needed");
            store.DeleteKey(args);
        } else if (verb == "clear") {
            store.DeleteAll();
        } else {
            return Fail("settings: expected set, get, delete or clear");
        }
    } else if (command == "inspect") {
        if (rest.empty()) return Fail("inspect: a component name is needed");
        json state;
        if (Component* c = runtime_.FindComponentByType(rest)) {
            state = c->Inspect();
        } else if (GameObject* o = runtime_.FindAny(rest)) {
            state = json::object();
            for (const auto& comp : o->components())
                state[comp->TypeName()] = comp->Inspect();
        } else {
            return Fail("inspect: no component or object named '" + rest + "'");
        }
        ShortenFloats(state);
        Answer(state.dump());
    } else if (command == "dump") {
        GameObject* object = runtime_.FindAny(rest);
        if (!object) return Fail("dump: no object named '" + rest + "'");
        auto tree = DumpObject(*object);
        ShortenFloats(tree);
        Answer(tree.dump());
    } else if (command == "cues") {
        Answer(json(runtime_.TakeCues()).dump());
    } else if (command == "triggers") {
        json list = json::array();
        for (auto& [object, trigger] : runtime_.TakeTriggers())
            list.push_back({object, trigger});
        Answer(list.dump());
    } else if (command == "log") {
        std::vector<std::pair<LogLevel, std::string>> lines;
        {
            std::lock_guard lock(log_mutex_);
            lines.swap(log_);
        }
        json list = json::array();
        for (auto& [level, text] : lines)
            list.push_back({LogLevelName(level), text});
        // Lines may quote input that is not UTF-8; they were taken, so they must be answered.
        Answer(list.dump(-1, ' ', false, json::error_handler_t::replace));
    } else if (command == "screenshot") {
        if (rest.empty()) return Fail("screenshot: a file name is needed");
        std::string error = "screenshots are not available in this build";
        if (!screenshot_ || !screenshot_(runtime_, rest, error)) {
            return Fail("screenshot: " + error);
        }
    } else {
        return Fail("unknown command: '" + command + "'");
    }
    return true;
}

}  // namespace engine
