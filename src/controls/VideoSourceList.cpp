/*
 * Holds the one shared list; callers get a non-owning pointer, and installing again drops the
 * previous reference.
 */
#include "controls/VideoSourceList.h"

namespace {

std::shared_ptr<VideoSourceList>& installed()
{
    static std::shared_ptr<VideoSourceList> list;
    return list;
}

} // namespace

VideoSourceList* videoSourceList() { return installed().get(); }

void installVideoSourceList(std::shared_ptr<VideoSourceList> list) { installed() = std::move(list); }
