#pragma once

#include <set>
#include <string>
#include <utility>

namespace engine::ads {

struct AdError {
    int code = 0;
    std::string message;
};

// Error codes, as a mobile ads SDK numbers them.
enum AdErrorCode {
    kInternalError = 0,
    kInvalidRequest = 1,  // a malformed ad unit id, or the SDK not initialised
    kNoFill = 3,
    kAdAlreadyUsed = 19,  // a full-screen ad shows once
    kAdDestroyed = 20,
};

// What an ad request says about the app; the SDK serves any of its ads for it.
class AdRequest {
  public:
    class Builder;
    const std::set<std::string>& keywords() const { return keywords_; }

  private:
    std::set<std::string> keywords_;
};

class AdRequest::Builder {
  public:
    Builder& AddKeyword(std::string keyword) {
        request_.keywords_.insert(std::move(keyword));
        return *this;
    }
    AdRequest Build() const { return request_; }

  private:
    AdRequest request_;
};

enum class TagForChildDirectedTreatment { Unspecified, True, False };
struct RequestConfiguration {
    TagForChildDirectedTreatment tagForChildDirectedTreatment =
        TagForChildDirectedTreatment::Unspecified;
};

enum class AdPosition { Top, Bottom };

// A banner's size in the surface's units. FullWidth stands for the width of the screen.
struct AdSize {
    static constexpr int FullWidth = -1;
    int width = 320;
    int height = 50;
    // The anchored adaptive size for `width` in the current orientation: a height in proportion
    // to the width, as adaptive banners are; the SDK fixes FullWidth against its surface.
    static AdSize GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width) {
        return {width, 0};
    }
};

struct Reward {
    std::string type;
    double amount = 0.0;
};

struct InitializationStatus {
    bool ready = false;
};

// An ad the SDK serves: the house ads of the app itself, drawn from its own art.
struct HouseAd {
    std::string id;
    std::string headline;
    std::string body;
    std::string picture;  // a picture path under the assets
};

}  // namespace engine::ads
