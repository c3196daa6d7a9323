#pragma once
// The compression dialog of the recorder's advanced transcode settings: a codec from the codec table
// that we can encode, and a quality. Shown through KTMFCompressionDialogPresenter, never directly, so
// that tests and headless runs do not block.

#include "foundation/KTMFCompressionOptions.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QSlider;

class KTMFCompressionDialog : public QDialog {
    Q_OBJECT
public:
    explicit KTMFCompressionDialog(QWidget* parent = nullptr);

    // The codecs offered, in codec-table order, each once.
    static std::vector<uint32_t> offeredCodecs();

    CompressionOptions options() const;
    // Selects the codec (the first one when it is not offered) and the quality.
    void setOptions(const CompressionOptions& options);

    QComboBox* codecMenu() const { return m_codecs; }
    QSlider* qualitySlider() const { return m_quality; }

private:
    void updateQualityLabel();

    QComboBox* m_codecs;
    QSlider* m_quality;
    QLabel* m_qualityLabel;
};
