// ts5-client-sim: the simulated client shown as a TeamSpeak 5 or 6 client's Remote Apps
// WebSocket, run from a scenario or from commands typed on standard input (the language of
// ts2-client-sim, and "revoke" and "tab").

#include "RemoteAppsFace.h"
#include "Scenario.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace {

// Printed to standard output for --help (exit 0) and to standard error for any argument that is
// not understood (exit 2).
const char* const kUsage =
    "usage: ts5-client-sim [--port=PORT] [--approve=yes|no] [--key=KEY]...\n"
    "                      [--scenario FILE | --demo] [--loop]\n"
    "Serves the simulated client as a TeamSpeak 5 or 6 client's Remote Apps WebSocket on\n"
    "127.0.0.1:PORT (default 5899; 0: a free port, told on standard error).\n"
    "--approve=no   the user declines every app that asks to be allowed (with an empty key)\n"
    "--key=KEY      a key the user allowed in an earlier run of the client\n"
    "--demo         the built-in scenario of ts2-client-sim (ts2-client-sim --print-demo)\n"
    "Commands are read from standard input (and run by the scenario, when there is one):\n"
    "those of ts2-client-sim, and\n"
    "  revoke       the user removes every app: connected apps are closed on (code 1000),\n"
    "               their keys refused from now on\n"
    "  tab          the user opens another tab on the same server and the microphone goes\n"
    "               there: a new connection ID (2, 3, ...) that shows the state from then on,\n"
    "               the old tab staying connected but silent (nothing while not connected)\n"
    "A wrong key is refused with a normal close (code 1000) and no answer; a declined app\n"
    "gets an error status, then the close.\n";

// Accepts only a whole unsigned decimal number up to 65535. "80x" fails because ptr stops short of
// end, "" fails because ptr stays at text, "70000" fails the range check, and a sign fails
// from_chars itself. "0" passes, and listen then picks a free port.
std::optional<quint16> port(const char* text) {
    unsigned value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end || ptr == text || value > 65535) {
        return std::nullopt;
    }
    return quint16(value);
}

// Compares only as many bytes as the prefix has. A shorter text fails at its terminating zero.
bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The state and the face, with the commands that change one and tell the other.
class Simulation {
public:
    // face_ keeps a reference to state_. state_ is declared first, so it is built before face_ and
    // outlives it.
    Simulation(bool approve, QSet<QString> keys) : face_(state_, approve, std::move(keys)) {}

    tsremote::RemoteAppsFace& face() { return face_; }

    // revoke and tab touch only the face and leave the state as it is. Every other command is
    // applied to a copy-before state so the face can tell the apps the difference. When the state
    // says to stop, the apps still hear that last change, because quit only takes effect once
    // control is back in the event loop.
    void apply(const tsremote::Command& command) {
        if (command.kind == tsremote::Command::Revoke) {
            face_.revoke();
            return;
        }
        if (command.kind == tsremote::Command::Tab) {
            face_.tab();
            return;
        }
        const tsremote::ClientState before = state_;
        const bool goOn = state_.apply(command);
        face_.stateChanged(before, state_);
        if (!goOn) {
            QCoreApplication::quit();
        }
    }

