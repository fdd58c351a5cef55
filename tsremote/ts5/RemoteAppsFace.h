#pragma once

#include "ClientState.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <vector>

class QWebSocket;
class QWebSocketServer;

// The simulated client's third face: a TeamSpeak 5 or 6 client's "Remote Apps" WebSocket on
// 127.0.0.1, showing the same state. Every message is one JSON object
// {"type": ..., "payload": {...}}. An app authenticates with an API key, an empty one the
// first time; the user's approval is simulated. One server connection (a tab, id 1 at first)
// holds the state's server; "tab" moves the microphone, and with it the state, to a new one.
namespace tsremote {

inline constexpr int kConnectionId = 1; // the first tab's

// A tab the microphone has left: still connected, but nothing more is told about it, so an
// app that comes later sees it as it was then.
struct EarlierTab {
    int connectionId = 0;
    ClientState state;
};

// The answer's payload to an accepted auth: the key, the connection in use, the connections
// with their server properties ("ip", "port", ...) and clients. With earlier tabs they come
// first, their own client without the microphone (inputHardware false), and the connection in
// use is given as 0, as the client gives it then.
QJsonObject authPayload(const ClientState& state, const QString& apiKey,
                        int connectionId = kConnectionId,
                        const std::vector<EarlierTab>& earlier = {});

// What an authenticated app hears about connection connectionId when the state goes from
// before to after, in this order:
// a new connection's status steps (1, 2, 3), its server's properties, its clients coming into
// view (clientMoved from channel "0", with properties), the last step (4) and who talks
// already; on disconnecting, status 0 only. While connected: clients that left (moved to
// channel "0"; a talker's leaving is not preceded by a talk stop), clients that came, clients
// that changed channel, changed properties, the server's properties, talk stops, talk starts.
// Another server (or another own client ID) counts as disconnecting and connecting again.
std::vector<QJsonObject> eventsBetween(const ClientState& before, const ClientState& after,
                                       int connectionId = kConnectionId);

// What an app hears when the user opens another tab on the state's server and the microphone
// goes there, from connection from to the new connection to: the old tab's own client loses
// the microphone (clientPropertiesUpdated with inputHardware false alone), the new tab's status
// steps 1 to 4 (4 with the own client ID and the server's name), and its clients coming into
// view, the own one with inputHardware true. Nothing else: no server properties, no
// clientSelfPropertyUpdated, no talk starts (flagTalking says who talks).
std::vector<QJsonObject> handOver(const ClientState& state, int from, int to);

class RemoteAppsFace : public QObject {
    Q_OBJECT

public:
    // approve: whether the user allows an app that asks with an empty key. keys: keys allowed
    // in an earlier run of the client.
    RemoteAppsFace(const ClientState& state, bool approve, QSet<QString> keys);
    ~RemoteAppsFace() override;

    // Listens on 127.0.0.1:port (0: a free port). Empty on success, else why not.
    QString listen(quint16 port);
    quint16 port() const;

    // Tells the authenticated apps what changed.
    void stateChanged(const ClientState& before, const ClientState& after);
    // The user removes every app: connected apps are closed on (code 1000), their keys
    // refused from now on.
    void revoke();
    // The user opens another tab on the same server and the microphone goes there: the apps
    // hear the hand-over, and from then on everything about the state under the new tab's
    // connection ID. Nothing happens while not connected.
    void tab();
    // The connection ID of the tab with the microphone.
    int connectionId() const { return connectionId_; }

private:
    struct Peer {
        QWebSocket* socket = nullptr;
        bool authenticated = false;
        bool closing = false; // a close frame has gone: nothing more is said or heard
    };

    void accept();
    void received(QWebSocket* socket, const QString& text);
    // Ends the connection as the client does: a normal close frame, no message before it.
    void closeNormally(QWebSocket* socket);
    void drop(QWebSocket* socket);
    void broadcast(const std::vector<QJsonObject>& events);
    static void send(QWebSocket* socket, const QJsonObject& message);

    const ClientState& state_;
    bool approve_;
    QSet<QString> keys_;
    QWebSocketServer* server_;
    std::vector<Peer> peers_;
    int connectionId_ = kConnectionId;
    std::vector<EarlierTab> earlier_;
};

} // namespace tsremote
