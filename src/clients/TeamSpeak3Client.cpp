/*
 * Follows a TeamSpeak 3 client over its line-based query connection. A connection passes through
 * Greeting (waiting for the selected line that names the tab), Authenticating (the API key,
 * retried when refused) and Ready, and drops to Idle on any loss. Commands are queued and written
 * one at a time; each reply's data lines are gathered until its error line completes it. While
 * Ready, resync reads the whole state as a chain of commands, notifications patch the rows between
 * reads, and every change ends in publish, which picks the snapshot from the stage and connected_.
 */
#include "TeamSpeak3Client.h"

#include "ClientVersion.h"
#include "EightBitText.h"

#include <algorithm>

namespace {

// whoami's answer while the tab in use is not connected to a server.
constexpr long long kNotConnectedError = 1794;
// An answer that is not the interface's own: the connection is given up.
constexpr long long kNoAnswer = -1;

// All are registered with schandlerid=0, so handleEvent must drop the events of tabs other than
// the one in use.
const char* const kEvents[] = {
    "notifytalkstatuschange",
    "notifycliententerview",
    "notifyclientleftview",
    "notifyclientmoved",
    "notifyclientupdated",
    "notifyconnectstatuschange",
    "notifycurrentserverconnectionchanged",
};

QString text(const QByteArray& utf8) {
    return QString::fromUtf8(utf8);
}

// A value out of range becomes the nearest int32 limit: 5000000000 gives 2147483647.
int32_t toInt32(long long n) {
    return int32_t(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
}

QByteArray notRunningText(const QString& endpoint) {
    return QStringLiteral("No TeamSpeak 3 client answers at %1").arg(endpoint).toLocal8Bit();
}

} // namespace

// deadline_ guards both the greeting and each reply; when it fires, the socket is aborted and the
// whole connection state is reset.
TeamSpeak3Client::TeamSpeak3Client(QString host, quint16 port, std::function<QByteArray()> key)
    : NetworkBackend(host, port, notRunningText(host + QLatin1Char(':') + QString::number(port))),
      key_(std::move(key)) {
    authRetry_.setSingleShot(true);
    connect(&authRetry_, &QTimer::timeout, this, &TeamSpeak3Client::authenticate);
    // While Ready, the full read repeats at kResyncMs, so rows built from events alone are rebuilt
    // regularly.
    resync_.setInterval(kResyncMs);
    connect(&resync_, &QTimer::timeout, this, &TeamSpeak3Client::resync);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (socket_) {
            socket_->abort();
        }
        connectionLost();
    });
}

// Each attempt starts afresh at Greeting with an empty buffer, and the greeting must arrive within
// kGreetingTimeoutMs.
void TeamSpeak3Client::open() {
    stage_ = Stage::Greeting;
    buffer_.clear();
    deadline_.start(kGreetingTimeoutMs);
    if (writer) {
        return; // fed by hand
    }
    // The socket is made once and reused by later attempts, so its signals are connected only
    // once.
    if (!socket_) {
        socket_ = new QTcpSocket(this);
        adopt(socket_);
        connect(socket_, &QTcpSocket::readyRead, this, [this] {
            // Read in pieces: a peer that sends without end must not make one huge buffer.
            while (socket_ && socket_->bytesAvailable() > 0 && stage_ != Stage::Idle) {
                receive(socket_->read(64 * 1024));
            }
        });
        connect(socket_, &QTcpSocket::disconnected, this, &TeamSpeak3Client::connectionLost);
        connect(socket_, &QTcpSocket::errorOccurred, this, &TeamSpeak3Client::connectionLost);
    }
    socket_->connectToHost(host_, port_);
}

// The deadline, a disconnect and a socket error may each report the same loss; only the first
// resets anything.
void TeamSpeak3Client::connectionLost() {
    if (stage_ == Stage::Idle) {
        return;
    }
    stage_ = Stage::Idle;
    // Resync callbacks still arriving from the old connection see a new epoch and do nothing.
    newEpoch();
    deadline_.stop();
    authRetry_.stop();
    resync_.stop();
    queue_.clear();
    inFlight_ = false;
    replyData_.clear();
    syncing_ = false;
    buffer_.clear();
    if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState) {
        socket_->abort();
    }
    forgetServer();
    clientVersion_ = {};
    failedReads_ = 0;
    publish(); // the next attempt is made when the speakers are read again
}

