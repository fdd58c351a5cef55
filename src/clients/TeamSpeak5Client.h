#pragma once

#include "NetworkBackend.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

class QWebSocket;

// The TeamSpeak 5 and 6 clients through their "Remote Apps" interface: a local WebSocket on
// which each message is one JSON object {"type": ..., "payload": {...}}. The answer to the
// app's "auth" carries every server connection (tab) of the client with its clients; events
// keep that current. The user allows the app once in the client, which then hands out an API
// key; the key is kept in a file of the program directory and presented from then on.
//
// A key the client refuses (the user removed the app) is deleted and the user asked once
// more. A prompt the user declines is not repeated while that run of the client lasts: a
// connection is kept open without asking, and its end (the client quitting) makes the next
// run one to ask again.
class TeamSpeak5Client : public NetworkBackend {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 5899;
    // A stored key is answered at once; no answer means something else listens there. An
    // empty key waits for the user, who may take minutes: no limit then.
    static constexpr int kAuthTimeoutMs = 5000;
    // The answer to auth lists every client of every tab: generous, but bounded.
    static constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;
    static constexpr size_t kMaxConnections = 64;
    // What may wait to be written: the app sends one auth; beyond this the peer reads nothing
    // of what it is sent (the pongs QWebSocket answers a flood of pings with) and is no client.
    static constexpr qint64 kMaxUnsentBytes = 1 << 20;
    // The file in the program directory that holds the key.
    static constexpr const char* kKeyFileName = "ts5-remote-key";
    static constexpr qsizetype kMaxKeyBytes = 4096;

    TeamSpeak5Client(QString host, quint16 port, QString keyFile);
    QString name() const override { return QStringLiteral("TeamSpeak 5"); }

    // Public for tests and the fuzzer, which play the client without a socket:
    // one text message as the client sent it;
    void receive(QByteArrayView utf8);
    // the socket is open (sends auth), the open connection ended, nobody listens.
    void opened();
    void connectionLost();
    void unreachable();

    // The stored key: empty when there is none. Never logged.
    QByteArray storedKey() const;

private:
    // Held: the user declined; the connection stays open, unused, until the client ends it.
    enum class Stage { Idle, Opening, Authenticating, Ready, Held };
    struct Connection {
        qint64 id = 0;
        bool established = false;
        bool ownInputHardware = false;
        ClientRows members; // the local user's ID as their self
        ClientSnapshot::Server server;
        ClientSnapshot::Version clientVersion{};
        // Clients said to have the microphone before the local user's ID was known.
        QHash<int32_t, bool> hardwareBeforeSelf;
    };

    bool linked() const override { return stage_ != Stage::Idle; }
    void open() override;
    void watchLink() override;
    void handleAuth(const QJsonObject& message);
    void refused();
    void handleEvent(const QString& type, const QJsonObject& payload);
    Connection* connection(const QJsonObject& payload, bool create = false);
    Connection* inUse();
    // Applies a client's properties; tells when they say whether the local user has the
    // microphone on this tab.
    std::optional<bool> applyClientProperties(Connection& c, ClientRow& m,
                                              const QJsonObject& properties);
    // Tells when what was said before makes the local user the one with the microphone.
    bool setSelf(Connection& c, int32_t self);
    void applyServerProperties(Connection& c, const QJsonObject& properties);
    // Tells when the local user named in it turns out to have the microphone.
    bool setStatus(Connection& c, const QJsonObject& payload);
    // The microphone came to, or left, this tab: the tab that has it is the one in use.
    void followMicrophone(Connection& c, bool has);
    void use(qint64 connectionId);
    void chooseConnectionInUse(std::optional<qint64> named);
    void storeKey(const QByteArray& key);
    void deleteKey();
    void send(const QByteArray& message);
    void closeSocket();
    void forgetConnections();
    void publish();

    QString keyFile_;
    QWebSocket* socket_ = nullptr;
    QTimer authDeadline_;
    Stage stage_ = Stage::Idle;

    // The auth under way presented no key: the client asks its user.
    bool sentEmptyKey_ = false;
    // The user declined during this run of the client.
    bool declined_ = false;

    std::vector<Connection> connections_;
    std::optional<qint64> inUse_;
};
