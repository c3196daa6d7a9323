#pragma once
// The engine debug window: a popup chooses a source, an outline lists its processing engine's
// kernels with the properties their owners set, two text views show the optimised IR and the
// machine-code listing of the last compile, and a button forces a recompile. Main thread only.

#include "engine/KTProcessingEngine.h"

#include <QPointer>
#include <QVariantList>
#include <QWidget>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class VideoSource;

// The list of open sources as the window needs it; the source controller implements it.
class EngineSourceDirectory {
public:
    virtual ~EngineSourceDirectory() = default;
    virtual int sourceCount() const = 0;
    virtual VideoSource* sourceAtIndex(int index) const = 0;
    virtual QString sourceDescription(int index) const = 0;
};

class TRXDebugController : public QWidget {
    Q_OBJECT

public:
    explicit TRXDebugController(EngineSourceDirectory* sources = nullptr, QWidget* parent = nullptr);
    ~TRXDebugController() override;

    void setSourceDirectory(EngineSourceDirectory* sources);

    // Centres the window on the primary screen, raises it and rebuilds the popup.
    void showTRXDebugWindow();
    // "None Selected", then one item per source.
    void reloadTRXDebugMenu();
    // Item 0 chooses no engine; item k the processing engine of source k - 1.
    void selectNewTRXInstance(int index);

    KTProcessingEngine::Ptr engine() const { return mEngine; }
    void setEngine(KTProcessingEngine::Ptr engine);
    void reloadEngineSettings();
    void retriggerCompile();

    // The outline's name cell of a dump item: its "Name", or the display name of its "ParamID".
    static QString nameForItem(const QVariantMap& item);

    QComboBox* chooser() const { return mChooser; }
    QTreeWidget* kernelProperties() const { return mKernelProperties; }
    QPlainTextEdit* basicBlockText() const { return mBasicBlockText; }
    QPlainTextEdit* asmText() const { return mAsmText; }

private:
    void rebuildOutline();
    void refreshTexts();

    EngineSourceDirectory* mSources;
    QComboBox* mChooser;
    QTreeWidget* mKernelProperties;
    QPlainTextEdit* mBasicBlockText;
    QPlainTextEdit* mAsmText;
    QPushButton* mRecompile;
    QSpinBox* mSliceCount;
    QSpinBox* mOptLevel;
    KTProcessingEngine::Ptr mEngine;
    QVariantList mEngineKernelParamsDump;
    uint64_t mSourceListObserver = 0;
};
