/*
 * Serves a text query interface over loopback TCP that answers from a simulated client's state.
 * Each connection gets a ClientQuerySession, which splits its input into lines, checks the API key
 * and builds each reply from a ClientState snapshot; notificationsBetween compares two snapshots
 * and turns the difference into event lines. ClientQueryFace owns the listening socket and the
 * peers and is driven by a poll loop: listen first, then each round prepare fills the pollfd array
 * (listener first, then one entry per peer) and service must get that same array back, because it
 * maps entries to peers by position. stateChanged queues events for peers that registered, and
 * they are written out on the next service.
 */
#include "ClientQueryFace.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tsremote {
namespace {

using query::kLineEnd;
using query::pair;

// The only handler id served; "use" accepts only this id, and "clientnotifyregister" accepts it or
// "0".
constexpr int kHandler = 1;
// Connections past this count are accepted and closed at once, with no greeting.
constexpr size_t kMaxPeers = 256;
// Past this much unsent, a peer's further commands wait; past the limit it is dropped, as a
// peer that never reads would otherwise hold ever more notifications.
constexpr size_t kPauseUnsentBytes = 4 << 20;
// The pause holds back only command answers, while notifications keep being queued; the drop is
// checked at the end of servicePeer, after sending.
constexpr size_t kMaxUnsentBytes = 64 << 20;
// A peer's commands waiting behind a stalled reply: past this, it is not read from.
constexpr size_t kMaxBufferedBytes = 1 << 20;
// Reported for virtualserver_version, as kMaxClients is for virtualserver_maxclients.
constexpr const char* kServerVersion = "3.13.7 [Build: 1655727713]";
constexpr int kMaxClients = 1024;

using query::Error;
using query::kCommandNotFound;
using query::kInvalidClientId;
using query::kInvalidHandler;
using query::kInvalidParameter;
using query::kMissingParameter;
using query::kNotConnectedError;
using query::kNotPossible;
using query::kOk;

// Any command name not in this list gets "command not found", even before authentication; "help"
// prints this list in this order.
const char* const kCommands[] = {
    "auth",
    "clientlist",
    "clientnotifyregister",
    "clientnotifyunregister",
    "clientvariable",
    "currentschandlerid",
    "help",
    "quit",
    "serverconnectinfo",
    "servervariable",
    "use",
    "whoami",
};

// The events a peer may register for; the simulated client sends the first six.
const char* const kEvents[] = {
    "notifytalkstatuschange",    "notifycliententerview",  "notifyclientleftview",
    "notifyclientmoved",         "notifyclientupdated",    "notifyconnectstatuschange",
    "notifytextmessage",         "notifyclientpoke",       "notifychannelcreated",
    "notifychanneldeleted",      "notifychanneledited",    "notifychannelmoved",
    "notifyserveredited",        "notifyserverupdated",    "notifycurrentserverconnectionchanged",
    "notifyclientchatcomposing", "notifyclientchatclosed", "channellist",
    "channellistfinished",       "notifymessage",          "notifymessagelist",
    "notifyclientids",           "notifyconnectioninfo",   "notifychannelsubscribed",
    "notifychannelunsubscribed",
};

// Exact, case-sensitive match by linear search.
bool listed(const std::string& name, const char* const* begin, const char* const* end) {
    return std::any_of(begin, end, [&](const char* n) { return name == n; });
}

// Every reply line and notification line gets the protocol's line end here.
std::string line(const std::string& text) {
    return text + std::string(kLineEnd);
}

// Every answer ends with one such error line, including success (kOk).
std::string reply(const Error& e) {
    return line(query::errorLine(e.id, e.message));
}

std::string handlerPair() {
    return pair("schandlerid", kHandler);
}

// Takes four entries from version(): three version parts, then the build. For example {3, 5, 6,
// 123} gives "3.5.6 [Build: 123]".
std::string clientVersion(const ClientState& state) {
    const int32_t* v = state.version();
    return std::to_string(v[0]) + '.' + std::to_string(v[1]) + '.' + std::to_string(v[2]) +
           " [Build: " + std::to_string(v[3]) + ']';
}

// Derived only from the id, so clientlist, clientvariable and the enter-view event all show the
// same identifier for a client.
std::string uniqueId(int32_t id) {
    return "simulated" + std::to_string(id) + "AAAAAAAAAAA=";
}

// What the query face sees of the state.
struct View {
    // Copied from ClientState::connected() so that notificationsBetween can compare two snapshots.
    bool connected = false;
    std::vector<int32_t> order; // as the client lists them, itself first
    std::map<int32_t, ClientState::Player> clients;
    std::vector<int32_t> talking; // in the order they started
};

// When an id appears more than once among the players, only its first entry is kept, both in the
// map and in the order. Speakers not among the players are dropped, so no talk event or talking
// flag refers to a client the peer cannot see.
View viewOf(const ClientState& state) {
    View v;
    v.connected = state.connected();
    for (const ClientState::Player& p : state.allPlayers()) {
        if (v.clients.emplace(p.id, p).second) {
            v.order.push_back(p.id);
        }
    }
    // Only those the client sees can be heard.
    for (const int32_t id : state.speakers()) {
        if (v.clients.count(id)) {
            v.talking.push_back(id);
        }
    }
    return v;
}

// Linear search over the talking list.
bool isTalking(const View& v, int32_t id) {
    return std::find(v.talking.begin(), v.talking.end(), id) != v.talking.end();
}

std::string voiceFields(bool talking) {
    return pair("client_flag_talking", talking ? 1 : 0) +
           " client_input_muted=0 client_output_muted=0 client_outputonly_muted=0"
           " client_input_hardware=1 client_output_hardware=1 client_talk_power=0"
           " client_is_talker=0 client_is_priority_speaker=0 client_is_recording=0"
           " client_is_channel_commander=0";
}

// Builds the whole event line, handler included, because it is pushed directly rather than through
// add. The same line serves both the initial connection burst and later arrivals.
std::string enterView(const ClientState::Player& p) {
    return "notifycliententerview " + handlerPair() + " cfid=0 " + pair("ctid", p.channel) +
           " reasonid=0 " + pair("clid", p.id) + ' ' +
           pair("client_unique_identifier", uniqueId(p.id)) + ' ' +
           pair("client_nickname", p.nickname) +
           " client_input_muted=0 client_output_muted=0 client_outputonly_muted=0"
           " client_input_hardware=1 client_output_hardware=1 client_meta_data"
           " client_is_recording=0 " +
           pair("client_database_id", p.id) +
           " client_channel_group_id=8 client_servergroups=8 client_away=0"
           " client_away_message client_type=0 client_talk_power=0 client_is_talker=0"
           " client_is_priority_speaker=0 client_is_channel_commander=0 client_country";
}

} // namespace

