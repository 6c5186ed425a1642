#pragma once

#include "sync/centralside.h"
#include "sync/cycle/connections.h"
#include "sync/cycle/platform.h"
#include "sync/cycle/turnseat.h"

namespace recebe {

// The seat of a PDV's turn beside others (TurnSeat): two connections of its own and what writes through its central
// one. The statement runners' boxes are kept for the engine's thread, which shows them once the turn has ended.
class SeatParts final : public TurnSeat {
public:
    SeatParts(const EngineSettings& settings, FailureJournal& journal, const Clock& clock, SharedRowsGate& sharedRows);
    ~SeatParts() override;

    Connections& connections() override { return m_connections; }
    CentralWriting writing() override { return m_central.writing(); }
    CentralTables tables() override { return m_central.tables(); }
    QStringList takeMessages() override { return std::exchange(m_messages.texts, {}); }
    void close() override;

private:
    class KeptMessages final : public ErrorReporter {
    public:
        QStringList texts;
        void showMessage(const QString& text) override { texts.append(text); }
    };

    KeptMessages m_messages;
    Connections m_connections;
    CentralSide m_central;
};

} // namespace recebe
