// One blocking HTTP GET for the update component: its own network access manager and a
// local event loop on the calling thread, the address rules, a transfer time-out, an overall
// deadline, a bounded read buffer, and a cancel query between the pieces of the body.
#pragma once

#include <QDeadlineTimer>
#include <QIODevice>
#include <QString>
#include <QUrl>

#include <functional>

namespace kesto {

// https, or plain http to a loopback address ("127.0.0.0/8", "::1", "localhost").
bool IsAllowedUpdateURL(const QUrl &URL);

// The most the network layer holds of a body before it is handed on; pieces are no larger.
inline constexpr qint64 WebFetchReadBufferSize = 64 * 1024;

struct TWebFetchOptions {
    int TransferTimeoutMs = 30000; // no byte for this long: the transfer fails
    // The whole transfer ends by then, however slowly the server trickles: wueDeadline.
    QDeadlineTimer Deadline = QDeadlineTimer(QDeadlineTimer::Forever);
    qint64 MaxSize = -1;           // more bytes than this: stop, wueDigest (-1: no limit)
    std::function<void(const QByteArray &Piece)> OnPiece; // before it is written
    std::function<void(qint64 Received)> OnProgress;
    std::function<bool()> CancelQuery; // asked after every piece and while waiting; true stops the transfer
    // Asked while waiting: true when the program is closing (during the start-up check).
    std::function<bool()> AbandonQuery;
    // A transfer abandoned, cancelled or past its deadline stops within this many
    // milliseconds instead of waiting for its time-out.
    int InterruptPollMs = 100;
};

struct TWebFetchResult {
    int Code = 0;           // 0, an HTTP status, or a TWebUpdateError
    bool Cancelled = false; // CancelQuery said so (Code stays 0)
    QString Error;          // what went wrong, for the log
    QUrl FinalURL;          // where the body came from, after redirects
};

// Fetches URL into Sink (open for writing). Redirects are followed only to allowed
// addresses. The body of a failed request is not written.
TWebFetchResult WebFetch(const QUrl &URL, QIODevice &Sink, const TWebFetchOptions &Options);

} // namespace kesto
