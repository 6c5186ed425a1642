#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace recebe {

class TurnSeat;

// Runs PDV turns side by side: up to `count` at once, each on a thread of its own with a seat of its own (TurnSeat).
// The engine's thread hands each turn over (start), and gets every turn back on its own thread once it has ended, in
// the order they end: the turn's `done` runs there, inside start() while it waits for a free seat, or inside finish().
// A seat is made the first time it is needed and kept for the program's life, its central connection with it.
class TurnLanes final {
public:
    using SeatFactory = std::function<std::unique_ptr<TurnSeat>()>;

    TurnLanes(int count, SeatFactory makeSeat);
    // Waits for turns still running (a cycle always finishes them first).
    ~TurnLanes();
    TurnLanes(const TurnLanes&) = delete;
    TurnLanes& operator=(const TurnLanes&) = delete;

    int count() const { return int(m_lanes.size()); }

    // A seat free for the next turn, waiting (and finishing ended turns) while every seat is busy.
    TurnSeat& freeSeat();
    // Runs the turn on a thread of its own with the seat freeSeat() gave; `done` runs later on the engine's thread.
    // Neither may throw.
    void start(TurnSeat& seat, std::function<void()> turn, std::function<void()> done);
    // Waits for every running turn, running each one's `done`.
    void finish();
    bool busy() const;

    // Every seat made so far, busy or not (what the program's connections are, for instance).
    std::vector<TurnSeat*> seats() const;
    // Closes every seat's connections; only between cycles.
    void closeSeats();

private:
    struct Lane {
        std::unique_ptr<TurnSeat> seat;
        std::thread thread;
        std::function<void()> done;
        bool busy = false;
    };
    // Finishes the turns that have ended; with wait, waits for one first.
    void collect(bool wait);

    SeatFactory m_makeSeat;
    std::vector<Lane> m_lanes;
    std::mutex m_endedLock;
    std::condition_variable m_endedSignal;
    std::deque<size_t> m_ended; // lanes whose turn has returned, in the order they did
};

} // namespace recebe
