#pragma once

#include <QObject>

#include <utility>

namespace tallyra {

// What every state holder tells its screens: the state was replaced. Screens then read the new state whole.
class NotifierBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

// A state holder with one immutable state record, replaced as a whole on each change; equal states are not
// published again.
template <typename State>
class StateNotifier : public NotifierBase {
public:
    explicit StateNotifier(State initial)
        : m_state(std::move(initial)) {}

    const State &state() const { return m_state; }

protected:
    void setState(State next) {
        if (next == m_state)
            return;
        m_state = std::move(next);
        Q_EMIT changed();
    }

    // Publishes without comparing: for states whose comparison costs more than a rebuild of the screen (large
    // lists), where every change is a real one anyway.
    void replaceState(State next) {
        m_state = std::move(next);
        Q_EMIT changed();
    }

private:
    State m_state;
};

} // namespace tallyra
