#pragma once

#include "SnapshotBackend.h"

#include <QByteArray>
#include <QString>
#include <functional>

// A back-end that reaches its client at host:port on one connection (TeamSpeak 3's
// ClientQuery, TeamSpeak 5's Remote Apps): while there is none, an attempt is made at the pace
// of the attempts whenever the speakers are read.
class NetworkBackend : public SnapshotBackend {
    Q_OBJECT

public:
    ~NetworkBackend() override;

    QString endpoint() const final;

    // Called instead of writing to the connection when set (tests and the fuzzer, which play
    // the client by hand); no connection is opened then.
    std::function<void(const QByteArray&)> writer;
    // The next connection attempt, without waiting for the pace of the attempts; nothing
    // while a connection is open or being made.
    void connectNow();

protected:
    NetworkBackend(QString host, quint16 port, QByteArray notRunningText);

    // Whether a connection is open or being made.
    virtual bool linked() const = 0;
    // Begins making a connection.
    virtual void open() = 0;
    // Looks at the open connection at each read of the speakers.
    virtual void watchLink() {}
    // The connection's socket, made anew or kept by the back-end: what it still signals while
    // the back-end goes is not heard.
    void adopt(QObject* socket) { socket_ = socket; }

    const QString host_;
    const quint16 port_;

private:
    void begin() final { connectNow(); }
    void speakersRead() final;

    QObject* socket_ = nullptr;
};