// A line cut off at the end of the bytes stays in buffer_ until the rest arrives.
void TeamSpeak3Client::receive(QByteArrayView bytes) {
    buffer_.append(bytes);
    qsizetype start = 0;
    // Example: buffer "a\n\rb\n\rc" handles "a", then "\rb" trimmed to "b", and leaves "\rc"
    // waiting.
    while (stage_ != Stage::Idle) {
        const qsizetype end = buffer_.indexOf('\n', start);
        if (end < 0) {
            break;
        }
        QByteArrayView line = QByteArrayView(buffer_).sliced(start, end - start);
        start = end + 1;
        // Lines end in "\n\r": the return comes at the start of the next one.
        while (!line.isEmpty() && line.front() == '\r') {
            line = line.sliced(1);
        }
        while (!line.isEmpty() && line.back() == '\r') {
            line.chop(1);
        }
        if (!line.isEmpty()) {
            handleLine(line);
        }
    }
    if (stage_ == Stage::Idle) {
        return; // the connection ended while a line was handled
    }
    // Only the handled lines are removed; an unfinished line longer than kMaxLineBytes ends the
    // connection rather than let the buffer grow.
    buffer_.remove(0, start);
    if (buffer_.size() > kMaxLineBytes) {
        connectionLost();
    }
}

// After the greeting, a line is told apart by its name: notifications, the error line that ends
// the command in flight, and name-less data lines belonging to that command's reply.
void TeamSpeak3Client::handleLine(QByteArrayView text) {
    if (stage_ == Stage::Greeting) {
        // The greeting's last line names the tab in use; the lines before it vary by version.
        if (!text.startsWith("selected ")) {
            return;
        }
        const query::Line line = query::parse(text);
        schandler_ = line.items.empty() ? 0 : int(line.items[0].number("schandlerid"));
        stage_ = Stage::Authenticating;
        deadline_.stop();
        publish();
        authenticate();
        return;
    }
    query::Line line = query::parse(text);
    if (line.name.startsWith("notify")) {
        handleEvent(line);
    } else if (line.name == "error") {
        finishCommand(line.items.empty() ? kNoAnswer : line.items[0].number("id", kNoAnswer));
    } else if (line.name.isEmpty() && inFlight_) {
        for (query::Item& item : line.items) {
            // Bounded as the rows are, the local user's row taken wherever it comes.
            if (replyData_.size() < ClientRows::kMax ||
                (readingSelf_ >= 0 && item.number("clid", -1) == readingSelf_)) {
                replyData_.push_back(std::move(item));
            }
        }
    }
}

// Commands run strictly in order: a new one is written at once only while none awaits its reply.
void TeamSpeak3Client::send(QByteArray command, Done done) {
    queue_.push_back({std::move(command), std::move(done)});
    if (!inFlight_) {
        writeNext();
    }
}

void TeamSpeak3Client::writeNext() {
    if (queue_.empty() || stage_ == Stage::Idle) {
        return;
    }
    // replyData_ is cleared so that only data lines after this write count as its reply, and the
    // reply deadline restarts for each command.
    inFlight_ = true;
    replyData_.clear();
    deadline_.start(kReplyTimeoutMs);
    const QByteArray bytes = queue_.front().command + '\n';
    if (writer) {
        writer(bytes);
    } else if (socket_) {
        socket_->write(bytes);
    }
}

// The entry is moved out and inFlight_ cleared before its callback runs, since the callback may
// send commands; if it did, writeNext has already run and is not repeated.
void TeamSpeak3Client::finishCommand(long long error) {
    if (!inFlight_ || queue_.empty()) {
        return; // an answer nobody asked for
    }
    deadline_.stop();
    Pending done = std::move(queue_.front());
    queue_.pop_front();
    inFlight_ = false;
    const std::vector<query::Item> data = std::move(replyData_);
    replyData_.clear();
    if (done.done) {
        done.done(data, error);
    }
    if (stage_ != Stage::Idle && !inFlight_) {
        writeNext();
    }
}

// Runs on entering Authenticating and on each retry, and does nothing once the stage has moved on.
// The key is asked anew from key_ at each try, and an empty key is sent when key_ is unset.
void TeamSpeak3Client::authenticate() {
    if (stage_ != Stage::Authenticating) {
        return;
    }
    send("auth apikey=" + query::escape(key_ ? key_() : QByteArray()),
         [this](const std::vector<query::Item>&, long long error) {
             if (error != 0) {
                 emit traced(name() + QStringLiteral(" refused the API key"));
                 authRetry_.start(kAuthRetryMs);
                 return;
             }
             stage_ = Stage::Ready;
             registerEvents();
             resync();
             resync_.start();
         });
}

void TeamSpeak3Client::registerEvents() {
    for (const char* event : kEvents) {
        send(QByteArray("clientnotifyregister schandlerid=0 event=") + event);
    }
}

