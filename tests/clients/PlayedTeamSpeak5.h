#pragma once

#include "PlayerIds.h"
#include "clients/TeamSpeak5Client.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

// A TeamSpeak 5 client on the other end of the WebSocket, played by hand: the test says when
// the socket opens or closes and which messages come.
class PlayedTeamSpeak5 {
public:
    QTemporaryDir dir;
    QString keyFile = dir.filePath(QStringLiteral("ts5-remote-key"));
    QStringList traces;
    QList<QJsonObject> sent;
    TeamSpeak5Client backend{QStringLiteral("127.0.0.1"), 5899, keyFile};

    PlayedTeamSpeak5() {
        backend.writer = [this](const QByteArray& bytes) {
            sent << QJsonDocument::fromJson(bytes).object();
        };
        QObject::connect(&backend, &ClientBackend::traced,
                         [this](const QString& text) { traces << text; });
        backend.start();
    }

    void feed(const QByteArray& json) { backend.receive(json); }

    // The key the last auth presented; nothing when none was sent.
    std::optional<QString> lastKey() const {
        if (sent.isEmpty() || sent.last()[QStringLiteral("type")] != QStringLiteral("auth")) {
            return std::nullopt;
        }
        return sent.last()["payload"]["content"]["apiKey"].toString();
    }

    void writeKey(const QByteArray& key) {
        QFile file(keyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(key + "\n");
    }

    const ClientSnapshot& snapshot() const { return backend.snapshot(); }

    std::vector<int32_t> playerIds() const { return playerIdsOf(snapshot()); }
};
