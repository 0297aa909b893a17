// single_instance.cpp — the lock file and the local socket of the running instance.
#include "platform/single_instance.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform::single_instance {
namespace {

constexpr char hello[] = "show\n";
constexpr int hand_over_ms = 5000;

// Held for the life of the process, or until release(). A lock left by a
// crashed process is stale (its process is gone) and QLockFile takes it over.
std::unique_ptr<QLockFile> lock;

}  // namespace

Result<void> private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return Failure::say("cannot create " + folder.string() + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return Failure::say("cannot inspect " + folder.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return Failure::say(folder.string() + " is not a folder");
    if (st.st_uid != ::getuid()) return Failure::say(folder.string() + " belongs to another user");
    if ((st.st_mode & 077) != 0) return Failure::say(folder.string() + " can be reached by other users");
    return {};
}

Result<Outcome> claim(const std::filesystem::path& folder, std::function<void()> on_second_start) {
    if (auto ready = private_folder(folder); !ready) return ready.error();
    const auto lock_path = QString::fromStdString((folder / "instance.lock").string());
    const auto socket_path = QString::fromStdString((folder / "instance.sock").string());

    lock = std::make_unique<QLockFile>(lock_path);
    lock->setStaleLockTime(0);
    auto listen = [&]() -> Result<Outcome> {
        QLocalServer::removeServer(socket_path);
        auto* server = new QLocalServer(QCoreApplication::instance());
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(socket_path)) {
            return Failure::say("cannot listen on " + socket_path.toStdString() + ": " +
                                server->errorString().toStdString());
        }
        QObject::connect(server, &QLocalServer::newConnection, server, [server, on_second_start] {
            while (QLocalSocket* peer = server->nextPendingConnection()) {
                QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, on_second_start] {
                    if (!peer->canReadLine()) return;
                    const auto line = peer->readLine(64);
                    if (line == hello) {
                        peer->write("ok\n");
                        peer->flush();
                        on_second_start();
                    }
                    peer->disconnectFromServer();
                });
            }
        });
        return Outcome::first;
    };
    if (lock->tryLock(0)) return listen();

    // Another instance holds the lock; it may still be starting, so give it a moment to listen.
    QElapsedTimer timer;
    timer.start();
    QString last_error;
    while (timer.elapsed() < hand_over_ms) {
        QLocalSocket socket;
        socket.connectToServer(socket_path);
        if (socket.waitForConnected(1000)) {
            socket.write(hello);
            socket.flush();
            if (socket.waitForReadyRead(hand_over_ms) && socket.readLine(8) == "ok\n") return Outcome::handed_over;
            last_error = "the running VEXA did not answer";
        } else {
            last_error = socket.errorString();
        }
        QThread::msleep(100);
    }
    // Nobody answers. The lock file may name a process id that another program
    // now has; removing it fails while a live instance still holds its file lock.
    if (lock->removeStaleLockFile() && lock->tryLock(0)) return listen();
    return Failure::say("another VEXA is running but could not be reached: " + last_error.toStdString());
}

void release() {
    if (lock) lock->unlock();
    lock.reset();
}

}  // namespace platform::single_instance