// The commands of one read share found: whoami decides whether the tab is connected and which
// client is the local user, and the later replies use their data only when it is. syncing_ stays
// set until the chain's last reply, so reads never overlap.
void TeamSpeak3Client::resync() {
    if (stage_ != Stage::Ready || syncing_) {
        return;
    }
    syncing_ = true;
    struct Found {
        bool connected = false;
        bool failed = false;
        int32_t self = -1;
        uint64_t epoch;
    };
    // The epoch noted here tells each reply whether the connection or tab changed since the read
    // began.
    auto found = std::make_shared<Found>(Found{false, false, -1, epoch()});
    // Whether an answer still belongs to this read.
    auto current = [this, found] { return SnapshotBackend::current(found->epoch); };
    // A read that fails counts once, however many of its commands fail.
    auto failed = [this, found] {
        if (!found->failed) {
            found->failed = true;
            readFailed();
        }
    };
    send("whoami",
         [this, found, current, failed](const std::vector<query::Item>& data, long long error) {
             if (!current()) {
                 return;
             }
             if (error == 0 && !data.empty() && data[0].has("clid")) {
                 found->connected = true;
                 found->self = toInt32(data[0].number("clid", -1));
                 // Lets handleLine keep the local user's row in the client list even past
                 // ClientRows::kMax.
                 readingSelf_ = found->self;
             } else if (error == kNotConnectedError) {
                 failedReads_ = 0;
                 forgetServer();
                 publish();
             } else {
                 failed();
             }
         });
    send("clientlist -voice",
         [this, found, current, failed](const std::vector<query::Item>& data, long long error) {
             // Cleared first, even for a stale reply, so the replies after this one are bounded by
             // the row limit alone.
             readingSelf_ = -1;
             if (!current() || !found->connected) {
                 return;
             }
             if (error != 0) {
                 failed();
                 return;
             }
             // The rows are rebuilt from scratch; rowFrom leaves out clients of any type but 0.
             rows_.clear();
             rows_.setSelf(found->self);
             for (const query::Item& item : data) {
                 if (auto row = rowFrom(item)) {
                     rows_.put(std::move(*row));
                 }
             }
             publish();
         });
    send("servervariable virtualserver_name virtualserver_welcomemessage virtualserver_platform "
         "virtualserver_version virtualserver_maxclients virtualserver_clientsonline "
         "virtualserver_channelsonline",
         [this, found, current](const std::vector<query::Item>& data, long long error) {
             // The server variables are not required: a failure here neither counts as a failed
             // read nor stops the chain.
             if (!current() || !found->connected || error != 0 || data.empty()) {
                 return;
             }
             const query::Item& s = data[0];
             server_.name =
                 eightBit::cut(text(s.value("virtualserver_name")), eightBit::kServerNameBytes);
             server_.welcome = eightBit::cut(text(s.value("virtualserver_welcomemessage")),
                                             eightBit::kWelcomeBytes);
             server_.platform =
                 eightBit::cut(text(s.value("virtualserver_platform")), eightBit::kPlatformBytes);
             server_.version = parseVersion(s.value("virtualserver_version"));
             server_.maximumUsers = toInt32(s.number("virtualserver_maxclients"));
             server_.players = toInt32(s.number("virtualserver_clientsonline"));
             server_.channels = toInt32(s.number("virtualserver_channelsonline"));
             publish();
         });
    send("serverconnectinfo",
         [this, found, current](const std::vector<query::Item>& data, long long error) {
             if (!current()) {
                 return;
             }
             // The address is ip:port when a port is given, else the ip alone; hostName gets the
             // ip as well.
             if (found->connected && error == 0 && !data.empty() && data[0].has("ip")) {
                 const QString ip = text(data[0].value("ip"));
                 QString address = ip;
                 if (data[0].has("port")) {
                     address += QLatin1Char(':') + text(data[0].value("port"));
                 }
                 server_.address = eightBit::cut(address, eightBit::kAddressBytes);
                 server_.hostName = eightBit::cut(ip, eightBit::kHostNameBytes);
             }
             if (!found->connected) {
                 syncing_ = false;
                 return;
             }
             // Nested so that the version is asked only after the connect info has answered, for
             // the clid found by whoami.
             send("clientvariable clid=" + QByteArray::number(found->self) + " client_version",
                  [this, found, current](const std::vector<query::Item>& data, long long error) {
                      if (!current()) {
                          return;
                      }
                      syncing_ = false;
                      if (error == 0 && !data.empty()) {
                          clientVersion_ = parseVersion(data[0].value("client_version"));
                      }
                      // A read in which whoami or the client list failed leaves connected_ and the
                      // failure count as they were.
                      if (!found->failed) {
                          failedReads_ = 0;
                          // Connected only once everything the status line reads is known.
                          connected_ = true;
                      }
                      publish();
                  });
         });
}

