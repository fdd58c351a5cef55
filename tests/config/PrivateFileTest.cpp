#include "config/PrivateFile.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(PrivateFile, WrittenWholeForTheOwnerAloneWhateverTheUmask) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("key"));
    const mode_t before = ::umask(0);
    const bool written = writePrivateFile(path, "SECRET\n");
    ::umask(before);
    ASSERT_TRUE(written);
    EXPECT_EQ(modeOf(path) & 0777, 0600u);
    EXPECT_EQ(contentOf(path), "SECRET\n");
    // Written again: replaced whole, nothing left beside it.
    ASSERT_TRUE(writePrivateFile(path, "NEW\n"));
    EXPECT_EQ(contentOf(path), "NEW\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"key"});
}

// A link in the file's place, to a file of the user's: the link is replaced, the file it
// pointed to is not written through.
TEST(PrivateFile, ALinkInItsPlaceIsReplacedNotWrittenThrough) {
    TempDir dir;
    const QString target = dir.file(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writePrivateFile(target, "the user's own\n"));
    ::chmod(QFile::encodeName(target).constData(), 0644);
    const QString path = dir.file(QStringLiteral("key"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()),
              0);
    ASSERT_TRUE(writePrivateFile(path, "SECRET\n"));
    EXPECT_FALSE(S_ISLNK(modeOf(path)));
    EXPECT_EQ(contentOf(path), "SECRET\n");
    EXPECT_EQ(contentOf(target), "the user's own\n");
    EXPECT_EQ(modeOf(target) & 0777, 0644u);
}

TEST(PrivateFile, AFolderThatCannotBeWrittenKeepsTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes anywhere";
    }
    TempDir dir;
    const QString path = dir.file(QStringLiteral("key"));
    ASSERT_TRUE(writePrivateFile(path, "OLD\n"));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
    EXPECT_FALSE(writePrivateFile(path, "NEW\n"));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_EQ(contentOf(path), "OLD\n");
}

// Whatever stands in the file's place but the file itself is read as nothing: a link would
// hand out any file the user can read, a pipe would wait for its other end.
TEST(PrivateFile, ReadOnlyFromTheFileItselfAndNoFurtherThanAsked) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("key"));
    EXPECT_EQ(readPrivateFile(path, 4096), QByteArray());
    ASSERT_TRUE(writePrivateFile(path, QByteArray(10000, 'k')));
    EXPECT_EQ(readPrivateFile(path, 4096), QByteArray(4096, 'k'));

    const QString other = dir.file(QStringLiteral("secret-notes"));
    ASSERT_TRUE(writePrivateFile(other, "not a key\n"));
    const QString link = dir.file(QStringLiteral("linked-key"));
    ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), QFile::encodeName(link).constData()),
              0);
    EXPECT_EQ(readPrivateFile(link, 4096), QByteArray());

    const QString fifo = dir.file(QStringLiteral("fifo-key"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(readPrivateFile(fifo, 4096), QByteArray());
    EXPECT_EQ(readPrivateFile(dir.path(), 4096), QByteArray());
}
