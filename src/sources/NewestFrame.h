#pragma once
// A device's newest picture and its description, under a lock of their own: the device's thread
// stores each picture, and any thread asks for it (getCurrentFrame, getNativeFormat) without
// waiting on the device.

#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"

#include <memory>
#include <mutex>

class NewestFrame {
public:
    void store(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& info)
    {
        std::lock_guard lock(m_mutex);
        m_sample = sample;
        m_info = info;
    }
    void clear() { store(nullptr, nullptr); }

    // False, leaving both untouched, before the first picture (and after clear()).
    bool get(std::shared_ptr<KTMFVideoSampleData>* sample, std::shared_ptr<KTMFVideoDescription>* info) const
    {
        std::lock_guard lock(m_mutex);
        if (!m_sample)
            return false;
        if (sample)
            *sample = m_sample;
        if (info)
            *info = m_info;
        return true;
    }
    KTMFVideoDescription::Ptr description() const
    {
        std::lock_guard lock(m_mutex);
        return m_info;
    }

private:
    mutable std::mutex m_mutex;
    KTMFVideoSampleDataRef m_sample;
    KTMFVideoDescription::Ptr m_info;
};
