#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Field-by-name mapping shared by the backend's records: a missing key (or null) keeps the
// field's default, unknown keys are ignored, and a value of the wrong type spoils the whole
// record, since a half-read answer would be acted on as if it were whole.
namespace game::json_fields {

using Json = nlohmann::ordered_json;

class Reader {
  public:
    explicit Reader(const Json& object) : object_(object), ok_(object.is_object()) {}

    bool ok() const { return ok_; }

    // Text; a number is taken as its decimal text (servers are not always strict about `score`).
    void Text(const char* key, std::string& out) {
        const Json* v = Find(key);
        if (!v) return;
        if (v->is_string()) {
            out = v->get<std::string>();
        } else if (v->is_number()) {
            out = v->dump();
        } else {
            ok_ = false;
        }
    }

    // A 32-bit integer; a fraction or a value out of range is the wrong type.
    void Int(const char* key, int& out) {
        const Json* v = Find(key);
        if (!v) return;
        if (v->is_number_unsigned()) {
            const auto n = v->get<std::uint64_t>();
            if (n > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
                ok_ = false;
                return;
            }
            out = static_cast<int>(n);
        } else if (v->is_number_integer()) {
            const auto n = v->get<std::int64_t>();
            if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
                ok_ = false;
                return;
            }
            out = static_cast<int>(n);
        } else {
            ok_ = false;
        }
    }

    void Bool(const char* key, bool& out) {
        const Json* v = Find(key);
        if (!v) return;
        if (v->is_boolean()) {
            out = v->get<bool>();
        } else {
            ok_ = false;
        }
    }

    // A nested record: absent when its key is missing.
    template <typename Record>
    void Nested(const char* key, std::optional<Record>& out) {
        const Json* v = Find(key);
        if (!v) return;
        out = Record::FromJsonValue(*v);
        if (!out) ok_ = false;
    }

    template <typename Record>
    void List(const char* key, std::vector<Record>& out) {
        const Json* v = Find(key);
        if (!v) return;
        if (!v->is_array()) {
            ok_ = false;
            return;
        }
        out.clear();
        out.reserve(v->size());
        for (const Json& item : *v) {
            std::optional<Record> r = Record::FromJsonValue(item);
            if (!r) {
                ok_ = false;
                return;
            }
            out.push_back(std::move(*r));
        }
    }

  private:
    const Json* Find(const char* key) const {
        if (!ok_) return nullptr;
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    const Json& object_;
    bool ok_;
};

// JSON text to a record. Nothing for an empty text, text that is not JSON, or a record that
// cannot be read.
template <typename Record>
std::optional<Record> Parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return Record::FromJsonValue(j);
}

// Text that is not valid UTF-8 (typed input can be anything) is written with replacement
// characters rather than failing the whole record.
inline std::string Dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace game::json_fields
