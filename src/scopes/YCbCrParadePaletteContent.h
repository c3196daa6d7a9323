#pragma once
// The YCbCr parade: Y, Cb and Cr waveforms side by side over the full code range, tinted with the
// "TraceColor" default, with a YCbCrParadePaletteGrats child. Layouts also name it
// "YUVParadePaletteContent".

#include "scopes/ParadePaletteContent.h"

class YCbCrParadePaletteGrats;

class YCbCrParadePaletteContent : public ParadePaletteContent {
    Q_OBJECT
    // Settings orvane-scope-shot renders one by one: property:value,value;...
    Q_CLASSINFO("ScopeShotSettings", "mode:0,2;sampling:1,2,4,8;showEnvelope:1;showPeakEnvelope:1")
public:
    YCbCrParadePaletteContent();
    ~YCbCrParadePaletteContent() override;

    static const KernelNames& kernelNames();

    QVariantMap getStateAsDict() const override;
    // Applies only the keys present, each only when of the right kind.
    void setStateFromDict(const QVariantMap& state) override;

    // Panel c wide = (integer part of width - 66) / 3 from x = 33, height - 1 high.
    QRectF panelRect(int component, const QRectF& bounds, const QPointF& origin) const override;
    YCbCrParadePaletteGrats* graticule() const { return grats_.get(); }

protected:
    QColor traceTint(int component) const override;

private:
    std::shared_ptr<YCbCrParadePaletteGrats> grats_;
    QMetaObject::Connection defaultsConnection_;
};
