/*
 * Records each opened address and shared text in call order and logs it, without acting on either.
 */
#include "engine/platform/Platform.h"

#include "engine/core/Log.h"

namespace engine {

void HeadlessPlatform::OpenURL(const std::string& url) {
    opened_urls_.push_back(url);
    Log::Info("open url: " + url);
}

void HeadlessPlatform::Share(const std::string& text) {
    shares_.push_back(text);
    Log::Info("share: " + text);
}

}  // namespace engine
