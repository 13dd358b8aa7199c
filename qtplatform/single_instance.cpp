/*
 * Keeps one running process per instance name. The constructor derives a per-user local socket
 * name. Acquire then claims the name through kv_instance_claim: the winner serves activation
 * requests on that socket, and a later process sends one. The activate handler is read only when
 * data arrives, so it may be set before or after Acquire. The destructor closes the server and
 * releases the claim.
 */
#include "qtplatform/single_instance.h"

#include "platform/sync.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QWidget>

#include <string.h>
#include <unistd.h>

KvSingleInstance::KvSingleInstance(const QString& name) : m_name(name) {
  // The socket name is unique per user and runtime folder, like the claim.
  QString folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  // Without XDG_RUNTIME_DIR the folder is the temp path plus the user id, e.g. /tmp/uid1000 for
  // uid 1000, so the key still differs per user.
  if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/uid%1").arg(getuid());
  QByteArray key = (folder + QLatin1Char('/') + name).toUtf8();
  // Only 12 hex digits of the SHA-1 of folder and name are kept, so the same name in two runtime
  // folders gives two different sockets.
  m_server_name =
      QStringLiteral("korvane-%1-%2")
          .arg(name, QString::fromLatin1(
                         QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(12)));
}

KvSingleInstance::~KvSingleInstance() {
  if (m_server) m_server->close();
  kv_instance_release(m_claim);
}

bool KvSingleInstance::Acquire(bool activate_previous) {
  kv_claim_error why;
  m_claim = kv_instance_claim(m_name.toUtf8().constData(), &why);
  m_refusal.clear();
  // A claim held by another process is not a refusal: it falls through to the activation request
  // below.
  if (m_claim < 0 && why.refusal != KV_CLAIM_HELD) {
    QString file = QString::fromLocal8Bit(why.path.c_str());
    QString cause = why.refusal == KV_CLAIM_NOT_OURS
                        ? QStringLiteral("it belongs to another user or is a link to another file")
                        : QString::fromLocal8Bit(strerror(why.err)).toLower();
    m_refusal = QStringLiteral(
                    "Korvane cannot start: its lock file %1 cannot be used (%2).\n\n"
                    "Remove that file if no other Korvane of yours is running, or set "
                    "XDG_RUNTIME_DIR to a folder of your own, and start Korvane again.")
                    .arg(file, cause);
    return false;
  }
  if (m_claim >= 0) {
    // The claim is ours, so a socket already bearing this name belongs to an ended process;
    // removing it first lets listen take the name.
    QLocalServer::removeServer(m_server_name);
    m_server = std::make_unique<QLocalServer>();
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
      // One newConnection may stand for several connections, so every pending one is taken.
      while (QLocalSocket* s = m_server->nextPendingConnection()) {
        QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] {
          if (s->readAll().contains("activate") && m_on_activate) m_on_activate();
        });
        QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      }
    });
    m_server->listen(m_server_name);
    return true;
  }
  if (activate_previous) {
    QLocalSocket s;
    s.connectToServer(m_server_name);
    // Each wait is capped at one second; whether or not the request arrives, this process is not
    // the instance.
    if (s.waitForConnected(1000)) {
      s.write("activate\n");
      s.waitForBytesWritten(1000);
      s.disconnectFromServer();
    }
  }
  return false;
}

void kv_bring_to_front(QWidget* w) {
  if (!w) return;
  if (w->isMinimized()) w->showNormal();
  w->show();
  w->raise();
  w->activateWindow();
}
