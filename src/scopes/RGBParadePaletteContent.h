#pragma once
// The RGB parade: red, green and blue waveforms in the layouts "R, G, B", "B, G, R" or "Overlay",
// tinted with their own colours, the source converted as full-range "RGB" or "Studio RGB" (kernel
// property 'tran'), with an RGBParadePaletteGrats child. In Overlay one envelope set is drawn: the
// outermost of the three channels, combined on the drawing thread.

#include "scopes/ParadePaletteContent.h"

class RGBParadePaletteGrats;

class RGBParadePaletteContent : public ParadePaletteContent {
    Q_OBJECT
    // Settings orvane-scope-shot renders one by one: property:value,value;...
    Q_CLASSINFO("ScopeShotSettings", "layout:0,1,2;mode:0,2;transform:0,1;sampling:1,2,4,8;showPeakEnvelope:1")
    Q_PROPERTY(int layout READ layout WRITE setLayout)
    Q_PROPERTY(uint transform READ transform WRITE setTransform)
public:
    enum Layout : int32_t { RGB = 0, BGR = 1, Overlay = 2 };

    RGBParadePaletteContent();
    ~RGBParadePaletteContent() override;

    static const KernelNames& kernelNames();

    int32_t layout() const { return layout_.load(); }
    // Drawing only: never rebuilds.
    void setLayout(int32_t layout);
    uint32_t transform() const { return transform_.load(); }
    // 0 "RGB", 1 "Studio RGB" (other values read as 0); the next frame rebuilds.
    void setTransform(uint32_t transform);

    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;

    // Field from x = 33, (integer part of width) - 33 wide, height - 1 high; panels a third of it
    // (the whole of it in Overlay). A layout outside 0..2 stacks three third-width panels at x = 33.
    QRectF panelRect(int component, const QRectF& bounds, const QPointF& origin) const override;
    RGBParadePaletteGrats* graticule() const { return grats_.get(); }

    // The outermost of three channels' envelopes, element by element (max of maxima, min of minima).
    static void combineEnvelopes(const ScopeKernelSet::Envelopes* channels, ScopeKernelSet::Envelopes& out);

protected:
    void addOutputProperties(ScopeKernelSet::Output& output) const override;
    QColor traceTint(int component) const override;
    void drawEnvelopes(KTOpenGLDrawableProtocol& target, const QRectF& bounds, const QPointF& origin) override;

private:
    std::shared_ptr<RGBParadePaletteGrats> grats_;
    std::atomic<int32_t> layout_{RGB};
    std::atomic<uint32_t> transform_{0};
    ScopeKernelSet::Envelopes combined_; // drawing thread
};
