#pragma once
// The self-update's bound methods: GetAppVersion, CheckUpdate and StartUpdate.
#include <functional>

#include "backend/dispatcher.h"
#include "backend/event_bus.h"
#include "common/result.h"
#include "update/update_service.h"

namespace ostrel::update {

// Adds the three methods to `dispatcher`; download progress goes to `events`
// as "updater:progress". `requestQuit` asks the running shell to quit; it is
// called once, from a background thread, shortly after a successful hand-off
// to the updater (empty: nothing asks the program to quit). `events` must
// outlive the dispatcher. Fails when one of the names is already bound.
Status bindUpdateMethods(backend::Dispatcher& dispatcher, backend::EventBus& events, UpdateOptions opts,
                         std::function<void()> requestQuit);

}  // namespace ostrel::update
