/*
 * Each read of the speakers either watches the open link or, once an attempt is due, opens a new
 * one.
 */
#include "NetworkBackend.h"

NetworkBackend::NetworkBackend(QString host, quint16 port, QByteArray notRunningText)
    : SnapshotBackend(std::move(notRunningText)), host_(std::move(host)), port_(port) {}

NetworkBackend::~NetworkBackend() {
    if (socket_) {
        // What the socket still signals while this object is destroyed must reach none of its
        // handlers.
        socket_->disconnect(this);
    }
}

QString NetworkBackend::endpoint() const {
    return host_ + QLatin1Char(':') + QString::number(port_);
}

void NetworkBackend::connectNow() {
    if (linked()) {
        return;
    }
    attempting();
    open();
}

void NetworkBackend::speakersRead() {
    if (linked()) {
        watchLink();
    } else if (attemptDue()) {
        connectNow();
    }
}
