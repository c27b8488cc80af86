#pragma once

#include <QObject>

#include <utility>

namespace tallyra {

// What every state holder tells its screens: the state was replaced. Screens then read the new state whole.
class NotifierBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Holds `changed` back while it lives and sends it once at its end when the state changed meanwhile: an
    // action that changes the state in several steps rebuilds its screens once. Batches nest.
    class [[nodiscard]] Batch {
    public:
        explicit Batch(NotifierBase &notifier)
            : m_notifier(&notifier) {
            ++m_notifier->m_batchDepth;
        }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;
        ~Batch() {
            if (--m_notifier->m_batchDepth == 0 && std::exchange(m_notifier->m_changedInBatch, false))
                Q_EMIT m_notifier->changed();
        }

    private:
        NotifierBase *m_notifier;
    };

Q_SIGNALS:
    void changed();

protected:
    void publish() {
        if (m_batchDepth > 0)
            m_changedInBatch = true;
        else
            Q_EMIT changed();
    }

private:
    int m_batchDepth = 0;
    bool m_changedInBatch = false;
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
        publish();
    }

    // Publishes without comparing: for states whose comparison costs more than a rebuild of the screen (large
    // lists), where every change is a real one anyway.
    void replaceState(State next) {
        m_state = std::move(next);
        publish();
    }

private:
    State m_state;
};

} // namespace tallyra