// Returns the event lines a real client would send between two states. If both states are
// disconnected, nothing is sent. On connecting, it sends a status sequence with the enter views
// and the current talkers. On disconnecting, it sends only "disconnected". Otherwise the order is:
// left, entered, moved, renamed, stopped talking, started talking. For example, before {1 in
// channel 2, 5 in 2} and after {1 in 2, 5 in 3, 7 in 2} give an enter view for 7, then a move of 5
// with ctid=3.
std::vector<Notification> notificationsBetween(const ClientState& before,
                                               const ClientState& after) {
    std::vector<Notification> out;
    if (!before.connected() && !after.connected()) {
        return out;
    }
    const View b = viewOf(before);
    const View a = viewOf(after);
    // A Notification keeps the bare event name, which is used to filter by registration, apart
    // from the full line, which has no line end yet.
    const auto add = [&](const char* event, const std::string& rest) {
        out.push_back({event, std::string(event) + ' ' + handlerPair() + ' ' + rest});
    };
    const auto status = [&](const char* s) {
        add("notifyconnectstatuschange", std::string("status=") + s + " error=0");
    };
    const auto talk = [&](int32_t id, bool on) {
        add("notifytalkstatuschange",
            pair("status", on ? 1 : 0) + " isreceivedwhisper=0 " + pair("clid", id));
    };
    const auto enter = [&](const ClientState::Player& p) {
        out.push_back({"notifycliententerview", enterView(p)});
    };

    if (!b.connected) {
        status("connecting");
        status("connected");
        status("connection_establishing");
        for (const int32_t id : a.order) {
            // Self is skipped only in this connecting burst; in the diffs below, a self id that
            // newly appears is reported like any other.
            if (id != after.self().id) { // the client does not see itself enter
                enter(a.clients.at(id));
            }
        }
        status("connection_established");
        // Talkers already speaking on connect are reported only after the connection is
        // established.
        for (const int32_t id : a.talking) {
            talk(id, true);
        }
        return out;
    }
    if (!a.connected) {
        status("disconnected");
        return out;
    }

    // Leaving reports the channel the client was in before, as cfid.
    for (const int32_t id : b.order) {
        if (!a.clients.count(id)) {
            add("notifyclientleftview", pair("cfid", b.clients.at(id).channel) +
                                            " ctid=0 reasonid=8 reasonmsg=leaving " +
                                            pair("clid", id));
        }
    }
    for (const int32_t id : a.order) {
        if (!b.clients.count(id)) {
            enter(a.clients.at(id));
        }
    }
    for (const int32_t id : a.order) {
        const auto was = b.clients.find(id);
        if (was != b.clients.end() && was->second.channel != a.clients.at(id).channel) {
            add("notifyclientmoved",
                pair("ctid", a.clients.at(id).channel) + " reasonid=0 " + pair("clid", id));
        }
    }
    for (const int32_t id : a.order) {
        const auto was = b.clients.find(id);
        if (was != b.clients.end() && was->second.nickname != a.clients.at(id).nickname) {
            add("notifyclientupdated",
                pair("clid", id) + ' ' + pair("client_nickname", a.clients.at(id).nickname));
        }
    }
    // Only clients still visible get a stop event; those who left get only the left-view line.
    for (const int32_t id : b.talking) {
        if (a.clients.count(id) && !isTalking(a, id)) {
            talk(id, false);
        }
    }
    // Newly entered clients who are speaking get a start event here, after their enter view.
    for (const int32_t id : a.talking) {
        if (!isTalking(b, id)) {
            talk(id, true);
        }
    }
    return out;
}

