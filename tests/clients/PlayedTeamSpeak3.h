#pragma once

#include "PlayerIds.h"
#include "clients/TeamSpeak3Client.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <map>
#include <vector>

// A TeamSpeak 3 client on the other end of the line, answering each command the back-end
// sends from what it knows. Driven by hand: no socket, no waiting.
class PlayedTeamSpeak3 {
public:
    struct Client {
        int clid;
        int cid;
        QByteArray nickname; // escaped, as on the line
        int type = 0;
        bool talking = false;
    };

    QByteArray acceptedKey = "GOOD-KEY";
    QByteArray key = "GOOD-KEY";
    std::map<int, bool> connectedTabs{{1, true}};
    int tab = 1;
    int self = 1;
    std::vector<Client> clients{{1, 1, "EDDH_TWR"},
                                {2, 1, "DLH123"},
                                {3, 4, "J\xc3\xb6rg"},
                                {9, 1, "serveradmin\\sfrom\\s127.0.0.1", 1}};
    QStringList traces;
    QList<QByteArray> commands;
    // While false, commands wait for their answers (answerNow gives them as they would be).
    bool answering = true;
    // Not 0: the reads of the server fail with this error, as when its connection went away
    // without a word.
    int failingReads = 0;
    TeamSpeak3Client backend{QStringLiteral("127.0.0.1"), 25639, [this] { return key; }};

    PlayedTeamSpeak3() {
        backend.writer = [this](const QByteArray& bytes) { commands << bytes.trimmed(); };
        QObject::connect(&backend, &ClientBackend::traced,
                         [this](const QString& text) { traces << text; });
        backend.start();
    }

    void greet() {
        feed("TS3 Client\n\rWelcome to the TeamSpeak 3 ClientQuery interface, type \"help\" "
             "for a list of commands.\n\rselected schandlerid=" +
             QByteArray::number(tab) + "\n\r");
        serve();
    }

    // Answers every command not yet answered, and those its answers bring.
    void serve() {
        while (answering && answered_ < commands.size()) {
            const QByteArray command = commands[answered_++];
            feed(reply(command));
        }
    }

    void feed(const QByteArray& bytes) {
        backend.receive(bytes);
        serve();
    }

    const ClientSnapshot& snapshot() const { return backend.snapshot(); }

    std::vector<int32_t> playerIds() const { return playerIdsOf(snapshot()); }

    // The answers to the commands not yet answered, as they would be now, to be fed later.
    QByteArray answerNow() {
        QByteArray answers;
        while (answered_ < commands.size()) {
            answers += reply(commands[answered_++]);
        }
        return answers;
    }

private:
    QByteArray reply(const QByteArray& command) {
        const QByteArray ok = "error id=0 msg=ok\n\r";
        if (command.startsWith("auth ")) {
            return command == "auth apikey=" + acceptedKey
                       ? ok
                       : QByteArray("error id=256 msg=invalid\\sparameter\n\r");
        }
        if (command.startsWith("use schandlerid=")) {
            tab = command.sliced(16).toInt();
            return ok;
        }
        const bool connected = connectedTabs[tab];
        if (failingReads != 0 && (command == "whoami" || command == "clientlist -voice")) {
            return "error id=" + QByteArray::number(failingReads) +
                   " msg=currently\\snot\\spossible\n\r";
        }
        if (command == "whoami") {
            return connected ? "clid=" + QByteArray::number(self) + " cid=1\n\r" + ok
                             : QByteArray("error id=1794 msg=not\\sconnected\n\r");
        }
        if (command == "clientlist -voice") {
            QByteArrayList items;
            for (const Client& c : clients) {
                items << "clid=" + QByteArray::number(c.clid) +
                             " cid=" + QByteArray::number(c.cid) +
                             " client_database_id=5 client_nickname=" + c.nickname +
                             " client_type=" + QByteArray::number(c.type) +
                             " client_flag_talking=" + (c.talking ? "1" : "0") +
                             " client_input_muted=0";
            }
            return items.join('|') + "\n\r" + ok;
        }
        if (command.startsWith("servervariable ")) {
            return "virtualserver_name=Hamburg\\sTower virtualserver_welcomemessage=Moin\\p\\sall "
                   "virtualserver_platform=Linux virtualserver_version=3.13.7\\s[Build:\\s"
                   "1655727713] virtualserver_maxclients=512 virtualserver_clientsonline=4 "
                   "virtualserver_channelsonline=6\n\r" +
                   ok;
        }
        if (command == "serverconnectinfo") {
            return "ip=ts.example.org port=9987 password\n\r" + ok;
        }
        if (command.startsWith("clientvariable clid=")) {
            return "clid=" + QByteArray::number(self) +
                   " client_version=3.6.2\\s[Build:\\s1695203293]\n\r" + ok;
        }
        return ok; // clientnotifyregister and the like
    }

    qsizetype answered_ = 0;
};
