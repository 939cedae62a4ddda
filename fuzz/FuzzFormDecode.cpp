// Form bodies as the service receives them: Decode must refuse or read any bytes, and whatever
// it reads must come back the same after Join and a second Decode.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/net/FormCodec.h"

namespace {

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "form codec invariant broken: %s\n", what);
    // Aborting is what makes the fuzzer record the input as a failure.
    std::abort();
}

bool WireSafe(char c) {
    // Compared as unsigned, so bytes from 0x80 up fall outside every range whether or not char is
    // signed.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '+' || c == '%' || c == '&' || c == '=';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto fields = engine::form::Decode(body);
    // Refusing a body is a valid outcome; only accepted ones are checked further.
    if (!fields) return 0;
    const std::string joined = engine::form::Join(*fields);
    for (const char c : joined)
        Require(WireSafe(c), "Join wrote a byte that needs encoding");
    const auto again = engine::form::Decode(joined);
    Require(again.has_value(), "Decode refused what Join wrote");
    // Fields are compared, not bodies, so input spelled differently from Join's output still
    // passes.
    Require(*again == *fields, "Decode(Join(fields)) differs from fields");
    Require(engine::form::Join(*again) == joined, "a second Join differs from the first");
    for (const auto& field : *fields) {
        // The value is encoded behind a fixed key, so an "&" left bare by Encode would split it
        // and fail the size check.
        const auto one = engine::form::Decode("k=" + engine::form::Encode(field.second));
        Require(one && one->size() == 1 && (*one)[0].second == field.second,
                "Encode does not round trip");
    }
    return 0;
}
