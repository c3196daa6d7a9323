/*
 * Gives the callbacks a video device makes on its delegate empty bodies and fixed answers, so that
 * nothing passed to a setter can be read back through a getter.
 */
#pragma once
// A device delegate that takes everything and keeps nothing: test spies derive from it and
// override only the calls they record.

#include "sources/OVVideoDevice.h"

// Keep override on every method here and in the spies: if a signature in the base class changes,
// the build then fails, where otherwise a spy would quietly stop recording.
class QuietDeviceDelegate : public OVVideoDeviceDelegate {
public:
    QString errorDescription() const override { return {}; }
    void setErrorDescription(const QString&) override {}
    void warnOfDroppedFrame(const std::shared_ptr<KTMFVideoDescription>&) override {}
    void resetDroppedFrame() override {}
    QString sourceDescription() const override { return {}; }
    void setSourceDescription(const QString&) override {}
    void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&) override {}
    void setAudioFormatASBD(const AudioStreamBasicDescription&, const std::shared_ptr<KTMFAudioDescription>&) override {}
    void setNewAudioData(const AudioBufferList&, const AudioStreamBasicDescription&,
                         const std::shared_ptr<KTMFAudioDescription>&) override {}
    void saveaudioToFile(const AudioBufferList&, const AudioStreamBasicDescription&, uint64_t) override {}
    void saveVideoToFile(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&,
                         uint64_t) override {}
    void saveDecompedVideoToFile(const std::shared_ptr<KTMFVideoSampleData>&,
                                 const std::shared_ptr<KTMFVideoDescription>&, uint64_t) override {}
    void registerParameterOfType(const QString&, const QVariantMap&) override {}
    // A spy for code that behaves differently during recording has to override this one.
    bool isBeingRecorded() const override { return false; }
};
