// The client driver: device names, opens, requests and waits forwarded to the service over
// one session connection (completions, progress and notices, read by a thread of its own) and
// request channels (one request at a time each, taken from a pool by the calling thread).
#include "service/client/driver.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "contract/board_devices.h"
#include "contract/win32_errors.h"
#include "hrxsim.h"
#include "platform/caller_buffer.h"
#include "platform/driver.h"
#include "service/client/remote_sim.h"
#include "service/wire/connection.h"
#include "service/wire/location.h"
#include "service/wire/shared_buffers.h"
#include "service/wire/sim_ops.h"

namespace hrx::service {

namespace {

namespace drv = hrx::driver;

// How long an open or a control waits for a service that is there to answer.
constexpr int kConnectTimeoutMs = 2000;
// How long after a service refused or did not answer the next call asks it again.
constexpr std::chrono::milliseconds kAskAgainAfter{1000};
constexpr int kMaxChannels = 64;
// Segments of finished transfers kept for the next ones.
constexpr std::size_t kKeptSegments = 4;

// One connection to one run of the service.
struct Session {
    std::unique_ptr<Connection> connection;
    uint32_t generation = 0;
    std::string socket;
    // Guarded by the driver's mutex.
    bool dead = false;
    bool readerIdle = false;
    std::vector<std::unique_ptr<Channel>> idleChannels;
    int channels = 0;
};

struct Name {
    std::string path;
    // Guarded by the driver's mutex: the service's open of it, for the session of `generation`.
    uint32_t generation = 0;
    uint32_t handle = 0;
};

struct PendingRequest {
    Name* name = nullptr;
    uint32_t generation = 0;
    drv::PendingId id = 0;  // 0 while the request's CONTROL is still on its way
    HANDLE event = nullptr;
    std::shared_ptr<ClientTransfer> transfer;
    // A completion that came before the answer that made the request pending was read.
    bool completedEarly = false;
    uint32_t error = 0;
    Bytes reply;
};

std::string programName() {
    char path[256] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return "?";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

class ClientDriver final : public drv::Driver {
public:
    // Every name a board of any kind and number can have.
    ClientDriver() {
        for (const contract::BoardKindName& kind : contract::kBoardKinds)
            for (int number = 0; number <= contract::kMaxBoardNumber; ++number)
                contract::forEachBoardDevice(kind.kind, [&](uint32_t, const char* part) {
                    names_.push_back(std::make_unique<Name>());
                    names_.back()->path = std::string(contract::kPathPrefix) + kind.code +
                                          static_cast<char>('0' + number) + '_' + part;
                });
    }

    // The first look for the service, which found one there: connected, or refused.
    void adopt(const Location& location, Reached reached) {
        std::unique_lock<std::mutex> lock(mutex_);
        socketPath_ = location.socket;
        if (reached.kind == Reached::kConnected)
            startSessionLocked(std::move(reached.connection), location.socket);
        else
            noteUnreachableLocked(reached);
    }

    // 0 while the service can be used (connected anew if need be), else HRXSIM_ERR_SERVICE
    // (there, but it refuses or does not answer) or HRXSIM_ERR_STATE (gone), with `why`.
    int problem(std::string* why, bool reconnect) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (session_ && !session_->dead) return 0;
        if (reconnect && connectLocked(lock)) return 0;
        if (why) *why = problem_;
        return problemCode_;
    }

    void publish() {
        for (auto& name : names_) drv::publishDevice(name->path.c_str(), this, name.get());
    }

    std::string socket() {
        std::lock_guard<std::mutex> lock(mutex_);
        return socketPath_;
    }

    // One control of hrxsim.h, carried out by the service.
    std::optional<SimResult> simCall(uint16_t op, const Bytes& args) {
        std::shared_ptr<Session> s;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            s = connectLocked(lock);
        }
        if (!s) return std::nullopt;
        auto reply = call(s, FrameType::kSimCall, encode(SimCall{op, args}), FrameType::kSimResult);
        if (!reply) return std::nullopt;
        // Completions the control caused (an advance of time) reach their callers first.
        catchUp(s);
        return decodeSimResult(reply->data(), reply->size());
    }

    DWORD open(void* device) override { return openShared(device, 0); }

