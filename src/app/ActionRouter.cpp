/*
 * Turns an action name into the first responder that answers it, then lets that responder validate
 * and perform. Callback pairs given to registerAction are wrapped in a small adapter, so they sit
 * in the same list as full responders. The list is rebuilt for each lookup, so a new key window or
 * registration counts from the next call.
 */
#include "app/ActionRouter.h"

class ActionRouter::Registered : public ActionResponder {
public:
    Registered(QString action, Perform perform, Validate validate)
        : m_action(std::move(action)), m_perform(std::move(perform)), m_validate(std::move(validate))
    {
    }
    bool respondsToAction(const QString& action) const override { return action == m_action; }
    void validateAction(const QString&, ActionState& state) override
    {
        // Without a validator the state is left as it came, which is enabled when the router made
        // it.
        if (m_validate)
            m_validate(state);
    }
    void performAction(const QString&, const ActionSender& sender) override { m_perform(sender); }

private:
    QString m_action;
    Perform m_perform;
    Validate m_validate;
};

ActionRouter& ActionRouter::shared()
{
    static ActionRouter router;
    return router;
}

void ActionRouter::registerAction(const QString& action, Perform perform, Validate validate)
{
    m_registered[action] = std::make_unique<Registered>(action, std::move(perform), std::move(validate));
}

void ActionRouter::unregisterAction(const QString& action)
{
    // Destroys the adapter, so a pointer that targetForAction returned for this name is dangling
    // afterwards.
    m_registered.erase(action);
}

std::vector<ActionResponder*> ActionRouter::chain()
{
    std::vector<ActionResponder*> responders;
    if (m_keyChain)
        responders = m_keyChain();
    // The map sorts by name, but each adapter answers just its own key, so this order never
    // decides who wins.
    for (const auto& [name, registered] : m_registered)
        responders.push_back(registered.get());
    if (m_last)
        responders.push_back(m_last);
    return responders;
}

ActionResponder* ActionRouter::targetForAction(const QString& action)
{
    for (ActionResponder* responder : chain())
        if (responder && responder->respondsToAction(action))
            return responder;
    return nullptr;
}

ActionState ActionRouter::validate(const QString& action)
{
    ActionState state;
    ActionResponder* target = targetForAction(action);
    if (!target) {
        state.enabled = false;
        return state;
    }
    target->validateAction(action, state);
    return state;
}

bool ActionRouter::perform(const QString& action, const ActionSender& sender)
{
    ActionResponder* target = targetForAction(action);
    if (!target)
        return false;
    // Validates again at trigger time, because the state may have changed since the menu was
    // shown.
    ActionState state;
    target->validateAction(action, state);
    if (!state.enabled)
        return false;
    target->performAction(action, sender);
    return true;
}
