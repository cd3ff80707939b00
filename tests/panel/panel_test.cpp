// The front panel's server from an HTTP client: what it refuses, what it serves, the state it
// reports and the changes it makes to the boards of this process.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "hrxdll32.h"
#include "hrxsim.h"
#include "panel/panel.h"

namespace {

using nlohmann::json;

// Gives each test the default boards and a panel of its own with a known token. The boards belong
// to the process, so a test can change them through the library and look through the panel, or the
// other way round.
class PanelTest : public ::testing::Test {
protected:
    // Resets the boards before the test as well as after it, because other tests of this process
    // may have used them. start() returns an empty string on success, and the port is asked for
    // only after that.
    void SetUp() override {
        hrxsim_reset(HRXSIM_SET_DEFAULT);
        hrx::panel::PanelOptions options;
        options.token = kToken;
        panel_ = std::make_unique<hrx::panel::Panel>(options);
        ASSERT_EQ(panel_->start(), "");
        host_ = "127.0.0.1:" + std::to_string(panel_->port());
    }
    void TearDown() override {
        // The server goes first, so that it no longer looks at the boards while they are reset.
        panel_.reset();
        hrxsim_reset(HRXSIM_SET_DEFAULT);
    }

    // A new client for each request, so no connection or header carries over from one request to
    // the next.
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", panel_->port());
        c.set_read_timeout(10, 0);
        return c;
    }
    httplib::Result get(const std::string& path, httplib::Headers headers = {}) const {
        return client().Get(path.c_str(), headers);
    }
    // Headers passed by a caller replace the default ones altogether: a test that passes its own
    // must include the token if it wants it sent.
    httplib::Result post(const std::string& action, const json& body,
                         httplib::Headers headers = {{"X-Panel-Token", kToken}}) const {
        return client().Post(("/api/" + action).c_str(), headers, body.dump(), "application/json");
    }
    // Without an answer it gives a null json, in which the caller's checks of sizes fail instead
    // of dereferencing an empty result.
    json state() const {
        auto r = get("/state?token=" + std::string(kToken));
        EXPECT_TRUE(r && r->status == 200);
        return r ? json::parse(r->body) : json();
    }
    // Asks the simulator directly, so that a change made through the panel is not checked by the
    // panel's own report.
    static uint32_t lines(const char* device) {
        HRXSIM_PORT_STATE s{};
        EXPECT_EQ(hrxsim_get_port(device, &s), HRXSIM_OK);
        return s.lines;
    }

    // Thirty-two characters, the length of the tokens the panel makes itself. The tests cut pieces
    // from it and change its first or last character.
    static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
    std::unique_ptr<hrx::panel::Panel> panel_;
    // The address takes the first 10 characters with its colon, so host_.substr(10) is the port
    // alone.
    std::string host_;
};

// Each row spoils one thing and leaves the rest right: a row with a foreign host carries the
// correct token, so that the host alone must cause the 403. The unknown path also gives 403 rather
// than 404, so a caller without the token does not learn which paths exist.
TEST_F(PanelTest, RefusesEveryRequestWithoutTheTokenOrFromAnotherHost) {
    const std::string t = kToken;
    const struct {
        const char* what;
        std::string path;
        httplib::Headers headers;
    } gets[] = {
        {"no token", "/", {}},
        {"no token, script", "/panel.js", {}},
        {"no token, events", "/events", {}},
        {"wrong token", "/state?token=" + t.substr(0, 31) + "0", {}},
        {"short token", "/state?token=" + t.substr(0, 8), {}},
        {"token in a header only", "/state", {{"X-Panel-Token", t}}},
        {"foreign host", "/state?token=" + t, {{"Host", "attacker.example:" + host_.substr(10)}}},
        {"foreign host, no port", "/state?token=" + t, {{"Host", "attacker.example"}}},
        {"loopback, other port", "/state?token=" + t, {{"Host", "127.0.0.1:1"}}},
        {"unknown path, no token", "/secret", {}},
    };
    for (const auto& c : gets) {
        auto r = get(c.path, c.headers);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, 403) << c.what;
        // A refusal must not carry any of the state in its body.
        EXPECT_EQ(r->body.find("boards"), std::string::npos) << c.what;
    }

    // A change that would succeed with the right headers. If one of the refused posts took effect,
    // bit 2 would be set and the last check would read 4 instead of 0.
    const json toggle = {{"device", "PIO0_550A"}, {"bit", 2}, {"level", 1}};
    const struct {
        const char* what;
        httplib::Headers headers;
    } posts[] = {
        {"no token", {}},
        {"wrong token", {{"X-Panel-Token", "x" + t.substr(1)}}},
        {"foreign host", {{"X-Panel-Token", t}, {"Host", "attacker.example"}}},
        {"foreign origin", {{"X-Panel-Token", t}, {"Origin", "http://attacker.example"}}},
    };
    for (const auto& c : posts) {
        auto r = post("lines", toggle, c.headers);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, 403) << c.what;
    }
    // The token in the query does not make a POST.
    auto r = client().Post(("/api/lines?token=" + t).c_str(), toggle.dump(), "application/json");
    // The same token that opens a GET from the query is not enough here: a POST needs it in the
    // header.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(lines("PIO0_550A"), 0u);
}

