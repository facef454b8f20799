#pragma once
// The callbacks made here run on worker threads: they only post and use atomics.

#include <cstdint>
#include <functional>
#include <memory>

#include "shell/AppMessagePoster.h"
#include "shell/SessionHandle.h"

namespace zivra {

// A port probe's session changed state: SessionState with -1.
SessionHandle::Notify probeStateCallback(std::shared_ptr<AppMessagePoster> poster);
// A tab's session changed state: SessionState with the tab id.
SessionHandle::Notify tabStateCallback(std::shared_ptr<AppMessagePoster> poster, std::int32_t id);
// A tab's session completed a waveform frame: SessionData with the tab id.
SessionHandle::Notify tabDataCallback(std::shared_ptr<AppMessagePoster> poster, std::int32_t id);
// LAN discovery's list of devices changed: LanList with 0.
std::function<void()> lanListCallback(std::shared_ptr<AppMessagePoster> poster);
// The cloud rendezvous finished an attempt: RendezvousResult with 0.
std::function<void()> rendezvousResultCallback(std::shared_ptr<AppMessagePoster> poster);
// The cloud rendezvous took a step: RendezvousProgress with the step.
std::function<void(int)> rendezvousProgressCallback(std::shared_ptr<AppMessagePoster> poster);

}  // namespace zivra
