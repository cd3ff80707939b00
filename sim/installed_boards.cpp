// The installed board set: boards added, removed and replaced while programs run, their device
// names published and withdrawn, and the boards and devices looked up by name.
#include <algorithm>
#include <cstdio>

#include "simulator.h"

namespace hrx::sim {

// Keeps the installed boards in `boards_`, ordered by kind and then number, and finds them by
// scanning that list. A change takes `configMutex_` first and the state lock second, edits the
// list, and collects the names that go and come. It then releases the state lock and calls
// `publish` with `configMutex_` still held, so two changes cannot mix their names. Boards that
// leave pass through `retireLocked`, which ends their pending requests and cuts the signals that
// point into them. The methods ending in `Locked` expect the caller to hold the state lock.
std::vector<Board*> Simulator::discoveryOrderLocked() const {
    std::vector<Board*> boards;
    boards.reserve(boards_.size());
    for (const auto& b : boards_) boards.push_back(b.get());
    return boards;
}

// The caller has already taken the board out of `boards_`; ownership arrives here and ends here
// unless a device is still open.
void Simulator::retireLocked(std::unique_ptr<Board> board, std::vector<std::string>& withdrawn) {
    Board* b = board.get();
    b->retired = true;
    for (auto* group : {&b->ports8255, &b->isolatedPorts, &b->relayGroups})
        for (DigitalPort& p : *group) p.disconnect();
    // An analog input wired to an output holds a pointer into the driving board's `outputs` array,
    // so an address range test finds the inputs fed by this board. They go back to the default
    // signal, because the array may be freed when this function ends.
    for (const auto& other : boards_)
        if (other)
            for (Signal& s : other->signals)
                if (s.source && s.source >= b->outputs.data() &&
                    s.source < b->outputs.data() + kAnalogOutputs)
                    s = Signal{};
    timeline_.cancelOwner(b);
    timeline_.cancelOwner(&b->pacer);
    const uint64_t now = nowLocked();
    // Requests still waiting on this board end with ERROR_DEVICE_NOT_CONNECTED. Their answers are
    // only queued in `outbox_` here; `publish` sends them once the state lock is released. `erase`
    // returns the next entry, so the loop advances by itself only past other boards' requests.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.device->board != b) {
            ++it;
            continue;
        }
        timeline_.cancelOwner(it->second.device);
        traceEndedLocked(it->second.sequence, ERROR_DEVICE_NOT_CONNECTED, now);
        outbox_.push_back({it->first, {}, ERROR_DEVICE_NOT_CONNECTED, it->second.event});
        it = pending_.erase(it);
    }
    for (const auto& d : b->devices()) withdrawn.push_back(d->path);
    // Open devices still refer to the board's objects, so it is kept in `retired_` with its
    // `retired` flag set. With no device open it is destroyed along with the parameter.
    if (b->anyDeviceOpen()) retired_.push_back(std::move(board));
}

void Simulator::publish(const std::vector<std::string>& withdrawn,
                        const std::vector<std::pair<std::string, Device*>>& published) {
    flushOutbox();
    // Withdrawing comes before publishing because a replacement may reuse a name: with PIO0
    // replaced by another PIO0, the opposite order would take away the name just published.
    for (const std::string& name : withdrawn) hrx::driver::withdrawDevice(name.c_str());
    for (const auto& [name, device] : published)
        hrx::driver::publishDevice(name.c_str(), this, device);
}

namespace {

bool before(const Board& a, const Board& b) {
    return a.kind() != b.kind() ? a.kind() < b.kind() : a.number() < b.number();
}

// Inserts before the first board that the new one precedes, or at the end. With boards 0 and 2 of
// one kind present, board 1 lands in front of 2.
void insertSorted(std::vector<std::unique_ptr<Board>>& boards, std::unique_ptr<Board> board) {
    auto at = std::find_if(boards.begin(), boards.end(),
                           [&](const auto& other) { return before(*board, *other); });
    boards.insert(at, std::move(board));
}

bool validEntry(const BoardEntry& s) {
    return s.number >= 0 && s.number <= kMaxBoardNumber;
}

}  // namespace

// The whole list is checked before anything changes, so a refused list leaves the installed boards
// as they were. An empty list is valid and removes every board.
int Simulator::replaceBoards(const std::vector<BoardEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!validEntry(entries[i])) return HRXSIM_ERR_ARGUMENT;
        // Comparing with earlier entries alone covers each pair once. A serial must be unique
        // across kinds too, while a number may repeat under another kind.
        for (std::size_t j = 0; j < i; ++j)
            if ((entries[i].kind == entries[j].kind && entries[i].number == entries[j].number) ||
                entries[i].serial == entries[j].serial)
                return HRXSIM_ERR_EXISTS;
    }
    std::lock_guard<std::mutex> config(configMutex_);
    std::vector<std::string> withdrawn;
    std::vector<std::pair<std::string, Device*>> published;
    {
        std::lock_guard<StateLock> guard(mutex_);
        std::vector<std::unique_ptr<Board>> old;
        // `boards_` is emptied first, so that retiring sees none of the outgoing boards in the
        // list.
        old.swap(boards_);
        for (auto& b : old) retireLocked(std::move(b), withdrawn);
        for (const BoardEntry& s : entries) {
            auto board = std::make_unique<Board>(s.kind, s.number, s.serial, s.info);
            for (const auto& d : board->devices()) {
                // Set before the name is published, since a port request takes the shard's lock
                // through this pointer as its first step.
                d->shard = &mutex_.shard(board->shard());
                published.emplace_back(d->path, d.get());
            }
            insertSorted(boards_, std::move(board));
        }
    }
    publish(withdrawn, published);
    return HRXSIM_OK;
}

