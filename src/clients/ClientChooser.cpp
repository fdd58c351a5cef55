/*
 * Stands in front of the program's remote-control calls and sends each one to a single back-end at
 * a time. tsrGetSpeakers does all the choosing: it asks the back-end in use, and when that one is
 * not connected or is gone, it looks at the others through scratch_, asking each no more often
 * than kLookIntervalMs, and switches with use(). The other operations only pass their calls to the
 * back-end in use through forward(), and fail with the not-found text while there is none.
 * failed() and ownError_ decide whether tsrGetLastError gives the chooser's own text or the
 * back-end's. The back-ends start on the first call of any operation except tsrGetLastError.
 */
#include "ClientChooser.h"

#include "SnapshotLibrary.h"
#include "records/Records.h"
#include "window/Failure.h"

// scratch_ holds records::kCapacity IDs, so a look at a back-end not in use has room for a full
// answer. candidates_ keeps the order of backends_, and looks go in that order.
ClientChooser::ClientChooser(std::vector<std::unique_ptr<ClientBackend>> backends,
                             std::function<void(const QString&)> trace)
    : backends_(std::move(backends)), trace_(std::move(trace)), scratch_(records::kCapacity) {
    QStringList looked;
    for (const auto& backend : backends_) {
        candidates_.push_back({backend.get(), {}});
        // Each entry is a back-end's name and endpoint, and the not-found text joins them with
        // commas, as in "No voice client found (looked for NAME HOST:PORT, NAME HOST:PORT)".
        looked << backend->name() + QLatin1Char(' ') + backend->endpoint();
        QObject::connect(backend.get(), &ClientBackend::traced, backend.get(),
                         [this](const QString& text) {
                             // trace_ may be empty, so notes are dropped rather than called on an
                             // empty function.
                             if (trace_) {
                                 trace_(text);
                             }
                         });
    }
    notFoundText_ = (QStringLiteral("No voice client found (looked for ") +
                     looked.join(QStringLiteral(", ")) + QLatin1Char(')'))
                        .toLocal8Bit();
    // ownError_ starts true and current_ null, so until a client is found tsrGetLastError reports
    // this text.
    lastError_ = notFoundText_;
}

ClientChooser::~ClientChooser() = default;

void ClientChooser::startOnce() {
    // started_ makes sure each back-end's start() runs at most once, however many calls arrive.
    if (started_) {
        return;
    }
    started_ = true;
    for (const auto& backend : backends_) {
        backend->start();
    }
}

int32_t ClientChooser::ask(ClientBackend& backend, int32_t* ids, int32_t* count) {
    try {
        return backend.library().tsrGetSpeakers(ids, count);
    } catch (const Failure&) {
        *count = 0;
        // A Failure thrown by the library is turned into a client that is not running, with no
        // speakers, so callers never see the exception.
        return records::kNotRunning; // no library to load: no client there
    }
}

int32_t ClientChooser::failed(int32_t code, QByteArray text) {
    // Marks the text as the chooser's own, so tsrGetLastError reports it rather than asking the
    // back-end. The code passes straight through, so a caller can return failed(...) in one step.
    ownError_ = true;
    lastError_ = std::move(text);
    return code;
}

void ClientChooser::use(ClientBackend* backend) {
    current_ = backend;
    // Storing the new back-end's tab now means a later tab change can be told apart from the
    // switch itself. With nullptr the tab resets to 0.
    currentTab_ = backend ? backend->tab() : 0;
    if (backend && trace_) {
        trace_(backend->name() + QLatin1Char(' ') + backend->endpoint());
    }
}

