#pragma once
// Target-less menu actions. Every menu item names an action ("newWindow:", "toggleBlackout:"...);
// when it is shown or triggered the router walks the responder chain of the key window (its
// controller, then the views it embeds), then the actions other subsystems registered, then the
// application controller, and the first responder that answers the action validates and performs
// it. An action nobody answers is disabled: a subsystem that is not part of this build never
// appears to work.

#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// What validation tells the item: enabled or not, and optionally a new title or check mark.
struct ActionState {
    bool enabled = true;
    QString title;                // empty: keep the item's title
    std::optional<bool> checked;  // unset: no check mark change
};

// The sender of an action: the item's tag and represented object.
struct ActionSender {
    int tag = 0;
    QVariant representedObject;
    bool checked = false; // the item's check mark before the action
};

class ActionResponder {
public:
    virtual ~ActionResponder() = default;
    virtual bool respondsToAction(const QString& action) const = 0;
    // Called only for actions the responder answers; `state` starts enabled.
    virtual void validateAction(const QString& action, ActionState& state) { (void)action, (void)state; }
    virtual void performAction(const QString& action, const ActionSender& sender) = 0;
};

class ActionRouter {
public:
    using ChainProvider = std::function<std::vector<ActionResponder*>()>;
    using Perform = std::function<void(const ActionSender&)>;
    using Validate = std::function<void(ActionState&)>;

    static ActionRouter& shared();

    // The responders of the key window, first first; the application controller goes last.
    void setKeyWindowChain(ChainProvider provider) { m_keyChain = std::move(provider); }
    void setLastResponder(ActionResponder* responder) { m_last = responder; }

    // Another subsystem offers an action (the clip list's windows, the recorder's commands...). It
    // answers after the key window's chain and before the application controller. Registering a
    // name again replaces the earlier entry. A command about the selected source asks
    // WindowRegistry::shared().keyWindowSelectedSource().
    void registerAction(const QString& action, Perform perform, Validate validate = {});
    void unregisterAction(const QString& action);

    // The responder that would perform the action, or null.
    ActionResponder* targetForAction(const QString& action);
    // Disabled when no responder answers, else what the responder says.
    ActionState validate(const QString& action);
    // Validates, then performs. False when nobody answers or the action is disabled.
    bool perform(const QString& action, const ActionSender& sender = {});

private:
    class Registered;
    std::vector<ActionResponder*> chain();

    ChainProvider m_keyChain;
    ActionResponder* m_last = nullptr;
    std::map<QString, std::unique_ptr<Registered>> m_registered;
};
