/*
 * Lets a person pick a codec and a quality, and converts between the widgets and
 * CompressionOptions. The constructor fills the menu from offeredCodecs(), and each item carries
 * its codec number as item data, so options() and setOptions() work by number and not by the text
 * shown. The slider is the only store of the quality; the word beside it is worked out from the
 * slider's value.
 */
#include "foundation/KTMFCompressionDialog.h"

#include "foundation/KTMFCodecTable.h"
#include "foundation/KTMFEncoderProfiles.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTStringHelpers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

std::vector<uint32_t> KTMFCompressionDialog::offeredCodecs()
{
    std::vector<uint32_t> codecs;
    for (const KTMFCodecTableRow& row : KTMFCodecTable()) {
        // Checked before the profile lookup, so a codec with several table rows keeps the place of
        // its first accepted row.
        if (std::find(codecs.begin(), codecs.end(), row.codec) != codecs.end())
            continue;
        KTMFEncoderProfiles::Profile profile;
        // One 1920 x 1080 probe decides for the codec: one that has a profile only at other sizes
        // is not offered.
        if (KTMFEncoderProfiles::profileFor(row.codec, 1920, 1080, 25000, 1000, false, &profile, nullptr))
            codecs.push_back(row.codec);
    }
    return codecs;
}

KTMFCompressionDialog::KTMFCompressionDialog(QWidget* parent)
    : QDialog(parent)
    , m_codecs(new QComboBox(this))
    , m_quality(new QSlider(Qt::Horizontal, this))
    , m_qualityLabel(new QLabel(this))
{
    setWindowTitle(tr("Compression Settings"));
    for (const uint32_t codec : offeredCodecs()) {
        const QString name = KTMFVideoDescription::codecNameAsStringForFourCC(codec).trimmed();
        // A blank name is replaced by the code itself, as in "apch ('apch')". Both arguments go
        // into one arg() call, so a percent sign in a name is not taken for a placeholder.
        m_codecs->addItem(QStringLiteral("%1 ('%2')").arg(name.isEmpty() ? StringFromFourCC(codec) : name, StringFromFourCC(codec)),
                          QVariant::fromValue<quint32>(codec));
    }
    // The range comes before the value: a new QSlider ends at 99 and would cut 512 down to that.
    m_quality->setRange(0, CompressionOptions::kMaxQuality);
    m_quality->setPageStep(CompressionOptions::kLowQuality);
    m_quality->setValue(CompressionOptions::kNormalQuality);
    connect(m_quality, &QSlider::valueChanged, this, &KTMFCompressionDialog::updateQualityLabel);

    auto* qualityRow = new QHBoxLayout;
    qualityRow->addWidget(m_quality, 1);
    qualityRow->addWidget(m_qualityLabel);
    auto* form = new QFormLayout;
    form->addRow(tr("Compression type:"), m_codecs);
    form->addRow(tr("Quality:"), qualityRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The slider got its value before the signal was connected, so the first text has to be set by
    // hand.
    updateQualityLabel();
}

CompressionOptions KTMFCompressionDialog::options() const
{
    CompressionOptions options;
    // With an empty menu currentData() is invalid and the codec becomes 0, which fromVariantMap()
    // treats as no codec.
    options.codecType = m_codecs->currentData().toUInt();
    options.quality = m_quality->value();
    return options;
}

void KTMFCompressionDialog::setOptions(const CompressionOptions& options)
{
    const int index = m_codecs->findData(QVariant::fromValue<quint32>(options.codecType));
    // findData() returns -1 for a codec that is not in the menu; max() turns that into entry 0.
    m_codecs->setCurrentIndex(std::max(index, 0));
    m_quality->setValue(std::clamp(options.quality, 0, int(CompressionOptions::kMaxQuality)));
}

void KTMFCompressionDialog::updateQualityLabel()
{
    const int q = m_quality->value();
    // Tested from the top down, so the first limit reached wins: 1023 is "Best", 1022 "High", 600
    // "Medium" and 255 "Least".
    const QString text = q >= CompressionOptions::kMaxQuality  ? tr("Best")
                         : q >= CompressionOptions::kHighQuality ? tr("High")
                         : q >= CompressionOptions::kNormalQuality ? tr("Medium")
                         : q >= CompressionOptions::kLowQuality    ? tr("Low")
                                                                   : tr("Least");
    m_qualityLabel->setText(text);
}