// The key is compared by "auth" for this one connection.
ClientQuerySession::ClientQuerySession(std::string apiKey) : apiKey_(std::move(apiKey)) {}

// Placed in the peer's output on accept, so it is the first thing the peer reads, before any
// command.
std::string ClientQuerySession::greeting() {
    return line("TS3 Client") +
           line("Welcome to the TeamSpeak 3 ClientQuery interface of the simulated client, "
                "type \"help\" for a list of commands and \"help <command>\" for information "
                "on a specific command.") +
           line("Use the \"auth\" command to authenticate yourself. The API key is the one "
                "given with --apikey.") +
           line("selected " + handlerPair());
}

// A false return, when the reader reports an overlong line, makes servicePeer drop the peer.
bool ClientQuerySession::receive(const char* data, size_t size) {
    reader_.append(data, size);
    return !reader_.overlong();
}

// Registering requires authentication, and "any" stands for every event.
bool ClientQuerySession::wants(const std::string& event) const {
    return authenticated_ && (events_.count("any") || events_.count(event));
}

// Checks run in this order: empty request, unknown name, then the unauthenticated commands (quit,
// help, auth), then the authentication gate, then the handler commands, then a failure injected by
// the state, then the connection check. An empty name yields an empty string, so blank lines get
// no reply at all.
std::string ClientQuerySession::answer(const std::string& text, const ClientState& state) {
    const query::Request r = query::parseRequest(text);
    if (r.name.empty()) {
        return {};
    }
    if (!listed(r.name, std::begin(kCommands), std::end(kCommands))) {
        return reply(kCommandNotFound);
    }
    if (r.name == "quit") {
        // servicePeer reads quitting() right after this call; the peer then stops being read from
        // and is closed once this reply has been sent.
        quitting_ = true;
        return reply(kOk);
    }
    if (r.name == "help") {
        std::string out = line("The simulated client answers these commands:");
        for (const char* c : kCommands) {
            out += line(std::string("  ") + c);
        }
        return out + reply(kOk);
    }
    if (r.name == "auth") {
        const std::optional<std::string> key = r.value("apikey");
        if (!key) {
            return reply(kMissingParameter);
        }
        // A wrong key does not reset an earlier successful authentication.
        if (*key != apiKey_) {
            return reply(kInvalidParameter);
        }
        authenticated_ = true;
        return reply(kOk);
    }
    if (!authenticated_) {
        return reply(kNotPossible);
    }

    // Commands about the handler itself work without a server connection.
    const std::optional<std::string> handler = r.value("schandlerid");
    // The handler is read before this branch, but currentschandlerid ignores it.
    if (r.name == "currentschandlerid") {
        return line(handlerPair()) + reply(kOk);
    }
    if (r.name == "use") {
        // With no schandlerid given, "use" still selects kHandler.
        if (handler && *handler != std::to_string(kHandler)) {
            return reply(kInvalidHandler);
        }
        return line("selected " + handlerPair()) + reply(kOk);
    }
    if (r.name == "clientnotifyregister") {
        const std::optional<std::string> event = r.value("event");
        if (!handler || !event) {
            return reply(kMissingParameter);
        }
        if (*handler != "0" && *handler != std::to_string(kHandler)) {
            return reply(kInvalidHandler);
        }
        if (*event != "any" && !listed(*event, std::begin(kEvents), std::end(kEvents))) {
            return reply(kInvalidParameter);
        }
        // A set, so registering the same event twice has no effect; "any" is stored as a name, and
        // wants() checks for it.
        events_.insert(*event);
        return reply(kOk);
    }
    if (r.name == "clientnotifyunregister") {
        // Clears every registration, whatever parameters were given.
        events_.clear();
        return reply(kOk);
    }

    // A client that lost its server without a word answers the reads with another error than
    // "not connected", and tells nothing else.
    if (const ClientState::Failing* failing = state.failing(r.name)) {
        // Only the injected error line is returned, with no kOk after it, and this takes
        // precedence over the not-connected answer.
        return line(query::errorLine(failing->code, failing->text));
    }
    if (!state.connected()) {
        return reply(kNotConnectedError);
    }
    // Built once, so every read answer below uses one consistent snapshot.
    const View v = viewOf(state);
    if (r.name == "whoami") {
        return line(pair("clid", state.self().id) + ' ' + pair("cid", state.self().channel)) +
               reply(kOk);
    }
    // Entries are separated by '|', in the client's order, and each option adds its fields to
    // every entry. With no visible clients, an empty line comes before the ok.
    if (r.name == "clientlist") {
        std::string items;
        for (const int32_t id : v.order) {
            const ClientState::Player& p = v.clients.at(id);
            if (!items.empty()) {
                items += '|';
            }
            items += pair("clid", p.id) + ' ' + pair("cid", p.channel) + ' ' +
                     pair("client_database_id", p.id) + ' ' + pair("client_nickname", p.nickname) +
                     " client_type=0";
            if (r.hasOption("uid")) {
                items += ' ' + pair("client_unique_identifier", uniqueId(p.id));
            }
            if (r.hasOption("away")) {
                items += " client_away=0 client_away_message";
            }
            if (r.hasOption("voice")) {
                items += ' ' + voiceFields(isTalking(v, p.id));
            }
            if (r.hasOption("groups")) {
                items += " client_servergroups=8 client_channel_group_id=8 " +
                         pair("client_channel_group_inherited_channel_id", p.channel);
            }
            if (r.hasOption("info")) {
                items +=
                    ' ' + pair("client_version", clientVersion(state)) + " client_platform=Linux";
            }
            if (r.hasOption("icon")) {
                items += " client_icon_id=0";
            }
            if (r.hasOption("country")) {
                items += " client_country";
            }
        }
        return line(items) + reply(kOk);
    }
    if (r.name == "servervariable") {
        // Any unknown name fails the whole command, and the fields built so far are discarded.
        // Channels online counts the distinct channels holding at least one visible client:
        // clients in channels 2, 2 and 3 give 2.
        const std::vector<std::string> names = r.bareWords();
        if (names.empty()) {
            return reply(kMissingParameter);
        }
        std::set<int32_t> channels;
        for (const auto& [id, p] : v.clients) {
            channels.insert(p.channel);
        }
        std::string out;
        for (const std::string& name : names) {
            std::string field;
            if (name == "virtualserver_name") {
                field = pair(name, state.serverName());
            } else if (name == "virtualserver_welcomemessage") {
                field = pair(name, state.welcome());
            } else if (name == "virtualserver_platform") {
                field = pair(name, state.platform());
            } else if (name == "virtualserver_version") {
                field = pair(name, kServerVersion);
            } else if (name == "virtualserver_maxclients") {
                field = pair(name, kMaxClients);
            } else if (name == "virtualserver_clientsonline") {
                field = pair(name, static_cast<long long>(v.clients.size()));
            } else if (name == "virtualserver_channelsonline") {
                field = pair(name, static_cast<long long>(channels.size()));
            } else {
                return reply(kInvalidParameter);
            }
            out += (out.empty() ? "" : " ") + field;
        }
        return line(out) + reply(kOk);
    }
    if (r.name == "serverconnectinfo") {
        const std::string& address = state.address();
        // Splits at the last colon: "host:1234" gives ip=host port=1234. With no colon, the whole
        // address is the host and the port is 9987.
        const size_t colon = address.rfind(':');
        const std::string host = address.substr(0, colon);
        const std::string port = colon == std::string::npos ? "9987" : address.substr(colon + 1);
        return line(pair("ip", host) + ' ' + pair("port", port) + " password") + reply(kOk);
    }
    if (r.name == "clientvariable") {
        // Ids are matched as decimal text, so "05" does not find client 5. An unknown id or
        // variable name fails the whole command. With no names given, each entry is only its clid.
        const std::vector<std::string> ids = r.values("clid");
        const std::vector<std::string> names = r.bareWords();
        if (ids.empty()) {
            return reply(kMissingParameter);
        }
        std::string items;
        for (const std::string& idText : ids) {
            const auto found = std::find_if(v.clients.begin(), v.clients.end(), [&](const auto& c) {
                return std::to_string(c.first) == idText;
            });
            if (found == v.clients.end()) {
                return reply(kInvalidClientId);
            }
            const ClientState::Player& p = found->second;
            std::string item = pair("clid", p.id);
            for (const std::string& name : names) {
                if (name == "client_version") {
                    item += ' ' + pair(name, clientVersion(state));
                } else if (name == "client_platform") {
                    item += ' ' + pair(name, "Linux");
                } else if (name == "client_nickname") {
                    item += ' ' + pair(name, p.nickname);
                } else if (name == "client_type") {
                    item += ' ' + pair(name, 0);
                } else if (name == "client_database_id") {
                    item += ' ' + pair(name, p.id);
                } else if (name == "client_unique_identifier") {
                    item += ' ' + pair(name, uniqueId(p.id));
                } else if (name == "client_flag_talking") {
                    item += ' ' + pair(name, isTalking(v, p.id) ? 1 : 0);
                } else if (name == "client_input_muted" || name == "client_output_muted" ||
                           name == "client_away") {
                    item += ' ' + pair(name, 0);
                } else {
                    return reply(kInvalidParameter);
                }
            }
            items += (items.empty() ? "" : "|") + item;
        }
        return line(items) + reply(kOk);
    }
    return reply(kCommandNotFound); // listed but not served: cannot happen
}

