/*
 * Fetches the update answer over https and keeps the parsed result for later questions. Check
 * clears the previous result, sends a GET and waits in a local event loop until the reply finishes
 * or the deadline, redirect or size test aborts it. The result counts as valid only once the body
 * has been parsed; until then CompareVersion gives 1 and DetailsUrl an empty string, so a
 * successful Check must come first.
 */
#include "app/UpdateClient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

namespace {

// Applied to the starting address and again to redirect targets, so both obey the same rule.
bool IsHttpsUrl(const QUrl& url) {
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

}  // namespace

int UpdateClient::Check(const QString& address) {
    // Reset first, so a failed check cannot leave an earlier answer in force.
    m_ok = false;
    m_answer = UpdateAnswer();
    m_error.clear();
    const QUrl url(address, QUrl::StrictMode);
    if (!IsHttpsUrl(url)) {
        m_error = address.isEmpty() ? QStringLiteral("no update address is set") : QStringLiteral("not an https address");
        return 1;
    }

    QNetworkAccessManager manager;
    if (m_options.noProxy) manager.setProxy(QNetworkProxy::NoProxy);
    manager.setStrictTransportSecurityEnabled(false);
    QNetworkRequest request(url);
    // The network layer follows a redirect only when it does not lead from https to http; each one
    // is looked at again below, and they are counted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_options.maxRedirects);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(m_options.timeoutMs);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Extra certificates join the default ones rather than replacing them.
    if (!m_options.extraCaCertificates.isEmpty()) ssl.addCaCertificates(m_options.extraCaCertificates);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);

    QNetworkReply* reply = manager.get(request);
    QByteArray body;
    // abort() also ends the reply with a network error, so these flags record which test caused
    // it.
    bool tooLong = false, badRedirect = false, timedOut = false;
    int redirects = 0;
    QEventLoop loop;
    // The request's transfer timeout starts over as data moves; this timer limits the whole
    // exchange, so a slow trickle cannot prolong it.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& target) {
        // Only to https, and only so often; anything else ends the check.
        if (!IsHttpsUrl(target) || ++redirects > m_options.maxRedirects) {
            badRedirect = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, [&] {
        body += reply->readAll();
        // An answer of exactly maxBytes passes. With a limit of 1000, two chunks of 600 make 1200
        // and end the transfer.
        if (body.size() > m_options.maxBytes) {
            tooLong = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(m_options.timeoutMs);
    // If the reply had already finished, its signal would not come again and the loop would wait
    // for nothing. User input is not handled by this loop.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();
    if (!tooLong && !badRedirect && !timedOut) body += reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString errorText = reply->errorString();
    reply->deleteLater();

    // The check's own reasons come before the network error, which would otherwise report just a
    // cancelled operation.
    if (timedOut) m_error = QStringLiteral("no answer in time");
    else if (tooLong || body.size() > m_options.maxBytes) m_error = QStringLiteral("the answer is too long");
    else if (badRedirect) m_error = QStringLiteral("redirected to an address that is not https, or too often");
    else if (error != QNetworkReply::NoError) m_error = errorText;
    else if (status != 200) m_error = QStringLiteral("the server answered %1").arg(status);
    if (!m_error.isEmpty()) return 1;
    if (!ParseUpdateAnswer(body.constData(), static_cast<size_t>(body.size()), m_answer)) {
        m_error = QStringLiteral("the answer names no version");
        return 1;
    }
    m_ok = true;
    return 0;
}

int UpdateClient::CompareVersion(u32 high, u32 low) const {
    // 1 keeps a caller that looks for 0 from announcing a version after a failed check.
    if (!m_ok) return 1;
    return CompareUpdateVersion(m_answer, high, low);
}

QString UpdateClient::DetailsUrl() const { return m_ok ? QString::fromStdString(m_answer.details) : QString(); }