    // A line that gives neither a command nor an error message is skipped silently.
    void typed(const std::string& line) {
        std::string error;
        const auto command =
            tsremote::parseInteractiveLine(line, error, tsremote::Dialect::RemoteApps);
        if (command) {
            apply(*command);
        } else if (!error.empty()) {
            std::fprintf(stderr, "ts5-client-sim: %s\n", error.c_str());
        }
    }

private:
    tsremote::ClientState state_;
    tsremote::RemoteAppsFace face_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Without this, a write to a peer that has gone would end the process instead of failing the
    // call.
    std::signal(SIGPIPE, SIG_IGN);
    quint16 listenPort = 5899;
    bool approve = true;
    QSet<QString> keys;
    const char* scenarioFile = nullptr;
    bool demo = false;
    bool loop = false;
    for (int i = 1; i < argc; ++i) {
        if (startsWith(argv[i], "--port=")) {
            const auto p = port(argv[i] + std::strlen("--port="));
            if (!p) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            listenPort = *p;
        } else if (std::strcmp(argv[i], "--approve=yes") == 0) {
            approve = true;
        } else if (std::strcmp(argv[i], "--approve=no") == 0) {
            approve = false;
        } else if (startsWith(argv[i], "--key=") && argv[i][std::strlen("--key=")] != '\0') {
            keys.insert(QString::fromLocal8Bit(argv[i] + std::strlen("--key=")));
        } else if (std::strcmp(argv[i], "--scenario") == 0 && i + 1 < argc) {
            scenarioFile = argv[++i];
        } else if (std::strcmp(argv[i], "--demo") == 0) {
            demo = true;
        } else if (std::strcmp(argv[i], "--loop") == 0) {
            loop = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // --loop needs a scenario to repeat, and --scenario and --demo exclude each other.
    if ((loop && !scenarioFile && !demo) || (scenarioFile && demo)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    std::optional<tsremote::Scenario> scenario;
    if (scenarioFile || demo) {
        std::string text = demo ? tsremote::demoScenario() : std::string();
        const std::string name = scenarioFile ? scenarioFile : "demo";
        if (scenarioFile) {
            std::ifstream file(scenarioFile, std::ios::binary);
            if (!file) {
                std::fprintf(stderr, "ts5-client-sim: cannot read %s\n", scenarioFile);
                return 1;
            }
            std::ostringstream content;
            content << file.rdbuf();
            text = content.str();
        }
        std::string error;
        scenario = tsremote::parseScenario(text, error, tsremote::Dialect::RemoteApps);
        if (!scenario) {
            std::fprintf(stderr, "ts5-client-sim: %s: %s\n", name.c_str(), error.c_str());
            return 2;
        }
        // In a scenario with every line at time zero, each turn would end at once and restart with
        // no wait between turns.
        if (loop && scenario->duration().count() == 0) {
            std::fprintf(stderr, "ts5-client-sim: %s: --loop needs a scenario that takes time\n",
                         name.c_str());
            return 2;
        }
    }

    Simulation simulation(approve, std::move(keys));
    const QString problem = simulation.face().listen(listenPort);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "ts5-client-sim: %s\n", qPrintable(problem));
        return 1;
    }
    std::fprintf(stderr, "ts5-client-sim: Remote Apps on 127.0.0.1:%u\n",
                 unsigned(simulation.face().port()));

    // Typed commands, a line at a time; the end of input ends a run without a scenario.
    std::string pending;
    // Reads raw chunks and runs only complete lines. A partial line stays in pending until its
    // newline arrives.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Covers both the end of input and a read error. Disabling the notifier stops it firing
        // again and again. With a scenario, the run goes on.
        if (n <= 0) {
            input.setEnabled(false);
            if (!scenario) {
                QCoreApplication::quit();
            }
            return;
        }
        pending.append(buffer, size_t(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            simulation.typed(line);
        }
    });

    // The scenario's lines, each at its time.
    QElapsedTimer clock;
    size_t next = 0;
    QTimer step;
    step.setSingleShot(true);
    // Times are offsets from clock.start(). For example, with lines at 0 s, 0.5 s and 2 s, the
    // first timeout runs the 0 s line, then waits about 500 ms for the next.
    QObject::connect(&step, &QTimer::timeout, [&] {
        const auto now = std::chrono::microseconds(clock.nsecsElapsed() / 1000);
        // All lines whose time has come run in one go, including several lines with the same time
        // or lines that fell due while the timer was late.
        while (next < scenario->lines.size() && scenario->lines[next].at <= now) {
            simulation.apply(scenario->lines[next++].command);
        }
        // Without --loop the timer is not started again, and the program keeps serving typed
        // commands and apps. With --loop only the clock and the index restart; the state carries
        // over into the next turn.
        if (next == scenario->lines.size()) {
            if (!loop) {
                return;
            }
            next = 0;
            clock.start();
        }
        const auto wait =
            scenario->lines[next].at - std::chrono::microseconds(clock.nsecsElapsed() / 1000);
        // Microseconds are truncated to milliseconds, so the timer can fire a little early. The
        // loop above then runs nothing and waits the remainder. A negative wait (running late)
        // becomes 0.
        step.start(int(std::max<qint64>(0, wait.count() / 1000)));
    });
    // The handler reads lines[next], so it needs at least one line to start.
    if (scenario && !scenario->lines.empty()) {
        clock.start();
        step.start(0);
    }
    // Runs until quit: end of input without a scenario, or a command after which the state says to
    // stop.
    return app.exec();
}