// Closes every remaining peer socket and, if it was opened, the listener.
ClientQueryFace::~ClientQueryFace() {
    for (const Peer& p : peers_) {
        close(p.fd);
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
}

// Returns an empty string on success, or the error text. On failure listenFd_ is left at -1. Port
// 0 lets the kernel pick a port, which getsockname reads back into port_.
std::string ClientQueryFace::listen(uint16_t port) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        return std::string("socket: ") + std::strerror(errno);
    }
    const int on = 1;
    // Lets the port be bound again soon after a previous listener closed; a failure here is
    // ignored.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never reachable from elsewhere
    const std::string where = "127.0.0.1:" + std::to_string(port);
    if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        const std::string why = where + ": " + std::strerror(errno);
        close(listenFd_);
        listenFd_ = -1;
        return why;
    }
    socklen_t length = sizeof(address);
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    return {};
}

// Only appends to the output; bytes are sent in servicePeer.
void ClientQueryFace::queue(Peer& peer, const std::string& text) {
    peer.out += text;
}

// Runs until accept4 fails, which for this nonblocking listener includes running out of pending
// connections, so each round drains the backlog.
void ClientQueryFace::acceptPeers() {
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        if (peers_.size() >= kMaxPeers) {
            close(fd);
            continue;
        }
        Peer peer{fd, ClientQuerySession(apiKey_)};
        peer.out = ClientQuerySession::greeting();
        peers_.push_back(std::move(peer));
    }
}

