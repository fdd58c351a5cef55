#pragma once

#include "NetworkBackend.h"
#include "QueryLine.h"

#include <QByteArray>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The TeamSpeak 3 client through its ClientQuery interface (TCP, text lines). Learns the state
// of the server tab in use with a few commands, follows it with events, and reads it whole
// again every few seconds. Everything runs on the event loop; the six operations answer from
// the last snapshot at once.
class TeamSpeak3Client : public NetworkBackend {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 25639;
    // Between attempts to authenticate, between full reads.
    static constexpr int kAuthRetryMs = 5000;
    static constexpr int kResyncMs = 5000;
    // An endpoint that accepts but does not greet, or a command that gets no answer.
    static constexpr int kGreetingTimeoutMs = 5000;
    static constexpr int kReplyTimeoutMs = 10000;
    // Beyond this, a line without an end, or a reply's data, is not a client's.
    static constexpr qsizetype kMaxLineBytes = 8 * 1024 * 1024;
    // Full reads that fail in a row (with an error other than "not connected") before the
    // tab counts as no longer connected: a server gone without a word says nothing else.
    static constexpr int kFailedReadsToDisconnect = 2;

    // key gives the API key at each attempt to authenticate.
    TeamSpeak3Client(QString host, quint16 port, std::function<QByteArray()> key);
    QString name() const override { return QStringLiteral("TeamSpeak 3 ClientQuery"); }

    // What the socket delivered: lines end in "\n\r" (or "\n", "\r\n"). Public for the fuzzer
    // and for tests that feed replies and events without a socket.
    void receive(QByteArrayView bytes);
    // The connection has ended (closed, failed, given up).
    void connectionLost();

private:
    enum class Stage { Idle, Greeting, Authenticating, Ready };
    using Done = std::function<void(const std::vector<query::Item>& data, long long error)>;
    struct Pending {
        QByteArray command;
        Done done;
    };
    bool linked() const override { return stage_ != Stage::Idle; }
    void open() override;
    void handleLine(QByteArrayView line);
    void handleEvent(const query::Line& line);
    void finishCommand(long long error);
    void send(QByteArray command, Done done = {});
    void writeNext();
    void authenticate();
    void registerEvents();
    void resync();
    void readFailed();
    void forgetServer();
    // A voice client's row; nothing for a ServerQuery client, which is no player.
    static std::optional<ClientRow> rowFrom(const query::Item& item);
    void publish();

    std::function<QByteArray()> key_;
    QTcpSocket* socket_ = nullptr;
    QTimer authRetry_;
    QTimer resync_;
    QTimer deadline_; // greeting or reply

    QByteArray buffer_;
    Stage stage_ = Stage::Idle;
    std::deque<Pending> queue_;
    bool inFlight_ = false;
    std::vector<query::Item> replyData_;
    bool syncing_ = false;
    int failedReads_ = 0;
    // The local user's ID while a full read is under way: its row is taken from a list of any
    // length.
    int32_t readingSelf_ = -1;

    // The tab in use, as the client describes it.
    int schandler_ = 0;
    bool connected_ = false;
    ClientRows rows_;
    ClientSnapshot::Server server_;
    ClientSnapshot::Version clientVersion_{};
};
