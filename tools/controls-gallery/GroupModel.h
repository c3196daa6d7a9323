/*
 * Supplies sidebar rows that are arranged under group headers, together with the values behind
 * them. A header is registered before its members, and a member joins it by giving the header's
 * name as its group name. Bound rows reach the properties by name, and the setters emit one shared
 * signal so the rows can read again. Pages.cpp keeps the instance it shows in a static, because
 * the rows hold a plain pointer to it.
 */
#pragma once
// A demonstration host for the group, path, source and list rows: a folded and an unfolded
// check-box group, button headers, a path, a source choice and a producer-kept list.

#include "controls/PathSourceListSideBarItems.h"
#include "controls/SideBarHost.h"
#include "controls/SideBarKeys.h"

#include <QObject>

class GroupModel : public QObject, public SideBarHost {
    Q_OBJECT
    Q_PROPERTY(bool overlays READ overlays WRITE setOverlays NOTIFY changed)
    Q_PROPERTY(bool folded READ folded WRITE setFolded NOTIFY changed)
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity NOTIFY changed)
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY changed)
    Q_PROPERTY(SelectedVideoSource overlaySource READ overlaySource WRITE setOverlaySource NOTIFY changed)
public:
    GroupModel()
    {
        const QVariant self = QVariant::fromValue<QObject*>(this);
        registerParameterOfType("GroupItem", {{SideBarItemNameKey, "Section"}});
        // The text of this name is also the key that the member rows below refer to, so changing
        // it here alone would leave them without their group.
        registerParameterOfType("CheckBoxGroupItem", {{SideBarItemNameKey, "Image Overlays"},
                                                      {SideBarItemBindObject, self},
                                                      {SideBarItemValueBinding, "overlays"}});
        registerParameterOfType("SliderItem", {{SideBarItemNameKey, "Opacity"}, {SideBarItemBindObject, self},
                                               {SideBarItemValueBinding, "opacity"}, {SideBarItemMinValue, 0.0},
                                               {SideBarItemMaxValue, 1.0}, {GroupName, "Image Overlays"}});
        registerParameterOfType("CheckBoxItem", {{SideBarItemNameKey, "Outline"}, {GroupName, "Image Overlays"}});
        // Bound to a property that reads false at all times, which keeps this group folded in the
        // picture while the one above starts switched on.
        registerParameterOfType("CheckBoxGroupItem", {{SideBarItemNameKey, "Folded Group"},
                                                      {SideBarItemBindObject, self},
                                                      {SideBarItemValueBinding, "folded"}});
        registerParameterOfType("SliderItem", {{SideBarItemNameKey, "Hidden"}, {GroupName, "Folded Group"}});
        registerParameterOfType("ButtonGroupItem", {{SideBarItemNameKey, "Waveform Alert"}});
        // Differs from the header above in its name and in the group style, so the default style
        // and style 1 can be compared side by side.
        registerParameterOfType("ButtonGroupItem", {{SideBarItemNameKey, "Compact Alert"}, {GroupStyle, 1}});
        registerParameterOfType("ButtonMenuGroupItem",
                                {{SideBarItemNameKey, "Alerts"}, {SideBarItemButtonNameKey, "Add Alert"},
                                 {SideBarItemMenuItems, QVariantList{QVariantMap{{ItemName, ""}},
                                                                     QVariantMap{{ItemName, "Luma"}}}}});
        registerParameterOfType("PathFieldItem", {{SideBarItemNameKey, "Folder"}, {SideBarItemBindObject, self},
                                                  {SideBarItemValueBinding, "folder"}});
        registerParameterOfType("SourceItem", {{SideBarItemNameKey, "Overlay"}, {SideBarItemBindObject, self},
                                               {SideBarItemValueBinding, "overlaySource"}});
        // Shares its key with the source row above, so a choice made in one is the value of both.
        // This one is set to leave still images out.
        registerParameterOfType("SourceItem", {{SideBarItemNameKey, "Right Eye"}, {SideBarItemBindObject, self},
                                               {SideBarItemValueBinding, "overlaySource"},
                                               {allowStillImages, false}});
    }

    bool overlays() const { return m_overlays; }
    void setOverlays(bool v) { m_overlays = v; emit changed(); }
    bool folded() const { return false; }
    // Drops the value but still emits. After a click sends true, the signal makes a bound check
    // box read again, and it gets false.
    void setFolded(bool) { emit changed(); }
    double opacity() const { return m_opacity; }
    void setOpacity(double v) { m_opacity = v; emit changed(); }
    QString folder() const { return m_folder; }
    void setFolder(const QString& v) { m_folder = v; emit changed(); }
    SelectedVideoSource overlaySource() const { return m_source; }
    void setOverlaySource(const SelectedVideoSource& v) { m_source = v; emit changed(); }

signals:
    void changed();

private:
    bool m_overlays = true;
    double m_opacity = 0.6;
    // Sample text for the path row; nothing in this class opens the folder.
    QString m_folder = "/home/editor/Movies/Captures";
    SelectedVideoSource m_source;
};
