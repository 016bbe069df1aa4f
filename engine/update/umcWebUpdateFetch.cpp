/*
 * Performs one blocking HTTP GET and streams the body of a successful answer into a caller's
 * device. IsAllowedUpdateURL guards the first address and every redirect. WebFetch owns a network
 * manager, a local event loop and a poll timer that all live only for the call. Body bytes flow
 * readyRead → drain → OnPiece → Sink, and the size limit, cancel query and deadline are checked on
 * that path. The stop lambda is shared by the redirect check, drain and the timer: the first
 * reason wins and aborts the reply, which ends the loop, and the status and error mapping after
 * the loop runs only when nothing stopped.
 */
#include "umcWebUpdateFetch.h"

#include "umcWebUpdateClient.h"

#include <QEventLoop>
#include <QTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace kesto {

bool IsAllowedUpdateURL(const QUrl &URL)
{
    if (!URL.isValid() || URL.host().isEmpty())
        return false;
    const QString scheme = URL.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = URL.host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

TWebFetchResult WebFetch(const QUrl &URL, QIODevice &Sink, const TWebFetchOptions &Options)
{
    TWebFetchResult result;
    if (!IsAllowedUpdateURL(URL)) {
        result.Code = wueScheme;
        result.Error = QStringLiteral("address not allowed (https only, http only to loopback): %1")
                           .arg(URL.toDisplayString());
        return result;
    }

    QNetworkAccessManager manager;
    QNetworkRequest request(URL);
    // With this policy a redirect is followed only when redirectAllowed is emitted, so the handler
    // at the connect below decides each hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(Options.TransferTimeoutMs);
    QNetworkReply *reply = manager.get(request);
    // The socket is read no further ahead than this: a fast server cannot fill memory.
    reply->setReadBufferSize(WebFetchReadBufferSize);

    qint64 received = 0;
    bool stopped = false;
    // Keeps only the first reason: a cancel after a size overrun, for example, cannot overwrite
    // Code. The abort finishes the reply, and that quits the local loop.
    const auto stop = [&](int Code, const QString &Error) {
        if (stopped)
            return;
        stopped = true;
        result.Code = Code;
        result.Error = Error;
        reply->abort();
    };
    // Status 0, before headers or with no HTTP answer, also counts as not succeeded. Thus drain
    // never writes the body of a 3xx, 4xx or 5xx answer.
    const auto succeeded = [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status < 300;
    };

    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl &Target) {
        if (IsAllowedUpdateURL(Target))
            Q_EMIT reply->redirectAllowed();
        else
            stop(wueScheme, QStringLiteral("redirect refused: %1").arg(Target.toDisplayString()));
    });
    const auto pastDeadline = [&] {
        if (!Options.Deadline.hasExpired())
            return false;
        stop(wueDeadline, QStringLiteral("no complete answer in the time allowed"));
        return true;
    };
    // Reads at most one buffer per piece. The limit is checked before OnPiece and the write, so an
    // overrunning piece never reaches Sink. Example: MaxSize 100000, received 65536, a 40000-byte
    // piece gives 105536 > 100000, so it stops with wueDigest and nothing of that piece is
    // written. Cancel is asked after the piece is counted.
    const auto drain = [&] {
        while (!stopped && succeeded() && reply->bytesAvailable() > 0) {
            if (pastDeadline())
                return;
            const QByteArray piece = reply->read(WebFetchReadBufferSize);
            if (piece.isEmpty())
                return;
            if (Options.MaxSize >= 0 && received + piece.size() > Options.MaxSize) {
                stop(wueDigest, QStringLiteral("more than the announced %1 bytes").arg(Options.MaxSize));
                return;
            }
            if (Options.OnPiece)
                Options.OnPiece(piece);
            if (Sink.write(piece) != piece.size()) {
                stop(wueWrite, QStringLiteral("cannot write: %1").arg(Sink.errorString()));
                return;
            }
            received += piece.size();
            if (Options.OnProgress)
                Options.OnProgress(received);
            if (Options.CancelQuery && Options.CancelQuery()) {
                result.Cancelled = true;
                stop(wueNone, QStringLiteral("cancelled"));
            }
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);

    // Covers a silent server: readyRead never fires, so only this timer can notice a closing
    // program, a cancel or a passed deadline. Abandon is asked first and so decides the message.
    QTimer interruptPoll;
    QObject::connect(&interruptPoll, &QTimer::timeout, reply, [&] {
        if (Options.AbandonQuery && Options.AbandonQuery()) {
            result.Cancelled = true;
            stop(wueNone, QStringLiteral("stopped: the program is closing"));
        } else if (Options.CancelQuery && Options.CancelQuery()) {
            // A cancel while the server sends nothing is not left to the time-out.
            result.Cancelled = true;
            stop(wueNone, QStringLiteral("cancelled"));
        } else {
            pastDeadline();
        }
    });
    interruptPoll.start(Options.InterruptPollMs);

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply has already finished, its finished signal will not come again, and exec would
    // never return.
    if (!reply->isFinished())
        loop.exec();
    // Bytes still buffered when finished fired are written here. drain does nothing once stop has
    // run.
    drain();
    result.FinalURL = reply->url();
    if (stopped)
        return result;

    // Status 0 means no HTTP answer, so a connection failure falls to the error branch. A 2xx with
    // no error leaves Code at 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && !succeeded()) {
        result.Code = status;
        result.Error = QStringLiteral("HTTP status %1").arg(status);
    } else if (reply->error() != QNetworkReply::NoError) {
        result.Code = wueConnection;
        result.Error = reply->errorString();
    }
    return result;
}

} // namespace kesto
