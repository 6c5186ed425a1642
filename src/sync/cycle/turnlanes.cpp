/*
 * Hands turns to threads and takes them back on the calling thread. start() marks a lane busy and
 * launches its thread, which queues the lane's index when the turn returns; collect() empties that
 * queue, joins the threads and runs each done. Workers share only the queue with the caller, under
 * m_endedLock, so the lanes themselves are used without a lock and belong to one calling thread.
 */
#include "sync/cycle/turnlanes.h"

#include "sync/cycle/turnseat.h"

#include <algorithm>

namespace recebe {

// A count of 0 or less still gives one lane; with none, freeSeat() would wait forever.
TurnLanes::TurnLanes(int count, SeatFactory makeSeat)
    : m_makeSeat(std::move(makeSeat))
    , m_lanes(size_t(std::max(1, count)))
{
}

TurnLanes::~TurnLanes()
{
    // Destroying a std::thread that was not joined ends the program.
    finish();
}

bool TurnLanes::busy() const
{
    return std::any_of(m_lanes.begin(), m_lanes.end(), [](const Lane& l) { return l.busy; });
}

TurnSeat& TurnLanes::freeSeat()
{
    for (;;) {
        collect(false);
        for (Lane& lane : m_lanes) {
            if (lane.busy)
                continue;
            if (!lane.seat)
                lane.seat = m_makeSeat();
            return *lane.seat;
        }
        collect(true);
    }
}

void TurnLanes::start(TurnSeat& seat, std::function<void()> turn, std::function<void()> done)
{
    // The seat must be one freeSeat() gave: the result is used without a check for the end.
    const auto it = std::find_if(m_lanes.begin(), m_lanes.end(), [&](const Lane& l) { return l.seat.get() == &seat; });
    const size_t index = size_t(it - m_lanes.begin());
    Lane& lane = *it;
    lane.busy = true;
    lane.done = std::move(done);
    lane.thread = std::thread([this, index, turn = std::move(turn)] {
        turn();
        {
            const std::lock_guard lock(m_endedLock);
            m_ended.push_back(index);
        }
        m_endedSignal.notify_one();
    });
}

void TurnLanes::collect(bool wait)
{
    std::deque<size_t> ended;
    {
        std::unique_lock lock(m_endedLock);
        if (wait)
            m_endedSignal.wait(lock, [this] { return !m_ended.empty(); });
        // Taken out in one swap, so the joins and done callbacks run without the lock and other
        // turns can still report their end.
        ended.swap(m_ended);
    }
    for (size_t index : ended) {
        Lane& lane = m_lanes[index];
        lane.thread.join();
        lane.busy = false;
        if (const std::function<void()> done = std::exchange(lane.done, {}))
            done();
    }
}

void TurnLanes::finish()
{
    while (busy())
        collect(true);
}

std::vector<TurnSeat*> TurnLanes::seats() const
{
    std::vector<TurnSeat*> made;
    for (const Lane& lane : m_lanes) {
        if (lane.seat)
            made.push_back(lane.seat.get());
    }
    return made;
}

void TurnLanes::closeSeats()
{
    for (Lane& lane : m_lanes) {
        if (lane.seat && !lane.busy)
            lane.seat->close();
    }
}

} // namespace recebe