int32_t ClientChooser::tsrGetSpeakers(int32_t* ids, int32_t* count) {
    startOnce();
    // The caller's buffer size is kept because ask() overwrites *count, and asking a newly chosen
    // back-end needs the original size.
    const int32_t capacity = *count;
    // With nothing in use, state stays kNotRunning, which lets the search below settle for a
    // back-end that is only running.
    int32_t state = records::kNotRunning;
    if (current_) {
        // This is cleared before asking, so a failure the back-end reports is read back from the
        // back-end's own last error.
        ownError_ = false;
        state = ask(*current_, ids, count);
        // A tab change is checked only while the client runs. The new tab is stored at once, so a
        // change from tab 3 to tab 4 gives exactly one kNotConnected, and the next call reports
        // the real state.
        if (state != records::kNotRunning && current_->tab() != currentTab_) {
            // Another tab of the same client: running, not connected, once.
            currentTab_ = current_->tab();
            *count = 0;
            return failed(records::kNotConnected, "The client changed to another server tab");
        }
        if (state == 0) {
            return 0; // connected: nothing to look for
        }
    }

    // Not connected, or gone: look at the others, each at most every kLookIntervalMs.
    ClientBackend* connected = nullptr;
    ClientBackend* running = nullptr;
    // The back-end in use was just asked, so it is skipped. A candidate never looked at has an
    // invalid timer and is asked at once. The timer restarts before the ask, so a back-end that
    // fails still waits the full interval.
    for (Candidate& candidate : candidates_) {
        if (candidate.backend == current_ ||
            (candidate.lastLook.isValid() && candidate.lastLook.elapsed() < kLookIntervalMs)) {
            continue;
        }
        candidate.lastLook.start();
        // The IDs written to scratch_ are thrown away; only the result code counts.
        int32_t n = int32_t(scratch_.size());
        const int32_t seen = ask(*candidate.backend, scratch_.data(), &n);
        // The first connected back-end in order ends the search, and running keeps only the first
        // running one, so earlier back-ends come first. Candidates after a connected one are not
        // asked this time.
        if (seen == 0) {
            connected = candidate.backend;
            break;
        }
        if (seen != records::kNotRunning && running == nullptr) {
            running = candidate.backend;
        }
    }
    // A connected client is worth a move; a running one only when the one in use is gone.
    ClientBackend* next =
        connected ? connected : (state == records::kNotRunning ? running : nullptr);
    if (next) {
        // current_ is not null here when it is being replaced, whether or not it was still
        // running. Only a first find, with nothing in use before, is answered at once with the new
        // client's speakers.
        const bool replacing = current_ != nullptr;
        use(next);
        if (replacing) {
            *count = 0;
            return failed(records::kNotRunning, "The client in use changed");
        }
        *count = capacity;
        ownError_ = false;
        return ask(*current_, ids, count);
    }
    if (state != records::kNotRunning) {
        return state; // the client in use runs; keep it until a connected one turns up
    }
    // With nothing running anywhere, the back-end in use is dropped, so forward() fails with the
    // not-found text until a later look finds one.
    current_ = nullptr;
    *count = 0;
    return failed(records::kNotRunning, notFoundText_);
}

// Every operation except tsrGetSpeakers goes through here, so only tsrGetSpeakers ever chooses or
// changes the back-end. These calls use whatever it chose last.
template <typename Call> int32_t ClientChooser::forward(Call call) {
    startOnce();
    if (!current_) {
        return failed(records::kNotRunning, notFoundText_);
    }
    ownError_ = false;
    return call(current_->library());
}

int32_t ClientChooser::tsrGetLastError(char* buffer, int32_t size) {
    // The chooser's own failures, and any call while nothing is in use, come from lastError_.
    // Otherwise the back-end in use reports its own last error.
    if (ownError_ || !current_) {
        return copyErrorText(lastError_, buffer, size);
    }
    return current_->library().tsrGetLastError(buffer, size);
}

int32_t ClientChooser::tsrGetVersion(uint8_t* record) {
    return forward([&](RemoteLibrary& l) { return l.tsrGetVersion(record); });
}

int32_t ClientChooser::tsrGetUserInfo(uint8_t* record) {
    return forward([&](RemoteLibrary& l) { return l.tsrGetUserInfo(record); });
}

int32_t ClientChooser::tsrGetServerInfo(uint8_t* record) {
    return forward([&](RemoteLibrary& l) { return l.tsrGetServerInfo(record); });
}

int32_t ClientChooser::tsrGetPlayers(uint8_t* records, int32_t* count) {
    return forward([&](RemoteLibrary& l) { return l.tsrGetPlayers(records, count); });
}
