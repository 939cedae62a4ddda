#pragma once

#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Routine.h"

namespace game {

// Crash reporting for the game: once the shared start-up has finished, whatever its outcome,
// uncaught exceptions are reported as fatal crashes and the reports that earlier runs left
// behind are announced (they stay in the data folder). Every frame it tells the crash handler
// which scene is on screen.
class CrashReportingInit : public engine::Component {
    DK_COMPONENT(CrashReportingInit)
  public:
    void Start() override;
    void Update() override;

  private:
    engine::Routine StartUp();
    void TrackScene();

    std::string scene_;
};

}  // namespace game
