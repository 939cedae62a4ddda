#pragma once

// The runtime owns the services the scene tree runs on, so it sits above the scene layer, in
// engine/runtime/. Game code has always included it from here.
#include "engine/runtime/Runtime.h"
