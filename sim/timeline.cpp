// The simulator's schedule.
#include "timeline.h"

namespace hrx::sim {

Timeline::EventId Timeline::schedule(uint64_t at, const void* owner, Action action) {
    const EventId id = next_++;
    events_.emplace(Key{at, id}, Event{at, owner, std::move(action)});
    return id;
}

bool Timeline::cancel(EventId id) {
    for (auto it = events_.begin(); it != events_.end(); ++it)
        if (it->first.second == id) {
            events_.erase(it);
            return true;
        }
    return false;
}

void Timeline::cancelOwner(const void* owner) {
    for (auto it = events_.begin(); it != events_.end();)
        it = it->second.owner == owner ? events_.erase(it) : std::next(it);
}

std::optional<Timeline::Event> Timeline::popDue(uint64_t limit) {
    if (events_.empty() || events_.begin()->first.first > limit) return std::nullopt;
    Event e = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    return e;
}

}  // namespace hrx::sim
