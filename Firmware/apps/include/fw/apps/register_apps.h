// The applications' windows and services, registered with the application core's factory by app type.
#pragma once

namespace fw {

// Registers every application the firmware carries; called once at start-up, before the first switch.
void RegisterApps();

}  // namespace fw
