#pragma once
// What the user chose in the compression dialog for a recording: the codec and its quality. The
// recorder keeps it with its advanced transcode settings and hands it to the transcode session.

#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

struct CompressionOptions {
    // Quality steps of the dialog's slider (0 least ... 1023 lossless where the codec has it).
    static constexpr int kLowQuality = 256;
    static constexpr int kNormalQuality = 512;
    static constexpr int kHighQuality = 768;
    static constexpr int kMaxQuality = 1023;

    uint32_t codecType = 0; // a concrete codec of the codec table ('apch', 'hdv3', 'avc1', ...)
    int quality = kNormalQuality;

    bool operator==(const CompressionOptions&) const = default;

    // As stored in settings: {"codecType": number, "quality": number}.
    QVariantMap toVariantMap() const;
    // Nothing when the map holds no codec.
    static std::optional<CompressionOptions> fromVariantMap(const QVariantMap& map);
};

// Runs the compression dialog. Tests and headless runs install their own presenter, so nothing ever
// waits for a person; the default one shows KTMFCompressionDialog modally, and on a platform no one
// can see ("offscreen", "minimal") answers "cancelled" at once with a log line.
class KTMFCompressionDialogPresenter {
public:
    virtual ~KTMFCompressionDialogPresenter() = default;
    // The options chosen, or nothing when the user cancelled. `initial` preselects the dialog.
    virtual std::optional<CompressionOptions> runCompressionDialog(const CompressionOptions& initial) = 0;

    // The presenter in use; hold the pointer for the call.
    static std::shared_ptr<KTMFCompressionDialogPresenter> current();
    // nullptr restores the dialog presenter.
    static void setCurrent(std::shared_ptr<KTMFCompressionDialogPresenter> presenter);
};
