// Drives the exchanges with Qt timers and keeps the connection state. Shared by the window and
// telvoctl; QtCore only.
#pragma once

#include "link/exchange.h"

#include <QColor>
#include <QObject>
#include <QString>

namespace telvo {

class ExchangeRunner : public QObject {
    Q_OBJECT
public:
    enum class State { Disconnected, Idle, Reading, Writing };
    Q_ENUM(State)

    ExchangeRunner(GyroConfig& config, QObject* parent = nullptr);
    ~ExchangeRunner() override;

    // The link is owned by the caller and must outlive the connection.
    void Connect(ISerialLink& link); // Disconnected -> Idle, starts timer 4
    void Disconnect();               // any state -> Disconnected, stops timers 0 to 4

    void Read();
    void Write();
    void Calibrate(int step);

    State state() const;
    bool isTimerRunning(int id) const;
    const ConfigExchanges& exchanges() const;

signals:
    void tipChanged(const QColor& colour, const QString& text);
    void parameterArrived(int row); // index into kParameterTable
    void progress(int done, int total);
    void stateChanged(telvo::ExchangeRunner::State state);
    void exchangeEnded(bool completed);
    void portFailed(const QString& message); // the runner is already disconnected

private:
    class Host;
    Host* m_host;
};

} // namespace telvo