// The listener always sits at index 0, and peers follow in peers_ order. POLLIN is withheld from a
// peer that is closing or has kMaxBufferedBytes of unread commands, and POLLOUT is requested only
// while output is unsent. A held answer lowers wake to its due time, but never below now.
// polledPeers_ records how many peers have entries.
void ClientQueryFace::prepare(std::vector<pollfd>& fds, Clock::time_point now,
                              Clock::time_point& wake) {
    fds.push_back({listenFd_, POLLIN, 0});
    for (const Peer& p : peers_) {
        short events = 0;
        if (!p.closing && p.session.buffered() < kMaxBufferedBytes) {
            events |= POLLIN;
        }
        if (p.sent < p.out.size()) {
            events |= POLLOUT;
        }
        if (p.held) {
            wake = std::min(wake, std::max(p.due, now));
        }
        fds.push_back({p.fd, events, 0});
    }
    polledPeers_ = peers_.size();
}

// Returns false when the peer must be closed. The steps are: read once, then answer lines, then
// send as much as possible, then apply the closing and size limits.
bool ClientQueryFace::servicePeer(Peer& p, short events, Clock::time_point now,
                                  const ClientState& state) {
    if (events & (POLLIN | POLLHUP | POLLERR)) {
        if (p.closing) {
            return false; // gone before the last reply was read
        }
        char buffer[16384];
        const ssize_t n = recv(p.fd, buffer, sizeof(buffer), 0);
        // Zero means the peer closed its side; EAGAIN and EINTR only mean that nothing was read
        // this time.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return false;
        }
        if (n > 0 && !p.session.receive(buffer, size_t(n))) {
            return false;
        }
    }
    // A stalled answer sets held with a due time later than now, so the next pass breaks. This
    // keeps at most one answer held, and later commands wait in the reader's buffer.
    for (;;) {
        if (p.held) {
            if (now < p.due) {
                break;
            }
            queue(p, *p.held);
            p.held.reset();
        }
        if (p.closing || p.out.size() - p.sent > kPauseUnsentBytes) {
            break;
        }
        const std::optional<std::string> command = p.session.nextLine();
        if (!command) {
            break;
        }
        std::string answer = p.session.answer(*command, state);
        p.closing = p.session.quitting();
        // Only non-empty answers are delayed, by the state's stallMs; an empty answer queues
        // nothing.
        if (state.stallMs() > 0 && !answer.empty()) {
            p.held = std::move(answer);
            p.due = now + std::chrono::milliseconds(state.stallMs());
        } else {
            queue(p, answer);
        }
    }
    while (p.sent < p.out.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
        const ssize_t n = send(p.fd, p.out.data() + p.sent, p.out.size() - p.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                break;
            }
            return false;
        }
        p.sent += size_t(n);
    }
    // Resetting once everything is sent keeps out from growing, and keeps sent as an offset into
    // it.
    if (p.sent == p.out.size()) {
        p.out.clear();
        p.sent = 0;
    }
    // A quitting peer is dropped only after its held answer, the quit reply and everything before
    // them have been sent.
    if (p.closing && !p.held && p.out.empty()) {
        return false;
    }
    return p.out.size() - p.sent <= kMaxUnsentBytes;
}