int Simulator::addBoard(const BoardEntry& entry) {
    if (!validEntry(entry)) return HRXSIM_ERR_ARGUMENT;
    std::lock_guard<std::mutex> config(configMutex_);
    std::vector<std::pair<std::string, Device*>> published;
    {
        std::lock_guard<StateLock> guard(mutex_);
        // The same uniqueness rules as in `replaceBoards`, here against the installed boards; on a
        // clash nothing has been built or published yet.
        for (const auto& b : boards_)
            if ((b->kind() == entry.kind && b->number() == entry.number) ||
                b->serial() == entry.serial)
                return HRXSIM_ERR_EXISTS;
        auto board = std::make_unique<Board>(entry.kind, entry.number, entry.serial, entry.info);
        for (const auto& d : board->devices()) {
            d->shard = &mutex_.shard(board->shard());
            published.emplace_back(d->path, d.get());
        }
        insertSorted(boards_, std::move(board));
    }
    publish({}, published);
    return HRXSIM_OK;
}

int Simulator::removeBoard(BoardKind kind, int number) {
    std::lock_guard<std::mutex> config(configMutex_);
    std::vector<std::string> withdrawn;
    {
        std::lock_guard<StateLock> guard(mutex_);
        auto it = std::find_if(boards_.begin(), boards_.end(), [&](const auto& b) {
            return b->kind() == kind && b->number() == number;
        });
        if (it == boards_.end()) return HRXSIM_ERR_NO_BOARD;
        // The board is moved out and its empty slot erased before it is retired, so the list holds
        // no null entry afterwards.
        std::unique_ptr<Board> board = std::move(*it);
        boards_.erase(it);
        retireLocked(std::move(board), withdrawn);
    }
    publish(withdrawn, {});
    return HRXSIM_OK;
}

std::vector<BoardEntry> Simulator::boardEntries() {
    std::lock_guard<StateLock> guard(mutex_);
    std::vector<BoardEntry> entries;
    for (const auto& b : boards_)
        entries.push_back({b->kind(), b->number(), b->serial(), b->info()});
    return entries;
}

std::vector<std::string> Simulator::describeInputs() {
    // Indexed by the signal's shape value, so the order must follow the HRXSIM_SIGNAL_ constants;
    // the range test below keeps other values away from the table.
    static const char* const kShapes[] = {"constant", "sine", "square", "ramp", "noise"};
    auto number = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return std::string(text);
    };
    std::lock_guard<StateLock> guard(mutex_);
    std::vector<std::string> lines;
    for (const auto& b : boards_) {
        for (const auto& d : b->devices()) {
            const DigitalPort* p = d->port;
            if (!p) continue;
            if (p->lines() != 0) {
                char text[16];
                std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(p->lines()));
                lines.push_back(d->shortName + " lines " + text);
            }
            // A wire once, from the end found first.
            if (const DigitalPort* peer = p->peer(); peer && p < peer)
                for (const auto& other : boards_)
                    for (const auto& od : other->devices())
                        if (od->port == peer)
                            lines.push_back(d->shortName + " wired to " + od->shortName);
        }
        for (int channel = 0; channel < kAnalogChannels; ++channel) {
            // Only Adc boards have their inputs described; any other kind leaves the loop at its
            // first channel.
            if (b->kind() != BoardKind::Adc) break;
            const Signal& s = b->signals[static_cast<std::size_t>(channel)];
            const std::string input = b->name() + ":" + std::to_string(channel);
            // A wire takes precedence over the shape. The output device is found by comparing
            // addresses, as the signal stores only a pointer to the output.
            if (s.source) {
                for (const auto& other : boards_)
                    for (const auto& od : other->devices())
                        if (od->kind == DeviceKind::AnalogOutput &&
                            &other->outputs[static_cast<std::size_t>(od->index)] == s.source)
                            lines.push_back(input + " wired to " + od->shortName);
            } else if (s.shape == HRXSIM_SIGNAL_CONSTANT) {
                // A constant 0 V is left out, like digital lines that are all zero.
                if (s.offset != 0) lines.push_back(input + " constant " + number(s.offset) + " V");
            } else if (s.shape > HRXSIM_SIGNAL_CONSTANT && s.shape <= HRXSIM_SIGNAL_NOISE) {
                lines.push_back(input + " " + kShapes[s.shape] + " " + number(s.amplitude) +
                                " V, " + number(s.frequency) + " Hz, offset " + number(s.offset) +
                                " V");
            }
        }
    }
    return lines;
}

// Takes board names alone: "PIO0" can match, while "PIO0_550A" has a suffix and gives null, as
// does a name that does not parse.
Board* Simulator::findBoardLocked(const std::string& name) {
    const auto parsed = parseName(name);
    if (!parsed || !parsed->suffix.empty()) return nullptr;
    for (const auto& b : boards_)
        if (b->kind() == parsed->kind && b->number() == parsed->number) return b.get();
    return nullptr;
}

// The counterpart for device names: "PIO0_550A" looks up suffix "550A" on board PIO0, and a bare
// "PIO0" gives null.
Device* Simulator::findDeviceLocked(const std::string& name) {
    const auto parsed = parseName(name);
    if (!parsed || parsed->suffix.empty()) return nullptr;
    for (const auto& b : boards_)
        if (b->kind() == parsed->kind && b->number() == parsed->number)
            return b->findDevice(parsed->suffix);
    return nullptr;
}

}  // namespace hrx::sim
