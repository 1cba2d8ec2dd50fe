/*
 * Holds one process-wide pointer to the wrapper's services, swapped atomically; while it is null,
 * callers get a shared do-nothing object and so never test for null.
 */
#include "platform/StandaloneServices.h"

#include <atomic>

namespace granular::platform
{
namespace
{
NullStandaloneServices nullServices;
std::atomic<StandaloneServices*> installedServices { nullptr };
} // namespace

StandaloneServices& getStandaloneServices()
{
    if (auto* services = installedServices.load (std::memory_order_acquire))
        return *services;
    return nullServices;
}

void installStandaloneServices (StandaloneServices* services)
{
    installedServices.store (services, std::memory_order_release);
}
} // namespace granular::platform