// The server is forgotten only after kFailedReadsToDisconnect failed reads in a row, and only
// while it is followed; a read without failures resets the count.
void TeamSpeak3Client::readFailed() {
    if (++failedReads_ >= kFailedReadsToDisconnect && connected_) {
        forgetServer();
        publish();
    }
}

void TeamSpeak3Client::handleEvent(const query::Line& line) {
    if (line.items.empty() || stage_ != Stage::Ready) {
        return;
    }
    const query::Item& first = line.items[0];
    // On a switch of tabs the epoch moves on, so replies for the old tab are ignored; use points
    // the query at the new tab, and the fresh read is queued behind it.
    if (line.name == "notifycurrentserverconnectionchanged") {
        const int tab = int(first.number("schandlerid", schandler_));
        if (tab == schandler_) {
            return;
        }
        schandler_ = tab;
        nextTab();
        newEpoch();
        failedReads_ = 0;
        forgetServer();
        publish();
        send("use schandlerid=" + QByteArray::number(tab));
        syncing_ = false; // what a read under way returns is the old tab's; read again
        resync();
        return;
    }
    // Events of other tabs are not ours.
    if (first.has("schandlerid") && first.number("schandlerid") != schandler_) {
        return;
    }
    if (line.name == "notifyconnectstatuschange") {
        const QByteArray status = first.value("status");
        // An established connection starts a full read; a disconnect drops the server at once.
        if (status == "connection_established") {
            resync();
        } else if (status == "disconnected") {
            forgetServer();
            publish();
        }
        return;
    }
    bool changed = false;
    // A notification may carry several clients, one per item.
    for (const query::Item& item : line.items) {
        const int32_t clid = toInt32(item.number("clid", -1));
        if (clid < 0) {
            continue;
        }
        ClientRow* known = rows_.find(clid);
        if (line.name == "notifytalkstatuschange") {
            // Talk, move and update events change only rows already known; enterview adds a row
            // and leftview removes one.
            if (known) {
                known->talking = item.number("status") == 1;
                changed = true;
            }
        } else if (line.name == "notifycliententerview") {
            if (auto entered = rowFrom(item)) {
                // The channel entered is ctid when present, else the cid the row was read with.
                entered->channel = toInt32(item.number("ctid", entered->channel));
                rows_.put(std::move(*entered));
                changed = true;
            }
        } else if (line.name == "notifyclientleftview") {
            rows_.remove(clid);
            changed = true;
        } else if (line.name == "notifyclientmoved") {
            if (known && item.has("ctid")) {
                known->channel = toInt32(item.number("ctid"));
                changed = true;
            }
        } else if (line.name == "notifyclientupdated") {
            if (known && item.has("client_nickname")) {
                known->nickname =
                    eightBit::cut(text(item.value("client_nickname")), eightBit::kNicknameBytes);
                changed = true;
            }
        }
    }
    if (changed) {
        publish();
    }
}

// Only items with client_type 0 become rows, with the nickname cut to the nickname limit and
// talking when client_flag_talking is 1.
std::optional<ClientRow> TeamSpeak3Client::rowFrom(const query::Item& item) {
    if (item.number("client_type") != 0) {
        return std::nullopt;
    }
    ClientRow r;
    r.id = toInt32(item.number("clid"));
    r.channel = toInt32(item.number("cid"));
    r.nickname = eightBit::cut(text(item.value("client_nickname")), eightBit::kNicknameBytes);
    r.talking = item.number("client_flag_talking") == 1;
    return r;
}

// With connected_ false and no local user, publish gives at most a running client until a full
// read succeeds again.
void TeamSpeak3Client::forgetServer() {
    connected_ = false;
    rows_.clear();
    rows_.setSelf(-1);
    server_ = {};
}

// Until the selected line arrives, the client does not count as running.
void TeamSpeak3Client::publish() {
    if (stage_ == Stage::Idle || stage_ == Stage::Greeting) {
        publishNotRunning();
    } else if (stage_ == Stage::Ready && connected_) {
        // A client that lists itself as a ServerQuery client, or not at all, has no nickname
        // to detect: it is running, not connected.
        publishConnected(rows_, server_, clientVersion_);
    } else {
        publishRunning(clientVersion_);
    }
}