    DWORD openShared(void* device, DWORD shareMode) override {
        Name* name = static_cast<Name*>(device);
        std::shared_ptr<Session> s;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            s = connectLocked(lock);
            if (!s) return ERROR_DEVICE_NOT_CONNECTED;
            // A second open in this process of a name opened shared: the service's open serves
            // both (the platform checked the share modes here).
            if (name->generation == s->generation && name->handle != 0) return 0;
        }
        Open m;
        m.access = GENERIC_READ | GENERIC_WRITE;
        m.shareMode = shareMode;
        m.name = name->path;
        auto answer = call(s, FrameType::kOpen, encode(m), FrameType::kOpened);
        auto opened = answer ? decodeOpened(answer->data(), answer->size()) : std::nullopt;
        if (!opened) return ERROR_DEVICE_NOT_CONNECTED;
        if (opened->error != 0) return opened->error;
        std::lock_guard<std::mutex> lock(mutex_);
        name->generation = s->generation;
        name->handle = opened->handle;
        return 0;
    }

    void close(void* device) override {
        Name* name = static_cast<Name*>(device);
        std::shared_ptr<Session> s;
        uint32_t handle = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The platform abandoned the device's pending requests; so does the service.
            for (auto it = pending_.begin(); it != pending_.end();)
                it = it->second.name == name ? pending_.erase(it) : std::next(it);
            if (session_ && !session_->dead && name->generation == session_->generation)
                s = session_;
            handle = name->handle;
            name->generation = 0;
            name->handle = 0;
        }
        if (s && handle != 0) call(s, FrameType::kClose, encode(Close{handle}), FrameType::kClosed);
    }

    drv::Answer control(const drv::Request& request) override {
        Name* name = static_cast<Name*>(request.device);
        std::shared_ptr<Session> s;
        Control m;  // the fields: the request bytes go from the caller's to the frame
        if (request.inSize > kMaxRequestBytes) return drv::Answer::refused(ERROR_INVALID_PARAMETER);
        m.code = request.code;
        m.outSize = std::min<uint32_t>(request.outSize, kMaxRequestBytes);
        m.flags = request.overlapped ? kControlOverlapped : kControlSynchronous;
        const uint8_t* in = request.in;
        const uint32_t inSize = request.inSize;

        // The caller's HRXBUFFERs travel as segments; the service never sees an address.
        std::shared_ptr<ClientTransfer> transfer;
        std::array<int, kMaxSegments> fds{};
        int fdCount = 0;
        std::array<BufferField, kMaxSegments> fields{};
        uint64_t dataBytes = 0;
        bool toPort = false;
        const int count = bufferFields(m.code, in, inSize, &fields, &dataBytes, &toPort);
        if (count > 0) {
            transfer = std::make_shared<ClientTransfer>();
            transfer->count = count;
            transfer->toPort = toPort;
            transfer->unitBytes = countUnitBytes(m.code);
            for (int i = 0; i < count; ++i) {
                const uint64_t address = readAddress(in, fields[static_cast<std::size_t>(i)]);
                // A buffer the caller cannot use goes unshared: the board refuses it (998),
                // as the embedded boards do.
                uint8_t* caller = driver::callerBuffer(static_cast<uintptr_t>(address));
                if (!caller) continue;
                const uint32_t size = driver::bufferSize(caller);
                const uint64_t used = std::min<uint64_t>(dataBytes, size);
                if (!driver::callerDataAccessible(caller, used)) continue;
                auto& b = transfer->buffers[static_cast<std::size_t>(i)];
                b.caller = caller;
                const std::size_t bytes = std::min<std::size_t>(8ull + size, kMaxSegmentBytes);
                b.segment = takeSegment(bytes);
                if (!b.segment) return drv::Answer::refused(ERROR_NOT_ENOUGH_MEMORY);
                std::memcpy(b.segment.data(), b.caller, 8);
                b.dataBytes = static_cast<uint32_t>(std::min<uint64_t>(used, bytes - 8));
                fds[static_cast<std::size_t>(fdCount++)] = b.segment.fd();
                m.sharedBuffers = static_cast<uint8_t>(m.sharedBuffers | (1u << i));
            }
            transfer->push();
        }

        // The request's number and its entry (for a completion that comes before the answer
        // that makes it pending is read), and an idle channel, in one go.
        std::unique_ptr<Channel> channel;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!session_ || session_->dead || name->generation != session_->generation)
                return drv::Answer::refused(ERROR_DEVICE_NOT_CONNECTED);
            s = session_;
            m.handle = name->handle;
            m.request = nextRequest();
            PendingRequest& p = addPending(m.request);
            p.name = name;
            p.generation = s->generation;
            p.event = request.event;
            p.transfer = transfer;
            if (!s->idleChannels.empty()) {
                channel = std::move(s->idleChannels.back());
                s->idleChannels.pop_back();
            }
        }
        // The CONTROL is written straight into the channel's frame, and the answer read where
        // it arrived: a request answered at once allocates nothing on its way.
        std::optional<AnswerView> answer;
        if (!channel) channel = takeChannel(s);
        const bool hadChannel = channel != nullptr;
        if (channel) {
            Writer w(channel->begin(FrameType::kControl));
            writeControl(w, m, in, inSize);
            FrameAssembler::Frame frame{};
            std::string error;
            if (channel->exchange(FrameType::kAnswer, -1, &error, &frame, fds.data(), fdCount))
                answer = decodeAnswerView(frame.payload, frame.payloadSize);
            // The reply lives in the channel's buffer: it is taken before the channel goes.
            if (answer && answer->kind == AnswerKind::kDone && answer->replyBytes)
                std::memcpy(request.out, answer->reply,
                            std::min<std::size_t>(answer->replyBytes, request.outSize));
        }
        const bool goesPending = answer && answer->kind == AnswerKind::kPending;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (hadChannel) returnChannelLocked(*s, std::move(channel), answer.has_value());
            if (!goesPending) {
                auto found = pending_.find(m.request);
                if (found != pending_.end()) erasePending(found);
                // What the request completed on the way (a pacer stop ends a transfer) reaches
                // its caller before this request returns.
                if (answer) catchUpLocked(s, lock);
            }
        }
        if (!goesPending) {
            if (transfer) {
                transfer->pull();
                // The service let go of them with its answer.
                if (answer) keepSegments(*transfer);
            }
            if (!answer) return drv::Answer::refused(ERROR_DEVICE_NOT_CONNECTED);
            if (answer->kind == AnswerKind::kRefused) return drv::Answer::refused(answer->error);
            return drv::Answer::done(
                static_cast<DWORD>(std::min<std::size_t>(answer->replyBytes, request.outSize)));
        }

        const drv::PendingId id = drv::pendingId(request);
        PendingRequest early;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = pending_.find(m.request);
            if (found == pending_.end()) {
                // The service went away meanwhile: what the others got, this one gets.
                early.completedEarly = true;
                early.error = ERROR_DEVICE_NOT_CONNECTED;
            } else if (found->second.completedEarly) {
                early = std::move(found->second);
                pending_.erase(found);
            } else {
                found->second.id = id;
            }
        }
        if (early.completedEarly) {
            if (transfer) transfer->pull();
            drv::completeRequest(id, early.reply.data(), static_cast<DWORD>(early.reply.size()),
                                 early.error);
        } else if (!request.overlapped) {
            // The caller of a synchronous request waits for it: in the automatic virtual time
            // that runs the service's clock to its completion.
            waitFor(s, m.request);
        }
        return drv::Answer::pending();
    }

    void callerWaits(HANDLE event) override {
        if (!event) return;
        std::vector<uint32_t> requests;
        std::shared_ptr<Session> s;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!session_ || session_->dead) return;
            s = session_;
            for (const auto& [number, p] : pending_)
                if (p.event == event && p.id != 0 && p.generation == s->generation)
                    requests.push_back(number);
        }
        for (uint32_t number : requests) waitFor(s, number);
    }

    // The session connection's reader: completions, progress, the service's end.
    void read(std::shared_ptr<Session> s) {
        FrameAssembler frames;
        FrameHeader header;
        Bytes payload;
        std::string error;
        uint32_t endError = ERROR_DEVICE_NOT_CONNECTED;
        std::string why;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                s->readerIdle = frames.pending() == 0;
            }
            caughtUp_.notify_all();
            pollfd p{s->connection->sessionFd(), POLLIN, 0};
            if (frames.pending() == 0 && poll(&p, 1, -1) < 0 && errno != EINTR) break;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                s->readerIdle = false;
            }
            if (!readFrame(s->connection->sessionFd(), frames, -1, &header, &payload, &error)) {
                why = error;
                break;
            }
            if (header.type == FrameType::kComplete) {
                auto m = decodeComplete(payload.data(), payload.size());
                if (!m) break;
                complete(*s, m->request, m->error, std::move(m->reply));
            } else if (header.type == FrameType::kProgress) {
                auto m = decodeProgress(payload.data(), payload.size());
                if (!m) break;
                progress(m->request);
            } else if (header.type == FrameType::kShutdown) {
                if (auto m = decodeShutdown(payload.data(), payload.size())) {
                    endError = m->error ? m->error : ERROR_DEVICE_NOT_CONNECTED;
                    why = m->message;
                }
                break;
            } else {
                why = std::string("it sent ") + frameTypeName(header.type) + " out of turn";
                break;
            }
        }
        end(*s, endError, why.empty() ? "the connection ended" : why);
    }

