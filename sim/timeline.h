// The simulator's schedule: actions due at given simulator times (nanoseconds), carried out in
// time order, and in the order they were scheduled when their times are equal. Not locked of
// its own; the simulator holds its lock around every use.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace hrx::sim {

class Timeline {
public:
    using Action = std::function<void(uint64_t now)>;
    using EventId = uint64_t;
    static constexpr uint64_t kNever = UINT64_MAX;

    // `owner` groups events for cancelOwner (a device, a board); it may be null.
    EventId schedule(uint64_t at, const void* owner, Action action);
    bool cancel(EventId id);
    void cancelOwner(const void* owner);
    void clear() { events_.clear(); }

    bool empty() const { return events_.empty(); }
    uint64_t nextTime() const { return events_.empty() ? kNever : events_.begin()->first.first; }

    struct Event {
        uint64_t at;
        const void* owner;
        Action action;
    };
    // Takes out the earliest event due at or before `limit`.
    std::optional<Event> popDue(uint64_t limit);
    // Takes out event `id`, scheduled at `at`, when it is still there.
    std::optional<Event> take(EventId id, uint64_t at);

private:
    using Key = std::pair<uint64_t, EventId>;  // time, then order of scheduling
    std::map<Key, Event> events_;
    EventId next_ = 1;
};

}  // namespace hrx::sim