// The server is reached by two names for the loopback address, and both must be accepted with its
// own port.
TEST_F(PanelTest, ServesThePageWithTheTokenAndNamesOnlyItself) {
    for (const std::string& host : {host_, "localhost:" + host_.substr(10)}) {
        auto r = get("/?token=" + std::string(kToken), {{"Host", host}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << host;
        // The script wants the token as well, so the page has to put it into the link.
        EXPECT_NE(r->body.find("panel.js?token=" + std::string(kToken)), std::string::npos);
        EXPECT_EQ(r->body.find("://"), std::string::npos);  // nothing from elsewhere
        // The token is part of the page's address, and this policy keeps the browser from passing
        // that address on in a Referer header.
        EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer");
        EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'none'"),
                  std::string::npos);
    }
    auto js = get("/panel.js?token=" + std::string(kToken));
    ASSERT_TRUE(js);
    EXPECT_EQ(js->status, 200);
    // Compares only the beginning, since a character set may follow the type.
    EXPECT_EQ(js->get_header_value("Content-Type").rfind("text/javascript", 0), 0u);
    EXPECT_EQ(js->body.find("https:"), std::string::npos);
}

// Looks at the default boards first, then changes them through the library and checks that the
// next state follows. The order of the boards is checked by name, because the rest of the test
// picks them by index.
TEST_F(PanelTest, TheStateShowsEveryBoardAndFollowsTheLibrary) {
    json s = state();
    ASSERT_EQ(s["boards"].size(), 5u);
    std::vector<std::string> names;
    for (const auto& b : s["boards"]) names.push_back(b["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"PIO0", "DIO0", "ADC0", "WDT0", "RLY0"}));
    const json& pio = s["boards"][0];
    EXPECT_EQ(pio["serial"], 410100);
    EXPECT_EQ(pio["ports"].size(), 6u);
    EXPECT_EQ(pio["counters"].size(), 3u);
    EXPECT_EQ(pio["pacer"]["ticks"], 0);
    EXPECT_EQ(s["boards"][1]["ports"][5]["width"], 16);  // DIO0 isolated port C
    EXPECT_EQ(s["boards"][2]["ain"].size(), 16u);
    EXPECT_EQ(s["boards"][2]["aout"].size(), 4u);
    EXPECT_EQ(s["boards"][3]["watchdog"]["state"], "disabled");
    EXPECT_FALSE(s["boards"][3].contains("pacer"));

    // A program writes a port and sets a signal; a board goes.
    HRXBOARDID board{};
    HRXDEVICE port{};
    ASSERT_EQ(HRXGetBoardId(&board, HRX_BOARD_PIO, 0), HRX_OK);
    // Makes port A an output before the write; the state shows this below as outputs 0xFF.
    ASSERT_EQ(HRXInit8255Modes(&board, 0, 0, 1, 0, 3), HRX_OK);
    HRXInitHandle(&port);
    ASSERT_EQ(HRXOpen(&port, &board, HRX_DEVICE_8255, 0, 0), HRX_OK);
    ASSERT_EQ(HRXWritePort(&port, 0x5A), HRX_OK);
    // The port is closed before the state is read, so the latch value has to come from the board
    // and not from an open handle.
    HRXClose(&port);
    HRXReleaseBoardId(&board);
    ASSERT_EQ(hrxsim_set_signal("ADC0", 3, HRXSIM_SIGNAL_SINE, 2.0, 1.0, 5.0), HRXSIM_OK);
    // RLY0 is the last board in the list, so the indexes of the others stay as they were.
    ASSERT_EQ(hrxsim_remove_board(HRXSIM_RLY, 0), HRXSIM_OK);

    // Replaces the whole document, so `pio`, which refers into the old one, must not be used from
    // here on.
    s = state();
    ASSERT_EQ(s["boards"].size(), 4u);
    const json& a = s["boards"][0]["ports"][0];
    EXPECT_EQ(a["device"], "PIO0_550A");
    EXPECT_EQ(a["outputs"], 0xFF);
    EXPECT_EQ(a["latch"], 0x5A);
    const json& ch = s["boards"][2]["ain"][3];
    EXPECT_EQ(ch["shape"], "sine");
    ASSERT_TRUE(ch.contains("trace"));
    for (const auto& v : ch["trace"]) {
        // Amplitude 2 around offset 1 gives values from -1 to 3; the small margin allows for
        // rounding.
        EXPECT_GE(v.get<double>(), -1.0 - 1e-9);
        EXPECT_LE(v.get<double>(), 3.0 + 1e-9);
    }
    EXPECT_FALSE(s["boards"][2]["ain"][2].contains("trace"));  // constant: no trace
    EXPECT_DOUBLE_EQ(ch["trace_s"].get<double>(), 0.4);        // two periods of 5 Hz
    EXPECT_EQ(s["clients"], json::array());                    // the boards are this process's
}

// The service lists the programs that use its boards with what each holds open.
TEST(PanelClients, TheStateListsTheClientsWithTheirDevices) {
    hrx::panel::PanelOptions options;
    options.token = "0123456789abcdef0123456789abcdef";
    // The panel gets its list of clients from this callback. Two fixed entries stand for programs
    // with and without open devices.
    options.clients = [] {
        return hrx::panel::ClientList{{"hrx[4242]", {"PIO0_0000", "PIO0_550B"}}, {"py[7]", {}}};
    };
    hrx::panel::Panel panel(options);
    ASSERT_EQ(panel.start(), "");
    httplib::Client c("127.0.0.1", panel.port());
    auto r = c.Get(("/state?token=" + options.token).c_str());
    ASSERT_TRUE(r && r->status == 200);
    const json clients = json::parse(r->body)["clients"];
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0]["name"], "hrx[4242]");
    EXPECT_EQ(clients[0]["devices"], (json{"PIO0_0000", "PIO0_550B"}));
    // A client that holds nothing has an empty array, not null or a missing field.
    EXPECT_EQ(clients[1]["devices"], json::array());
}

TEST_F(PanelTest, ChangesArriveAsPostsAndReachTheBoards) {
    auto r = post("lines", {{"device", "PIO0_550B"}, {"bit", 3}, {"level", 1}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    r = post("lines", {{"device", "PIO0_550B"}, {"bit", 5}, {"level", 1}});
    // Bits 3 and 5 together give 0x08 + 0x20 = 0x28, and clearing bit 3 leaves 0x20: a post
    // changes its own bit and keeps the others.
    EXPECT_EQ(lines("PIO0_550B"), 0x28u);
    r = post("lines", {{"device", "PIO0_550B"}, {"bit", 3}, {"level", 0}});
    EXPECT_EQ(lines("PIO0_550B"), 0x20u);

    r = post("signal", {{"board", "ADC0"},
                        {"channel", 6},
                        {"shape", "square"},
                        {"amplitude", 1.5},
                        {"offset", 0.5},
                        {"frequency", 20}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    // Read back through the library, so the numbers have passed from the JSON to the board.
    HRXSIM_SIGNAL_STATE signal{};
    ASSERT_EQ(hrxsim_get_signal("ADC0", 6, &signal), HRXSIM_OK);
    EXPECT_EQ(signal.shape, HRXSIM_SIGNAL_SQUARE);
    EXPECT_EQ(signal.amplitude, 1.5);
    EXPECT_EQ(signal.frequency, 20.0);

    // A fault on one device: the library's next read there fails, the one after succeeds.
    r = post("fault", {{"device", "PIO0_550C"},
                       {"kind", HRXSIM_REQ_PORT_READ},
                       {"action", "refuse"},
                       {"value", 31},
                       {"count", 1}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    HRXBOARDID board{};
    HRXDEVICE port{};
    uint8_t value = 0;
    ASSERT_EQ(HRXGetBoardId(&board, HRX_BOARD_PIO, 0), HRX_OK);
    HRXInitHandle(&port);
    ASSERT_EQ(HRXOpen(&port, &board, HRX_DEVICE_8255, 0, 2), HRX_OK);
    // The fault is bound to port reads, so opening the device has not used it up. Its count of 1
    // is spent on this read and the next one succeeds.
    EXPECT_NE(HRXReadPort(&port, &value), HRX_OK);
    EXPECT_EQ(HRXReadPort(&port, &value), HRX_OK);
    // Cleared faults no longer fire.
    post("fault", {{"device", ""}, {"kind", -1}, {"action", "refuse"}, {"value", 5}, {"count", 3}});
    r = post("clear-faults", json::object());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(HRXReadPort(&port, &value), HRX_OK);
    HRXClose(&port);
    HRXReleaseBoardId(&board);

    post("trace", {{"on", true}});
    EXPECT_EQ(hrxsim_trace_is_on(), 1);
    // One post carries both changes, and both must have happened.
    post("trace", {{"on", false}, {"clear", true}});
    EXPECT_EQ(hrxsim_trace_is_on(), 0);
    EXPECT_EQ(hrxsim_trace_count(), 0);
}

TEST_F(PanelTest, RefusesChangesItCannotCarryOut) {
    // The expected status is 404 where the board, the device or the action is not there or is of
    // the wrong kind, and 400 where a field has a wrong type or value. Bit 8 and channel 16 are
    // the first ones past the ranges 0 to 7 and 0 to 15.
    const struct {
        const char* action;
        json body;
        int status;
    } cases[] = {
        {"lines", {{"device", "PIO0_550B"}, {"bit", 8}, {"level", 1}}, 400},  // 8-bit port
        {"lines", {{"device", "PIO0_550B"}, {"bit", 1}, {"level", 2}}, 400},
        {"lines", {{"device", "PIO0_550B"}, {"bit", "1"}, {"level", 1}}, 400},
        {"lines", {{"device", "PIO9_550B"}, {"bit", 1}, {"level", 1}}, 404},
        {"lines", {{"device", "PIO0_5400"}, {"bit", 1}, {"level", 1}}, 404},  // not a port
        {"lines", {{"device", "..\\PIO0_550B"}, {"bit", 1}, {"level", 1}}, 400},
        {"signal",
         {{"board", "PIO0"},
          {"channel", 0},
          {"shape", "sine"},
          {"amplitude", 1},
          {"offset", 0},
          {"frequency", 1}},
         404},
        {"signal",
         {{"board", "ADC0"},
          {"channel", 16},
          {"shape", "sine"},
          {"amplitude", 1},
          {"offset", 0},
          {"frequency", 1}},
         400},
        {"signal",
         {{"board", "ADC0"},
          {"channel", 0},
          {"shape", "triangle"},
          {"amplitude", 1},
          {"offset", 0},
          {"frequency", 1}},
         400},
        {"signal",
         {{"board", "ADC0"},
          {"channel", 0},
          {"shape", "sine"},
          {"amplitude", 1},
          {"offset", 0},
          {"frequency", -1}},
         400},
        {"fault",
         {{"device", "PIO0_550A"}, {"kind", 99}, {"action", "refuse"}, {"value", 5}, {"count", 1}},
         400},
        {"fault",
         {{"device", "PIO0_550A"}, {"kind", -1}, {"action", "refuse"}, {"value", 5}, {"count", 0}},
         400},
        {"fault",
         {{"device", "PIO0_550A"}, {"kind", -1}, {"action", "explode"}, {"value", 5}, {"count", 1}},
         400},
        {"trace", {{"on", 1}}, 400},
        {"reboot", json::object(), 404},
        {"lines", json::array(), 400},
    };
    for (const auto& c : cases) {
        auto r = post(c.action, c.body);
        ASSERT_TRUE(r) << c.body;
        EXPECT_EQ(r->status, c.status) << c.action << " " << c.body << ": " << r->body;
    }
    // A body that is not JSON, or not said to be.
    auto r = client().Post("/api/lines", {{"X-Panel-Token", kToken}}, "device=PIO0_550B",
                           "application/x-www-form-urlencoded");
    EXPECT_EQ(r->status, 400);
    r = client().Post("/api/lines", {{"X-Panel-Token", kToken}}, "{", "application/json");
    EXPECT_EQ(r->status, 400);
    // None of the refused posts for this port may have left a trace on its lines.
    EXPECT_EQ(lines("PIO0_550B"), 0u);
}

// Reads the event stream in a thread of its own.
class Events {
public:
    Events(int port, const std::string& token) : client_("127.0.0.1", port) {
        // Longer than the 10 seconds next() waits by default, so that a quiet stream is not ended
        // by the client while a test still waits.
        client_.set_read_timeout(30, 0);
        // Started in the body of the constructor, when all members exist. In the initializer list
        // it could run before the mutex and the queue declared after it. The Get lasts as long as
        // the stream and calls the inner function for each piece that arrives.
        thread_ = std::thread([this, token] {
            client_.Get(("/events?token=" + token).c_str(), [this](const char* data, size_t n) {
                std::lock_guard<std::mutex> guard(mutex_);
                buffer_.append(data, n);
                // A blank line ends an event, but a piece may hold half an event or several.
                // Complete ones are cut from the front and the rest waits for more: "data:
                // 1\n\ndata: 2" yields "1" and keeps "data: 2".
                for (std::size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
                    const std::string event = buffer_.substr(0, end);
                    buffer_.erase(0, end + 2);
                    // A block without a data line is dropped; the offset 6 is the length of "data:
                    // ".
                    const auto data_at = event.find("data: ");
                    if (data_at != std::string::npos) events_.push_back(event.substr(data_at + 6));
                }
                cv_.notify_all();
                // Returning false makes the client give up the request. The mutex is held here, as
                // it is where the destructor sets the flag.
                return !done_;
            });
        });
    }
    // The lock is given up before the join, because the receiving function needs it to finish.
    // stop() ends a Get that waits for data, and the thread must be joined before the members it
    // uses are destroyed.
    ~Events() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            done_ = true;
        }
        client_.stop();
        thread_.join();
    }
    // The next state event, or null after `seconds`.
    json next(int seconds = 10) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before waiting, so an event that arrived before the call is
        // returned at once. Events come out in the order of arrival, one for each call.
        if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return !events_.empty(); }))
            return nullptr;
        json e = json::parse(events_.front());
        events_.pop_front();
        return e;
    }

private:
    httplib::Client client_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string buffer_;
    std::deque<std::string> events_;
    bool done_ = false;
};

TEST_F(PanelTest, TheEventStreamSendsTheStateAndEachChange) {
    Events events(panel_->port(), kToken);
    // Comes without any change on the boards: a new listener first gets the present state.
    json first = events.next();
    ASSERT_FALSE(first.is_null());
    EXPECT_EQ(first["boards"][0]["ports"][1]["lines"], 0);
    ASSERT_EQ(hrxsim_set_lines("PIO0_550B", 0x81), HRXSIM_OK);
    json second = events.next();
    ASSERT_FALSE(second.is_null());
    EXPECT_EQ(second["boards"][0]["ports"][1]["lines"], 0x81);
    // Idle boards send nothing more.
    EXPECT_TRUE(events.next(1).is_null());
    ASSERT_EQ(hrxsim_remove_board(HRXSIM_ADC, 0), HRXSIM_OK);
    // The removal shows in one of the next events (a ThreadSanitizer run once sent one more
    // event with the five boards first).
    json third = events.next();
    // Looks at up to four events in all and stops early at one with four boards or when none
    // comes; the checks below then judge the last one.
    for (int more = 0; more < 3 && !third.is_null() && third["boards"].size() != 4u; ++more)
        third = events.next();
    ASSERT_FALSE(third.is_null());
    EXPECT_EQ(third["boards"].size(), 4u);
}

TEST(PanelAddress, ParsesAddressAndPort) {
    // Digits alone are a port, and a host alone leaves the port at 0. An IPv6 address needs
    // brackets, since it has colons of its own. The refused rows have a port one past 65535, a
    // letter after the port, an unclosed bracket and text after the bracket without a colon.
    const struct {
        const char* text;
        bool ok;
        const char* address;
        int port;
    } cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"8080", true, "127.0.0.1", 8080},
        {":9000", true, "127.0.0.1", 9000},
        {"0.0.0.0", true, "0.0.0.0", 0},
        {"[::1]:8080", true, "::1", 8080},
        {"[::1]", true, "::1", 0},
        {"host:65536", false, "", 0},
        {"host:80x", false, "", 0},
        {"[::1:80", false, "", 0},
        {"[::1]80", false, "", 0},
    };
    for (const auto& c : cases) {
        // New options for each row, so that a missing address or port shows the default and not
        // the value of the row before.
        hrx::panel::PanelOptions options;
        std::string why;
        EXPECT_EQ(hrx::panel::parseAddress(c.text, &options, &why), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.text;
            // For a refused text only the reason is checked; what the options hold then is left
            // open.
            continue;
        }
        EXPECT_EQ(options.address, c.address) << c.text;
        EXPECT_EQ(options.port, c.port) << c.text;
    }
}

TEST(PanelToken, IsRandomAndLong) {
    // Neither panel is given a token or started, so each has made its own by the time it is
    // constructed.
    hrx::panel::Panel a, b;
    EXPECT_EQ(a.token().size(), 32u);
    EXPECT_NE(a.token(), b.token());
}

}  // namespace