private:
    // The map's entries for requests on their way reuse one node: a request answered at once
    // allocates nothing for its entry. Under the mutex.
    PendingRequest& addPending(uint32_t number) {
        if (spareNode_.empty()) return pending_[number];
        spareNode_.key() = number;
        spareNode_.mapped() = PendingRequest();
        return pending_.insert(std::move(spareNode_)).position->second;
    }
    void erasePending(std::map<uint32_t, PendingRequest>::iterator it) {
        if (!spareNode_.empty()) {
            pending_.erase(it);
            return;
        }
        spareNode_ = pending_.extract(it);
        spareNode_.mapped() = PendingRequest();
    }

    // A segment of at least `bytes` (and not much more) from a finished transfer, else a new
    // one. Reused, a segment's memory is in place already on both sides: no page of it is
    // allocated, zeroed or mapped again.
    Segment takeSegment(std::size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = spareSegments_.begin(); it != spareSegments_.end(); ++it) {
                if (it->size() >= bytes && it->size() - bytes <= bytes / 4) {
                    Segment segment = std::move(*it);
                    spareSegments_.erase(it);
                    return segment;
                }
            }
        }
        return Segment::create(bytes);
    }

    void keepSegments(ClientTransfer& transfer) {
        auto segments = transfer.release();
        std::lock_guard<std::mutex> lock(mutex_);
        for (Segment& segment : segments) {
            if (!segment) continue;
            if (spareSegments_.size() == kKeptSegments)
                spareSegments_.erase(spareSegments_.begin());
            spareSegments_.push_back(std::move(segment));
        }
    }

    uint32_t nextRequest() {
        do {
            ++requestNumber_;
        } while (requestNumber_ == 0 || pending_.count(requestNumber_) != 0);
        return requestNumber_;
    }

    // The session, connected anew when there is none or the last one ended. Null when the
    // service cannot be reached: problem_ says why.
    std::shared_ptr<Session> connectLocked(std::unique_lock<std::mutex>& lock) {
        if (session_ && !session_->dead) return session_;
        // A service that just now refused or did not answer is not asked again at once: the
        // calls of a program that come one after another fail together, not 2 s each.
        if (problemCode_ == HRXSIM_ERR_SERVICE &&
            std::chrono::steady_clock::now() - problemSince_ < kAskAgainAfter)
            return nullptr;
        std::string error;
        auto location = serviceLocation(&error);
        if (!location || location->disabled) {
            problem_ = location ? "HRXSIM_SERVICE is none now" : error;
            problemCode_ = HRXSIM_ERR_STATE;
            return nullptr;
        }
        lock.unlock();
        Reached reached = reachService(*location, programName(), kConnectTimeoutMs);
        lock.lock();
        if (session_ && !session_->dead) return session_;  // another thread was quicker
        if (reached.kind != Reached::kConnected) {
            noteUnreachableLocked(reached);
            return nullptr;
        }
        return startSessionLocked(std::move(reached.connection), location->socket);
    }

    std::shared_ptr<Session> startSessionLocked(std::unique_ptr<Connection> connection,
                                                const std::string& socket) {
        auto s = std::make_shared<Session>();
        s->connection = std::move(connection);
        s->generation = ++generation_;
        s->socket = socket;
        session_ = s;
        problem_.clear();
        problemCode_ = 0;
        std::thread([this, s] { read(s); }).detach();
        return s;
    }

    // A service that is there but cannot be used is the program's problem to report; one that
    // is no longer there (stopped) is the end of the boards it served.
    void noteUnreachableLocked(const Reached& reached) {
        problemSince_ = std::chrono::steady_clock::now();
        problemCode_ = reached.kind == Reached::kNone ? HRXSIM_ERR_STATE : HRXSIM_ERR_SERVICE;
        problem_ = reached.kind == Reached::kNone ? "the simulator service at " + socketPath_ +
                                                        " is gone (" + reached.why + ")"
                                                  : reached.why;
    }

    // One request on a channel of the session and its answer; nullopt when the service is
    // gone (the session then ends).
    std::optional<Bytes> call(const std::shared_ptr<Session>& s, FrameType type,
                              const Bytes& payload, FrameType answerType, const int* fds = nullptr,
                              int fdCount = 0) {
        std::unique_ptr<Channel> channel = takeChannel(s);
        if (!channel) return std::nullopt;
        std::string error;
        auto answer = channel->call(type, payload, answerType, -1, &error, fds, fdCount);
        returnChannel(s, std::move(channel), answer.has_value());
        return answer;
    }

    // An idle channel of the session, or a new one (at most kMaxChannels); null when the
    // service is gone.
    std::unique_ptr<Channel> takeChannel(const std::shared_ptr<Session>& s) {
        std::unique_ptr<Channel> channel;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            channelFree_.wait(lock, [&] {
                return s->dead || !s->idleChannels.empty() || s->channels < kMaxChannels;
            });
            if (s->dead) return nullptr;
            if (!s->idleChannels.empty()) {
                channel = std::move(s->idleChannels.back());
                s->idleChannels.pop_back();
                return channel;
            }
            ++s->channels;
        }
        std::string error;
        channel = s->connection->attach(kConnectTimeoutMs, &error);
        if (!channel) returnChannel(s, nullptr, false);
        return channel;
    }

    // `worked`: its request was answered; a channel that failed is dropped, and the session
    // ends with the service.
    void returnChannel(const std::shared_ptr<Session>& s, std::unique_ptr<Channel> channel,
                       bool worked) {
        std::lock_guard<std::mutex> lock(mutex_);
        returnChannelLocked(*s, std::move(channel), worked);
    }
    void returnChannelLocked(Session& s, std::unique_ptr<Channel> channel, bool worked) {
        if (worked && channel) {
            s.idleChannels.push_back(std::move(channel));
        } else {
            --s.channels;
            ::shutdown(s.connection->sessionFd(), SHUT_RDWR);
        }
        channelFree_.notify_one();
    }

    // Tells the service that the caller waits for `number`, and returns once the completions
    // the wait brought have been delivered.
    void waitFor(const std::shared_ptr<Session>& s, uint32_t number) {
        if (call(s, FrameType::kWait, encode(Wait{number}), FrameType::kWaited)) catchUp(s);
    }

    // Returns once the session's reader has delivered everything the service sent before the
    // answer just read: the service sends what a request caused on the session connection
    // before it answers, so it is there to read, or read already. The reader is idle only
    // between frames, so a completion it took off the list has been delivered by then; with
    // nothing pending, nothing still unread is for a caller.
    void catchUp(const std::shared_ptr<Session>& s) {
        std::unique_lock<std::mutex> lock(mutex_);
        catchUpLocked(s, lock);
    }
    void catchUpLocked(const std::shared_ptr<Session>& s, std::unique_lock<std::mutex>& lock) {
        caughtUp_.wait(lock, [&] {
            if (s->dead) return true;
            if (!s->readerIdle) return false;
            int unread = 0;
            return pending_.empty() ||
                   (ioctl(s->connection->sessionFd(), FIONREAD, &unread) == 0 && unread == 0);
        });
    }

    void complete(Session& s, uint32_t number, uint32_t error, Bytes reply) {
        PendingRequest p;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = pending_.find(number);
            if (found == pending_.end() || found->second.generation != s.generation) return;
            if (found->second.id == 0) {
                found->second.completedEarly = true;
                found->second.error = error;
                found->second.reply = std::move(reply);
                return;
            }
            p = std::move(found->second);
            pending_.erase(found);
        }
        // The last samples are in the segments: they reach the caller's buffer first.
        if (p.transfer) p.transfer->pull();
        drv::completeRequest(p.id, reply.data(), static_cast<DWORD>(reply.size()), error);
        // The board is done with them: the service completes a request only then.
        if (p.transfer) keepSegments(*p.transfer);
    }

    void progress(uint32_t number) {
        std::shared_ptr<ClientTransfer> transfer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = pending_.find(number);
            if (found != pending_.end()) transfer = found->second.transfer;
        }
        if (!transfer) return;
        transfer->pull();
        transfer->push();
    }

    // The service went away: every pending request of the session completes with `error`.
    void end(Session& s, uint32_t error, const std::string& why) {
        std::vector<PendingRequest> ended;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            s.dead = true;
            if (session_.get() == &s) {
                problem_ = "the simulator service at " + s.socket + " went away: " + why;
                problemCode_ = HRXSIM_ERR_STATE;
            }
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->second.generation != s.generation) {
                    ++it;
                } else if (it->second.id == 0) {
                    it->second.completedEarly = true;
                    it->second.error = error;
                    ++it;
                } else {
                    ended.push_back(std::move(it->second));
                    it = pending_.erase(it);
                }
            }
            s.idleChannels.clear();
        }
        channelFree_.notify_all();
        caughtUp_.notify_all();
        for (auto& p : ended) {
            if (p.transfer) p.transfer->pull();
            drv::completeRequest(p.id, nullptr, 0, error);
        }
    }

    std::vector<std::unique_ptr<Name>> names_;
    std::mutex mutex_;
    std::condition_variable channelFree_;
    std::condition_variable caughtUp_;
    std::shared_ptr<Session> session_;
    uint32_t generation_ = 0;
    uint32_t requestNumber_ = 0;
    std::map<uint32_t, PendingRequest> pending_;
    std::map<uint32_t, PendingRequest>::node_type spareNode_;
    std::vector<Segment> spareSegments_;  // oldest first
    std::string socketPath_;              // where the service is
    // Why there is no session: the last look for the service, or how the last session ended.
    std::string problem_;
    int problemCode_ = 0;  // HRXSIM_ERR_SERVICE, HRXSIM_ERR_STATE, 0 while a session lives
    std::chrono::steady_clock::time_point problemSince_;
};

