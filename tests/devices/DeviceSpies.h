/*
 * Device threads hand their results in through the delegate overrides, which append them to public
 * members under one mutex, and the test compares those members afterwards. While a device may
 * still be running, the test reads them through locked(), which holds the same mutex. The vectors
 * frames and pictures grow together, as do savedNative and savedNativeSyncTimes, so one index
 * finds both halves of a pair. The mutex is not recursive: code that already holds it must read
 * the members directly and not call a locking method.
 */
#pragma once
// A source stand-in for the device tests: records errors, descriptions, frames, audio and the
// sidebar parameters a device registers; safe to call from any thread.

#include "sources/OVVideoDevice.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <mutex>
#include <vector>

class SpySource : public OVVideoDeviceDelegate {
public:
    struct Parameter {
        QString type;
        QVariantMap attributes;
    };

    mutable std::mutex mutex;
    QString error;
    std::vector<QString> errors;
    QString description;
    std::vector<Parameter> parameters;
    std::vector<std::shared_ptr<KTMFVideoDescription>> frames;
    std::vector<std::shared_ptr<KTMFVideoSampleData>> pictures;
    int droppedWarnings = 0;
    // Atomic because setAudioFormatASBD() counts without taking the mutex.
    std::atomic<int> audioFormatsSet{0};
    std::vector<uint64_t> audioSyncTimes;
    size_t audioBytes = 0;
    std::vector<std::shared_ptr<KTMFVideoDescription>> savedNative;
    std::vector<uint64_t> savedNativeSyncTimes;

    // Runs f with the mutex held, so several members can be read as one consistent state. The
    // plain auto return type yields a copy, never a reference that would outlive the lock.
    template <class F>
    auto locked(F f) const
    {
        std::lock_guard lock(mutex);
        return f();
    }

    QString errorDescription() const override
    {
        std::lock_guard lock(mutex);
        return error;
    }
    void setErrorDescription(const QString& text) override
    {
        std::lock_guard lock(mutex);
        error = text;
        // The history keeps texts that a later call replaces in error, empty ones included.
        errors.push_back(text);
    }
    std::vector<QString> errorHistory() const
    {
        std::lock_guard lock(mutex);
        return errors;
    }
    void warnOfDroppedFrame(const std::shared_ptr<KTMFVideoDescription>&) override
    {
        std::lock_guard lock(mutex);
        ++droppedWarnings;
    }
    void resetDroppedFrame() override {}
    QString sourceDescription() const override
    {
        std::lock_guard lock(mutex);
        return description;
    }
    void setSourceDescription(const QString& text) override
    {
        std::lock_guard lock(mutex);
        description = text;
    }
    void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                        const std::shared_ptr<KTMFVideoDescription>& info) override
    {
        std::lock_guard lock(mutex);
        // Nil pictures are stored too, so the two vectors stay the same length.
        frames.push_back(info);
        pictures.push_back(sample);
    }
    void setAudioFormatASBD(const AudioStreamBasicDescription&, const std::shared_ptr<KTMFAudioDescription>&) override
    {
        ++audioFormatsSet;
    }
    void setNewAudioData(const AudioBufferList&, const AudioStreamBasicDescription&,
                         const std::shared_ptr<KTMFAudioDescription>&) override {}
    void saveaudioToFile(const AudioBufferList& list, const AudioStreamBasicDescription&, uint64_t syncTime) override
    {
        std::lock_guard lock(mutex);
        audioSyncTimes.push_back(syncTime);
        // Counts the first buffer alone: two channels of 3840 bytes add 3840. The list must hold
        // at least one buffer.
        audioBytes += list.mBuffers[0].mDataByteSize;
    }
    void saveVideoToFile(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>& info,
                         uint64_t syncTime) override
    {
        std::lock_guard lock(mutex);
        savedNative.push_back(info);
        savedNativeSyncTimes.push_back(syncTime);
    }
    void saveDecompedVideoToFile(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&,
                                 uint64_t) override {}
    void registerParameterOfType(const QString& type, const QVariantMap& attributes) override
    {
        std::lock_guard lock(mutex);
        parameters.push_back({type, attributes});
    }
    bool isBeingRecorded() const override { return false; }
};
