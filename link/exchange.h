// The read and write exchanges and the calibration command, as tick functions. The core owns no
// timer and never sleeps: its host starts and stops timers 0 to 4 and the frame pacer's one-shot
// delay, and calls the ticks back. The Qt runner is one host; tests drive a virtual clock.
#pragma once

#include "config/gyroconfig.h"
#include "link/framecodec.h"
#include "link/serialport.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>

namespace telvo {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kTipRed{255, 0, 0};
inline constexpr Rgb kTipGreen{0, 255, 0};
inline constexpr Rgb kTipBlack{0, 0, 0};

// Timer ids of the main window; every period is 500 ms.
enum TimerId : int {
    kWriteTimer = 0,
    kConfirmTimer = 1,
    kRequestTimer = 2,
    kResponseTimer = 3,
    kIdleTimer = 4,
};
inline constexpr int kTimerPeriodMs = 500;
inline constexpr int kFramePauseMs = 50;
inline constexpr std::size_t kReadBlockSize = 1024;
inline constexpr std::size_t kWriteBlockSize = 2048;

enum class ExchangeKind { None, Read, Write };

// What the exchanges ask of whoever owns the clock and the window.
class IExchangeHost {
public:
    virtual ~IExchangeHost() = default;
    virtual void StartTimer(int id) = 0; // period kTimerPeriodMs; restarts a running timer
    virtual void StopTimer(int id) = 0;
    // One-shot: call ConfigExchanges::OnPacer after delayMs. A new call replaces a pending one.
    virtual void SchedulePacer(int delayMs) = 0;
    virtual void CancelPacer() = 0;
    virtual void ShowTip(Rgb colour, const std::string& text) = 0;
    // A value arrived for this row and is in the record: refresh what shows it.
    virtual void ShowParameter(const ParameterRow& row) = 0;
    // Values received (read) or confirmed (write) so far, out of kParameterCount.
    virtual void Progress(ExchangeKind kind, int done) = 0;
    // The exchange completed (its closing frame is on the wire) or was stopped.
    virtual void ExchangeEnded(ExchangeKind kind, bool completed) = 0;
    // The line failed while draining (cable pulled). The exchange has stopped; the owner
    // disconnects and tells the user once.
    virtual void PortFailed(const CSerialException& error) = 0;
};

class ConfigExchanges {
public:
    ConfigExchanges(GyroConfig& config, IExchangeHost& host);

    // The open line, or nullptr while disconnected (which also stops everything).
    void SetLink(ISerialLink* link);

    void PressRead();
    void PressWrite();
    void SendCalibration(int step); // queued through the pacer, between exchange frames
    void Stop();                    // the port closes: drop queued frames, no completion

    void OnTimer(int id); // dispatch of timers 0 to 4
    void OnPacer();       // the pacer's one-shot delay has run out

    ExchangeKind Running() const { return m_running; }
    const std::array<bool, kParameterCount>& Flags() const { return m_flags; }
    int DoneCount() const;

private:
    // Implementation state is the exchange issue's to shape.
    GyroConfig& m_config;
    IExchangeHost& m_host;
    ISerialLink* m_link = nullptr;
    ExchangeKind m_running = ExchangeKind::None;
    std::array<bool, kParameterCount> m_flags{};
};

} // namespace telvo