// The driver lives as long as the process: its reader thread may run until the end.
ClientDriver* installed = nullptr;
std::mutex installMutex;

// The system time of this process is the service's, which follows the boards' virtual time.
class ServiceClock final : public drv::Clock {
public:
    uint64_t fileTimeNow() override {
        if (auto r = installed->simCall(static_cast<uint16_t>(SimOp::kFileTime), {})) {
            Reader reader(r->data.data(), r->data.size());
            const uint64_t now = reader.u64();
            if (r->result == 0 && reader.done()) return now;
        }
        return drv::platformFileTime();
    }
};
ServiceClock serviceClock;

}  // namespace

bool installClientDriver() {
    std::lock_guard<std::mutex> lock(installMutex);
    if (installed) return true;
    std::string error;
    const auto location = serviceLocation(&error);
    // No place a service could listen at: none is there.
    if (!location || location->disabled) return false;
    Reached reached = reachService(*location, programName(), kConnectTimeoutMs);
    if (reached.kind == Reached::kNone) return false;
    // A service is there: its boards are the program's, even while it refuses the program.
    auto* driver = new ClientDriver();
    driver->adopt(*location, std::move(reached));
    installed = driver;
    sim::routeControls(clientControls(
        [](uint16_t op, const Bytes& args) { return installed->simCall(op, args); }));
    driver->publish();
    drv::tellWhenCallersWait(driver, true);
    drv::lendClock(&serviceClock);
    return true;
}

std::string clientDriverSocket() {
    std::lock_guard<std::mutex> lock(installMutex);
    return installed ? installed->socket() : std::string();
}

int clientDriverProblem(std::string* why, bool reconnect) {
    ClientDriver* driver = nullptr;
    {
        std::lock_guard<std::mutex> lock(installMutex);
        driver = installed;
    }
    return driver ? driver->problem(why, reconnect) : 0;
}

}  // namespace hrx::service
