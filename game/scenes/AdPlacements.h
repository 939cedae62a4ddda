#pragma once

#include "engine/scene/Event.h"

namespace engine {
class GameObject;
}

namespace game {

class AdController;
class DiamondHost;

// Where the screens show ads, and what their ad events do.

// The rewarded video of a recharge panel, on `canvas`: the panel's watch button shows a rewarded
// ad (ShowRewardedAd), the reward credits the wallet through the host's SaveRewardDiamonds, and
// a new ad is loaded when ads are ready and after each one closes. Without a video the host
// shows its no-videos button and message.
AdController& AddRewardedVideo(engine::GameObject& canvas, DiamondHost& host);

// The banner at the bottom of the screen of `ads`, requested once ads are ready.
void AddBanner(AdController& ads);

// An interstitial, loaded once ads are ready and shown when `matchFinished` is raised (the
// game-over dialog has closed and the match goes back to the menu).
void AddInterstitialAfterMatch(engine::GameObject& canvas, engine::Event<>& matchFinished);

}  // namespace game