// fds must come from this round's prepare. Peers past polledPeers_ get no events but are still
// serviced, so their held answers and output move on. Peers keep their order, and dropped ones are
// closed here. New connections are accepted last, so they are first serviced next round.
void ClientQueryFace::service(const pollfd* fds, Clock::time_point now, const ClientState& state) {
    std::vector<Peer> kept;
    kept.reserve(peers_.size());
    for (size_t i = 0; i < peers_.size(); ++i) {
        // Offset by one because the listener occupies fds[0].
        const short events = i < polledPeers_ ? fds[1 + i].revents : 0;
        if (servicePeer(peers_[i], events, now, state)) {
            kept.push_back(std::move(peers_[i]));
        } else {
            close(peers_[i].fd);
        }
    }
    peers_ = std::move(kept);
    if (fds[0].revents & POLLIN) {
        acceptPeers();
    }
}

// The diff is computed once and shared by all peers. Each peer gets only the events it registered
// for, queued now and sent on its next service.
void ClientQueryFace::stateChanged(const ClientState& before, const ClientState& after) {
    if (peers_.empty()) {
        return;
    }
    const std::vector<Notification> notifications = notificationsBetween(before, after);
    for (Peer& p : peers_) {
        for (const Notification& n : notifications) {
            if (p.session.wants(n.event)) {
                queue(p, line(n.line));
            }
        }
    }
}

} // namespace tsremote
