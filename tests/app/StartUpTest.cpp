// Start-up as a whole: the configured device chosen from the list, then Apply; and the
// program polling on without a remote-control library.

#include "app/Program.h"
#include "support/FakeSoundSystem.h"
#include "support/LogEntries.h"
#include "support/TempDir.h"
#include "teamspeak/LoadedRemoteLibrary.h"
#include "teamspeak/RemoteLibrary.h"
#include "window/MainWindow.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

// Start-up as a whole on the fake: the configured device, then Apply.
class StartUpTest : public ::testing::Test {
protected:
    void start(const QByteArray& config) {
        dir.write("config.cfg", config);
        auto sound = std::make_unique<FakeSoundSystem>();
        // The raw pointer is taken before the move below; after it the unique_ptr is empty and
        // Program owns the fake, so this pointer stays valid only while program lives.
        fake = sound.get();
        fake->devices = {{QStringLiteral("Primary Sound Driver"), QStringLiteral("{a}")},
                         {QStringLiteral("USB Headset"), QStringLiteral("{b}")}};
        program = std::make_unique<Program>(dir.path(), nullptr, std::move(sound));
        fake->attach(program->sound());
        // The replacement records each box's text instead of showing it, so a failure box neither
        // blocks the test nor goes unseen.
        program->main().messageBox = [this](const QString&, const QString& text,
                                            QMessageBox::Icon) { messages.append(text); };
        program->Load();
    }

    TempDir dir;
    FakeSoundSystem* fake = nullptr;
    std::unique_ptr<Program> program;
    QStringList messages;
};

// With the two listed devices, SOUNDDEVICE = 1 is the second one, "{b}", and only that one is ever
// created.
TEST_F(StartUpTest, TheConfiguredDeviceIsSelectedBeforeApplyOpensIt) {
    start("SOUNDDEVICE = 1\r\nBUGTRACKING = 1\r\nCLICKSOUND = click.wav\r\n");
    EXPECT_EQ(program->main().Combo1->listIndex(), 1);
    EXPECT_TRUE(fake->calls.contains("create {b}"));
    EXPECT_FALSE(fake->calls.contains("create {a}"));
    EXPECT_EQ(logMessagesIn(dir.path()),
              (QStringList{"Selected Device: 1 ", "Count Device: 2",
                           "Found Device: Primary Sound Driver", "Found Device: USB Headset",
                           // no TX or noise sound configured
                           "DX7LoadSound: File not found ", "DX7LoadSound: File not found "}));
    // An interval of 50 shows that Apply got as far as starting the polling timer.
    EXPECT_EQ(program->main().MainTimer->interval(), 50);
    EXPECT_TRUE(FakeSoundSystem::bufferIn(program->sound(), 0)->playing);
}

// SOUNDDEVICE = 2 names a third device where only indices 0 and 1 exist; start-up falls back to
// index 0 and logs the failure instead of showing a box.
TEST_F(StartUpTest, ADevicePastTheEndIsLoggedAndTheFirstDeviceIsUsed) {
    start("SOUNDDEVICE = 2\r\nBUGTRACKING = 1\r\n");
    EXPECT_EQ(program->main().Combo1->listIndex(), 0);
    EXPECT_TRUE(fake->calls.contains("create {a}"));
    const QStringList entries = logMessagesIn(dir.path());
    ASSERT_GE(entries.size(), 5);
    EXPECT_EQ(entries[0], "Selected Device: 2 ");
    EXPECT_EQ(entries[4], "OnLoad: Invalid property value ");
    // ErrorLog writes date/time/number:message and ends each entry with CRLF, so this checks both
    // the error number 380 and that the entry is complete.
    EXPECT_TRUE(dir.read("errorlog.txt").contains("/380:OnLoad: Invalid property value \r\n"));
    EXPECT_EQ(program->main().MainTimer->interval(), 50);
    EXPECT_TRUE(messages.isEmpty());
}

// BUGTRACKING = 2 is not the value 1 used by the other tests, yet the selected device and the
// start-up failure still reach the log.
TEST_F(StartUpTest, TheGreyedLoggingSwitchStillWritesStartUpFailures) {
    start("SOUNDDEVICE = 2\r\nBUGTRACKING = 2\r\n");
    const QStringList entries = logMessagesIn(dir.path());
    EXPECT_TRUE(entries.contains("Selected Device: 2 "));
    EXPECT_TRUE(entries.contains("OnLoad: Invalid property value "));
}

TEST_F(StartUpTest, ALogoutWhileTheFailureBoxWaitsEndsWithoutWritingTheSettings) {
    // The config is written by hand here so that the box can close the window; start() installs a
    // box that only records its text.
    dir.write("config.cfg", "SOUNDDEVICE = -1\r\n");
    program = std::make_unique<Program>(dir.path(), nullptr, std::make_unique<FakeSoundSystem>());
    int endedWith = -1;
    QObject::connect(program.get(), &Program::ended, [&](int code) { endedWith = code; });
    // The termination signal closes the window as its close box does, while the box waits.
    program->main().messageBox = [&](const QString&, const QString&, QMessageBox::Icon) {
        program->main().close();
    };
    // Closing the window while the box waits makes Load throw EndProgram rather than return.
    EXPECT_THROW(program->Load(), EndProgram);
    // The settings file is byte for byte as written, so no shutdown path rewrote it.
    EXPECT_EQ(dir.read("config.cfg"), "SOUNDDEVICE = -1\r\n");
    EXPECT_EQ(endedWith, 1);
}

