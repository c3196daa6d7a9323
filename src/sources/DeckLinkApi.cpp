/*
 * Keeps one process-wide shared pointer to the installed API behind a mutex. currentApi() hands
 * out a copy, so a caller's API outlives a later setApi().
 */
#include "sources/DeckLinkApi.h"

#include <mutex>

namespace decklink {
namespace {

std::mutex gApiMutex;

std::shared_ptr<Api>& installedApi()
{
    static std::shared_ptr<Api> api;
    return api;
}

} // namespace

std::shared_ptr<Api> currentApi()
{
    std::lock_guard lock(gApiMutex);
    return installedApi();
}

void setApi(std::shared_ptr<Api> api)
{
    std::lock_guard lock(gApiMutex);
    installedApi() = std::move(api);
}

} // namespace decklink
