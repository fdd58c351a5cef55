#pragma once

#include "clients/MumbleClient.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>

// A session bus of the test's own: dbus-daemon started for the test and ended with it.
class PrivateBus {
public:
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (daemon_.waitForStarted(10000) && daemon_.waitForReadyRead(10000)) {
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        for (const QString& name : names_) {
            QDBusConnection::disconnectFromBus(name);
        }
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
    QString address() const { return address_; }

    // A connection of its own to the bus. Qt keeps connections by name for the whole
    // process, so no name is used twice.
    QDBusConnection connect(const QString& who) {
        static int connections = 0;
        names_ << who + QString::number(++connections);
        return QDBusConnection::connectToBus(address_, names_.last());
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// Mumble's interface as the client offers it, answered from the fields, under one of the
// names Mumble registers (by default the development line's, the first looked for).
class FakeMumble : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    QString url;
    QStringList talking;
    bool answers = true;     // false: getTalkingUsers' replies are held back until release()
    bool silent = false;     // true: no call is ever answered
    bool wrongTypes = false; // true: getTalkingUsers answers with a number
    int talkingCalls = 0;
    QList<qint64> talkingCallTimes;
    QElapsedTimer clock;

    explicit FakeMumble(const MumbleClient::Service& service = MumbleClient::kServices[0])
        : service_(service) {
        clock.start();
    }

    // Takes Mumble's name on the bus; false if that fails.
    bool appear(PrivateBus& bus) {
        connection_ = bus.connect(QStringLiteral("mumble"));
        return connection_.isConnected() &&
               connection_.registerObject(QStringLiteral("/"), QLatin1String(service_.interface),
                                          this, QDBusConnection::ExportAllSlots) &&
               connection_.registerService(QLatin1String(service_.name));
    }
    // Mumble quits: its connection, and with it its name, go.
    void quit() {
        const QString name = connection_.name();
        connection_ = QDBusConnection(QStringLiteral("none"));
        QDBusConnection::disconnectFromBus(name);
    }
    // The held replies sent now, with the names that talk now.
    void release() {
        for (const QDBusMessage& call : held_) {
            connection_.send(call.createReply(talking));
        }
        held_.clear();
    }
    int held() const { return int(held_.size()); }

public slots:
    // Without a server (no url), Mumble answers both calls with an error.
    QString getCurrentUrl() {
        if (silent) {
            setDelayedReply(true);
            return {};
        }
        if (url.isEmpty()) {
            sendErrorReply(QLatin1String(service_.notConnectedError),
                           QStringLiteral("Not connected"));
        }
        return url;
    }
    QStringList getTalkingUsers() {
        ++talkingCalls;
        talkingCallTimes << clock.elapsed();
        if (silent) {
            setDelayedReply(true);
            return {};
        }
        if (url.isEmpty()) {
            sendErrorReply(QLatin1String(service_.notConnectedError),
                           QStringLiteral("Not connected"));
            return {};
        }
        if (!answers) {
            setDelayedReply(true);
            held_ << message();
            return {};
        }
        if (wrongTypes) {
            setDelayedReply(true);
            connection_.send(message().createReply(QVariant::fromValue(42)));
            return {};
        }
        return talking;
    }

private:
    MumbleClient::Service service_;
    QDBusConnection connection_{QStringLiteral("none")};
    QList<QDBusMessage> held_;
};