// SOUNDDEVICE = -1 shows exactly one box and ends start-up without creating an error log.
TEST_F(StartUpTest, ADeviceOfMinusOneClearsTheSelectionAndEndsTheProgram) {
    EXPECT_THROW(start("SOUNDDEVICE = -1\r\n"), EndProgram);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_FALSE(dir.exists("errorlog.txt"));
    // No orderly shutdown: the configuration is not rewritten.
    EXPECT_EQ(dir.read("config.cfg"), "SOUNDDEVICE = -1\r\n");
}

TEST_F(StartUpTest, AMissingFillSoundEndsApplyAndStartUpLogsIt) {
    dir.write("config.cfg", "BUGTRACKING = 1\r\n");
    auto sound = std::make_unique<FakeSoundSystem>();
    // Only the fill sound is missing, so the first three log entries (the device lines) are
    // skipped by mid(3) below.
    sound->missingFiles.insert("info.wav");
    program = std::make_unique<Program>(dir.path(), nullptr, std::move(sound));
    program->Load();
    EXPECT_EQ(logMessagesIn(dir.path()).mid(3),
              (QStringList{"DX7LoadSound: File not found ",
                           "CreateBuffers: Object variable or With block "
                           "variable not set ",
                           "OnLoad: Object variable or With block variable "
                           "not set "}));
    // The number field 91 belongs to the OnLoad entry.
    EXPECT_TRUE(dir.read("errorlog.txt").contains("/91:OnLoad: "));
    // Apply ended at the click: no polling.
    EXPECT_EQ(program->main().MainTimer->interval(), 0);
}

// With only TeamSpeak 2 chosen and no remote-control library loaded, three ticks leave both lists
// empty and both captions "-".
TEST(ProgramWithoutLibrary, PollsOnWithEmptyListsAndLogsNothing) {
    TempDir dir;
    ClientOptions teamSpeak2;
    teamSpeak2.client = QStringLiteral("ts2");
    Program program(dir.path(), teamSpeak2);
    MainWindow& m = program.main();
    // A value of 1 makes logsTrace true, so an error library call reported through ReportLastError
    // would be written; the file must still stay absent.
    m.logErrors->setValue(1);
    for (int i = 0; i < 3; ++i) {
        emit m.MainTimer->tick();
    }
    EXPECT_EQ(m.lstUsers->rowCount(), 0);
    EXPECT_EQ(m.lstSpeakers->listCount(), 0);
    EXPECT_EQ(m.lblStatus->caption(), "-");
    EXPECT_EQ(m.lblVer->caption(), "-");
    EXPECT_FALSE(dir.exists("errorlog.txt")) << "the refreshes report nothing themselves";
}

} // namespace

TEST(ProgramWithoutAClient, SaysWhatItLookedForAsTheLibraryDoesWithoutAClient) {
    TempDir dir;
    // Default options probe every client in turn, and the expected text names each one in the
    // order it was looked for.
    ClientOptions options; // auto
    // No session bus, so no Mumble there either.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
    // Ports where nothing listens.
    {
        // Each server only reserves a free local port; both are destroyed at the closing brace, so
        // nothing listens on the ports recorded when Program starts.
        QTcpServer ts3;
        QTcpServer ts5;
        ASSERT_TRUE(ts3.listen(QHostAddress::LocalHost) && ts5.listen(QHostAddress::LocalHost));
        options.endpoints.insert("ts3", {QStringLiteral("127.0.0.1"), ts3.serverPort()});
        options.endpoints.insert("ts5", {QStringLiteral("127.0.0.1"), ts5.serverPort()});
    }
    Program program(dir.path(), options);
    MainWindow& m = program.main();
    m.logErrors->setValue(1);
    emit m.MainTimer->tick();
    EXPECT_EQ(m.lstUsers->rowCount(), 0);
    const QString lookedFor =
        QStringLiteral("No voice client found (looked for TeamSpeak 2 %1, TeamSpeak 3 ClientQuery "
                       "127.0.0.1:%2, TeamSpeak 5 127.0.0.1:%3, Mumble D-Bus)")
            .arg(LoadedRemoteLibrary::fileName())
            .arg(options.endpoints["ts3"].port)
            .arg(options.endpoints["ts5"].port);
    EXPECT_TRUE(logMessagesIn(dir.path()).contains(lookedFor))
        << logMessagesIn(dir.path()).join('\n').toStdString();
    // No client found, none named.
    for (const QString& message : logMessagesIn(dir.path())) {
        EXPECT_FALSE(message.startsWith("CLIENT ")) << message.toStdString();
    }
}
